#include "gui/win32/dialog_proc.h"

namespace {

DialogContext* context_of(HWND dialog) {
    return reinterpret_cast<DialogContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

} // namespace

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* context = reinterpret_cast<DialogContext*>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
        context->platform.bind_dialog(dialog);
        dialog_init(context->state, context->platform);
        // TRUE: the dialog manager gives the focus to the first tab stop.
        return TRUE;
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
    default:
        return FALSE;
    }
}

INT_PTR show_dialog(HINSTANCE instance, DialogContext& context) {
    return DialogBoxParamW(instance, DIALOG_TEMPLATE_NAME, nullptr, dialog_proc,
                           reinterpret_cast<LPARAM>(&context));
}
