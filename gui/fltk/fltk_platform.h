/*
 * Carries the dialog's toolkit-neutral calls to FLTK: a control id is looked up in the window's
 * map and cast to the widget kind the call needs, while the list calls ignore their id and go to
 * the one log pane.
 */
#pragma once

#include "gui/fltk/dialog_window.h"
#include "gui/platform.h"

namespace gui::fltk {

// The platform layer over the FLTK window of dialog_window.h.
class FltkPlatform : public gui::Platform {
  public:
    // Keeps a reference, not a copy: the DialogWindow must outlive this object.
    explicit FltkPlatform(DialogWindow& dialog) : dialog_(dialog) {}

    void set_window_title(const std::string& title) override;
    void set_control_text(int id, const std::string& text) override;
    std::string get_control_text(int id, int buffer_chars) override;
    void check_radio_button(int first_id, int last_id, int checked_id) override;
    bool is_button_checked(int id) override;
    void enable_control(int id, bool enabled) override;
    void set_focus(int id) override;
    void list_add_string(int id, const std::string& text) override;
    int list_get_count(int id) override;
    void list_set_top_index(int id, int index) override;
    void list_repaint_now(int id) override;
    void list_reset(int id) override;
    void list_set_horizontal_extent(int id, int pixels) override;
    bool ask_yes_no(const std::string& title, const std::string& text,
                    gui::DefaultAnswer default_answer) override;
    std::string open_file_dialog(const std::string& initial_folder) override;
    void end_dialog(int result) override;
    std::string current_folder() override;
    std::string absolute_path(const std::string& path) override;

  private:
    // Null for an id not in the map; dynamic_cast keeps it null, so callers test once.
    Fl_Widget* control(int id) const;

    DialogWindow& dialog_;
    // Recorded only while null, so disabling further controls keeps the first.
    Fl_Widget* focus_before_disabling_ = nullptr; // gets the focus back when enabled
};

} // namespace gui::fltk
