// bobinalix on Linux: the conversion dialog in an FLTK window.
//   bobinalix [FILE]   the window, with FILE in it as if chosen by browsing
//   bobinalix --help | --version

#include <FL/Fl.H>

#include <cstdio>
#include <string>
#include <vector>

#include "common/signals.h"
#include "common/utf8.h"
#include "gui/command_line.h"
#include "gui/dialog.h"
#include "gui/dropped_text.h"
#include "gui/fltk/dialog_window.h"
#include "gui/fltk/fltk_platform.h"
#include "gui/fltk/window_icon.h"
#include "gui/version_text.h"

using common::command_line_arguments;
using common::prepare_program;
using common::standard_output_written;
using gui::build_date;
using gui::build_version_text;
using gui::dialog_command;
using gui::dialog_init;
using gui::DialogState;
using gui::dropped_file_path;
using gui::EXIT_USAGE;
using gui::open_input_file;
using gui::parse_command_line;
using gui::Platform;
using gui::program_start;
using gui::StartAction;
using gui::StartRequest;
using gui::takes_input_file;
using gui::unknown_option_line;
using gui::usage_text;
using gui::version_line;
using gui::fltk::build_dialog_window;
using gui::fltk::command_id;
using gui::fltk::DialogWindow;
using gui::fltk::FltkPlatform;
using gui::fltk::set_window_icons;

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

int run_window(const std::string& file) {
    Fl::scheme("gtk+");
    set_window_icons();
    App app;
    DialogWindow dialog = build_dialog_window(on_command, &app);
    FltkPlatform platform(dialog);
    app.dialog = &dialog;
    app.platform = &platform;

    program_start(app.state, platform);
    dialog_init(app.state, platform);
    dialog.window->on_drop([&app](const std::string& text) {
        open_input_file(app.state, *app.platform, dropped_file_path(text));
    });
    dialog.window->take_drops_while([&app] { return takes_input_file(app.state); });
    open_input_file(app.state, platform, file);
    // The window class matches the desktop entry, so desktops group the window
    // under the launcher that started it.
    dialog.window->xclass("bobinalix");
    dialog.window->show();
    Fl::run();
    return 0;
}

// A text for the terminal; 0, or 1 with a line on the standard error when it
// could not be written whole (a closed pipe, a full disk).
int print_text(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (!standard_output_written()) {
        std::fputs("bobinalix : erreur d'écriture sur la sortie standard\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    prepare_program();
    // The texts that end the program need no display.
    StartRequest request = parse_command_line(command_line_arguments(argc, argv));
    switch (request.action) {
    case StartAction::ShowHelp:
        return print_text(usage_text());
    case StartAction::ShowVersion:
        return print_text(version_line(build_version_text(build_date())));
    case StartAction::UsageError:
        std::fputs((unknown_option_line(request.bad_option) + usage_text()).c_str(), stderr);
        return EXIT_USAGE;
    case StartAction::OpenWindow:
        break;
    }
    return run_window(request.file);
}
