#include <windows.h>

#include <string>
#include <vector>

#include "common/signals.h"
#include "gui/command_line.h"
#include "gui/dialog.h"
#include "gui/version_text.h"
#include "gui/win32/dialog_proc.h"
#include "gui/win32/wide_text.h"
#include "gui/win32/win32_platform.h"

using common::command_line_arguments;
using common::prepare_program;
using common::text_to_wide;
using gui::build_date;
using gui::build_version_text;
using gui::DialogState;
using gui::EXIT_USAGE;
using gui::joined_paragraphs;
using gui::parse_command_line;
using gui::program_start;
using gui::StartAction;
using gui::StartRequest;
using gui::unknown_option_line;
using gui::usage_text;
using gui::version_line;
using gui::win32::DialogContext;
using gui::win32::show_dialog;
using gui::win32::Win32Platform;

namespace {

constexpr const wchar_t* MESSAGE_TITLE = L"bobinalix";

// A program without a console shows its texts in a message box, which wraps
// the lines of a paragraph itself.
void show_text(const std::string& text, UINT icon) {
    MessageBoxW(nullptr, text_to_wide(joined_paragraphs(text)).c_str(), MESSAGE_TITLE,
                MB_OK | icon);
}

} // namespace

// The requested window state is not used: the dialog shows itself, and the
// program ends with 0 whatever the dialog's result.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    prepare_program();
    // Windows splits its own command line: a file dropped on the program, or
    // chosen with "Open with", is one argument.
    StartRequest request = parse_command_line(command_line_arguments(0, nullptr));
    switch (request.action) {
    case StartAction::ShowHelp:
        show_text(usage_text(), MB_ICONINFORMATION);
        return 0;
    case StartAction::ShowVersion:
        show_text(version_line(build_version_text(build_date())), MB_ICONINFORMATION);
        return 0;
    case StartAction::UsageError:
        show_text(unknown_option_line(request.bad_option) + "\n" + usage_text(), MB_ICONERROR);
        return EXIT_USAGE;
    case StartAction::OpenWindow:
        break;
    }
    DialogState state;
    Win32Platform platform;
    program_start(state, platform);
    DialogContext context{state, platform, request.file};
    show_dialog(instance, context);
    return 0;
}
