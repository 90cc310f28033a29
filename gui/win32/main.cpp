#include <windows.h>

#include "gui/dialog.h"
#include "gui/win32/dialog_proc.h"
#include "gui/win32/win32_platform.h"

// The command line and the requested window state are not used: the dialog
// shows itself, and the program ends with 0 whatever the dialog's result.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    DialogState state;
    Win32Platform platform;
    program_start(state, platform);
    DialogContext context{state, platform};
    show_dialog(instance, context);
    return 0;
}
