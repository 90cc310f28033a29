// bobinalix on Linux: the conversion dialog in an FLTK window.

#include <FL/Fl.H>

#include "common/file_io.h"
#include "gui/dialog.h"
#include "gui/fltk/dialog_window.h"
#include "gui/fltk/fltk_platform.h"

namespace {

struct App {
    DialogState state;
    DialogWindow* dialog = nullptr;
    Platform* platform = nullptr;
};

void on_command(Fl_Widget* widget, void* data) {
    auto* app = static_cast<App*>(data);
    dialog_command(app->state, *app->platform, command_id(*app->dialog, widget));
}

} // namespace

int main() {
    report_file_size_limit_as_write_error();
    Fl::scheme("gtk+");
    App app;
    DialogWindow dialog = build_dialog_window(on_command, &app);
    FltkPlatform platform(dialog);
    app.dialog = &dialog;
    app.platform = &platform;

    program_start(app.state, platform);
    dialog_init(app.state, platform);
    // The window class matches the desktop entry, so desktops group the window
    // under the launcher that started it.
    dialog.window->xclass("bobinalix");
    dialog.window->show();
    Fl::run();
    return 0;
}
