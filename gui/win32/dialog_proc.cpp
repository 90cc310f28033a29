#include "gui/win32/dialog_proc.h"

#include <shellapi.h>

#include <vector>

#include "gui/win32/wide_text.h"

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

} // namespace

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* context = reinterpret_cast<DialogContext*>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
        context->platform.bind_dialog(dialog);
        dialog_init(context->state, context->platform);
        DragAcceptFiles(dialog, TRUE);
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
        return dialog_command(context->state, context->platform, id) ? TRUE : FALSE;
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
