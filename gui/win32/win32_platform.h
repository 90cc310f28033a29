#pragma once

#include <windows.h>

#include <string>

#include "gui/platform.h"

namespace gui::win32 {

// The platform layer over the Windows user interface: the dialog made from
// the template "dialogbox", its controls addressed by id, the message box and
// the open-file dialog. Texts are converted to UTF-16 at every call.
class Win32Platform : public gui::Platform {
  public:
    Win32Platform() = default;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;
    ~Win32Platform() override;

    // Binds the platform to the dialog once it exists (its initialisation)
    // and gives the log its fixed-pitch font.
    void bind_dialog(HWND dialog);
    HWND dialog() const { return dialog_; }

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
    void set_log_font();

    HWND dialog_ = nullptr;
    HFONT log_font_ = nullptr;       // owned; outlives the dialog
    int focus_before_disabling_ = 0; // the control that gets the focus back when enabled
};

} // namespace gui::win32
