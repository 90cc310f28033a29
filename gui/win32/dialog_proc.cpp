#include "gui/win32/dialog_proc.h"

#include <shellapi.h>

#include <vector>

#include "gui/controls.h"
#include "gui/win32/icon.h"
#include "gui/win32/wide_text.h"

namespace gui::win32 {

using common::wide_to_utf8;
using gui::dialog_command;
using gui::dialog_init;
using gui::DialogState;
using gui::open_input_file;
using gui::takes_input_file;

namespace {

// DragQueryFileW's index that asks for the number of files dropped.
constexpr UINT DROPPED_FILE_COUNT = 0xFFFFFFFF;

DialogContext* context_of(HWND dialog) {
    return reinterpret_cast<DialogContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The first file of a drop, whole; empty when the drop holds none.
std::string first_dropped_file(HDROP drop) {
    if (DragQueryFileW(drop, DROPPED_FILE_COUNT, nullptr, 0) == 0) {
        return std::string();
    }
    UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::vector<wchar_t> path(static_cast<std::size_t>(length) + 1, L'\0');
    UINT copied = DragQueryFileW(drop, 0, path.data(), length + 1);
    return wide_to_utf8(std::wstring(path.data(), copied));
}

// The program's icon on the dialog: the small one in its title bar, the big
// one in Alt+Tab and the taskbar. Each is drawn at the system's size for it,
// from the icon resource of the module the dialog comes from. Shared icons:
// the system keeps them for as long as the module.
void set_dialog_icons(HWND dialog) {
    auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    struct Kind {
        WPARAM which;
        int width_metric, height_metric;
    };
    for (Kind kind :
         {Kind{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}, Kind{ICON_BIG, SM_CXICON, SM_CYICON}}) {
        HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(IDI_BOBINALIX), IMAGE_ICON,
                                 GetSystemMetrics(kind.width_metric),
                                 GetSystemMetrics(kind.height_metric), LR_SHARED);
        if (icon != nullptr) {
            SendMessageW(dialog, WM_SETICON, kind.which, reinterpret_cast<LPARAM>(icon));
        }
    }
}

// The dialog takes dropped files only while the dialog logic would take
// them. The shell's drop protocol (WM_DROPFILES) cannot refuse a drop once
// made, so the dialog stops being a drop target instead: the pointer shows
// the drop as refused, and the source learns that nothing was dropped.
void take_drops_when_taken(HWND dialog, const DialogState& state) {
    DragAcceptFiles(dialog, takes_input_file(state) ? TRUE : FALSE);
}

} // namespace

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* context = reinterpret_cast<DialogContext*>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
        context->platform.bind_dialog(dialog);
        dialog_init(context->state, context->platform);
        set_dialog_icons(dialog);
        take_drops_when_taken(dialog, context->state);
        // FALSE once the file has moved the focus to the path field; TRUE:
        // the dialog manager gives the focus to the first tab stop.
        return open_input_file(context->state, context->platform, context->input_file) ? FALSE
                                                                                       : TRUE;
    }
    case WM_COMMAND: {
        DialogContext* context = context_of(dialog);
        if (context == nullptr) {
            return FALSE;
        }
        // Only the control id counts, whatever the notification code.
        int id = LOWORD(wparam);
        if (id != IDC_EXECUTE) {
            return dialog_command(context->state, context->platform, id) ? TRUE : FALSE;
        }
        // A run holds the dialog until the command returns, its questions
        // included; an execute during a question changes nothing.
        DragAcceptFiles(dialog, FALSE);
        dialog_command(context->state, context->platform, id);
        take_drops_when_taken(dialog, context->state);
        return TRUE;
    }
    case WM_DROPFILES: {
        // Files dropped anywhere on the dialog, its controls included: the
        // controls do not take drops themselves, so the dialog receives them.
        auto drop = reinterpret_cast<HDROP>(wparam);
        std::string path = first_dropped_file(drop);
        DragFinish(drop);
        if (DialogContext* context = context_of(dialog)) {
            open_input_file(context->state, context->platform, path);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

INT_PTR show_dialog(HINSTANCE instance, DialogContext& context) {
    return DialogBoxParamW(instance, DIALOG_TEMPLATE_NAME, nullptr, dialog_proc,
                           reinterpret_cast<LPARAM>(&context));
}

} // namespace gui::win32
