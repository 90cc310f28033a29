#pragma once

#include <string>
#include <vector>

namespace gui {

// What bobinalix's command line asks for: the window, with or without a file
// to open in it, or one of the texts that end the program at once.

enum class StartAction { OpenWindow, ShowHelp, ShowVersion, UsageError };

struct StartRequest {
    StartAction action = StartAction::OpenWindow;
    std::string file;       // the file to open in the window; empty for none
    std::string bad_option; // for UsageError: the option not understood
};

// The exit status after an option that is not understood.
inline constexpr int EXIT_USAGE = 2;

// The arguments after the program's name. "--help" and "--version" are the
// options; "--" ends them; "-" alone and everything after "--" are file
// names. When several files are named, the first is opened, as when several
// files are dropped on the window. The first option that decides wins.
StartRequest parse_command_line(const std::vector<std::string>& arguments);

// The texts, each ending with a line end.
std::string usage_text();
// "bobinalix 1.0.0 (version 2014.01.01)" for the version text of the title.
std::string version_line(const std::string& version_text);
std::string unknown_option_line(const std::string& option);

// `text` for a box that wraps its lines itself: the line ends inside a
// paragraph become spaces; empty lines and lines that start with a blank
// (the options) keep theirs.
std::string joined_paragraphs(const std::string& text);

} // namespace gui
