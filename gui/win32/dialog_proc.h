#pragma once

#include <windows.h>

#include <string>

#include "gui/dialog.h"
#include "gui/win32/win32_platform.h"

namespace gui::win32 {

// The name of the dialog template in dialog.rc.
inline constexpr const wchar_t* DIALOG_TEMPLATE_NAME = L"dialogbox";

// What the dialog procedure works on, handed to it at creation.
struct DialogContext {
    gui::DialogState& state;
    Win32Platform& platform;
    std::string input_file = {}; // opened in the dialog as it starts; empty for none
};

// The dialog procedure of "dialogbox": the initialisation, the commands and
// the files dropped on the dialog, passed on to the dialog logic. The creation
// parameter is a DialogContext*.
INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Shows the dialog modally, with no owner, and returns once it has ended.
INT_PTR show_dialog(HINSTANCE instance, DialogContext& context);

} // namespace gui::win32
