#pragma once

#include <string>

namespace gui {

// The button of a Yes/No question that Enter presses at first. A question
// that would destroy a file (the overwrite question) has No, so that an
// Enter too many keeps the file; Yes stays one Tab or one click away.
enum class DefaultAnswer { Yes, No };

// What the dialog's logic asks of the window system, and nothing more. Controls
// are addressed by the ids of gui/controls.h. Texts are UTF-8 on this side;
// each backend converts at its own boundary. Backends: gui/fltk (Linux),
// gui/win32 (Windows), gui/scripted (tests and dialog_driver).
class Platform {
  public:
    virtual ~Platform() = default;

    virtual void set_window_title(const std::string& title) = 0;

    virtual void set_control_text(int id, const std::string& text) = 0;
    // The control's text, bounded like a read into a buffer of `buffer_chars`
    // characters with its terminator: at most buffer_chars - 1 characters, cut
    // at a character boundary (see utf8_prefix in common/utf8.h).
    virtual std::string get_control_text(int id, int buffer_chars) = 0;

    // Selects `checked_id` and clears the other radio buttons of the range.
    virtual void check_radio_button(int first_id, int last_id, int checked_id) = 0;
    virtual bool is_button_checked(int id) = 0;
    virtual void enable_control(int id, bool enabled) = 0;
    // Moves the keyboard focus to the control, so that Enter acts from there.
    virtual void set_focus(int id) = 0;

    // The list box that holds the message log.
    virtual void list_add_string(int id, const std::string& text) = 0;
    virtual int list_get_count(int id) = 0;
    virtual void list_set_top_index(int id, int index) = 0;
    virtual void list_repaint_now(int id) = 0; // synchronous: visible on return
    virtual void list_reset(int id) = 0;
    virtual void list_set_horizontal_extent(int id, int pixels) = 0;

    // A modal Yes/No question; true for Yes. `default_answer` is the
    // button that Enter presses until the user moves the focus.
    virtual bool ask_yes_no(const std::string& title, const std::string& text,
                            DefaultAnswer default_answer) = 0;
    // The open-file dialog, opening in `initial_folder` (empty: the platform
    // chooses). Returns the chosen path, or an empty text after Cancel/failure.
    virtual std::string open_file_dialog(const std::string& initial_folder) = 0;

    virtual void end_dialog(int result) = 0;

    // The current folder, or an empty text when it cannot be had.
    virtual std::string current_folder() = 0;
    // `path` made absolute against the current folder by the platform's own
    // rules; an absolute path comes back as it is, or in the platform's
    // normal form. The file need not exist.
    virtual std::string absolute_path(const std::string& path) = 0;
};

} // namespace gui
