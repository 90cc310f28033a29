#pragma once

// magnetrix's command line: the options, the recordings named, and the texts
// of --help and --version. The parser is driven by a table of options, so a
// new option (a flag, or one that takes a value) is one more row.

#include <functional>
#include <string>
#include <vector>

#include "console/deck_options.h"

namespace console {

enum class MagnetrixAction {
    Dialogue,     // no recording named: the interactive dialogue
    ConvertFiles, // convert the recordings named, without questions
    Rescue,       // read the recordings named with the rescue decoder
    Record,       // record a tape from the sound card, decoding it (console/deck_options)
    Play,         // play a K7 image to the sound card
    ListDevices,  // the sound card's inputs and outputs
    ShowHelp,
    ShowVersion,
    UsageError, // an option not understood: the usage, exit status 2
};

struct MagnetrixOptions {
    MagnetrixAction action = MagnetrixAction::Dialogue;
    std::vector<std::string> files; // the recordings named, in the order given
    std::string error;              // for UsageError: the line that says why
    bool rescue = false;            // --rescue, and its options
    bool keep_damaged = false;
    bool report = false;
    std::string report_path;
    bool no_check = false; // --no-check: the named recordings without the rescue's check
    DeckOptions deck;      // --record, --play and their options
    bool merge = false;
    std::string merge_path; // --merge: the recordings are takes of one tape, merged here
    bool open = false;      // --open: the report page opened in the browser
};

// The first of the options that go with --rescue or --record given
// (--keep-damaged, --report, --open), for the line that says it goes only
// with them.
const char* rescue_option_named(const MagnetrixOptions& options);

// The exit status after an option that is not understood.
inline constexpr int EXIT_USAGE = 2;

// One option: "--name", or "--name VALUE" and "--name=VALUE" when it takes a
// value. `apply` records it; true when the option alone decides what the
// program does (--help), which ends the parsing.
struct OptionRow {
    const char* name;
    bool takes_value;
    std::function<bool(MagnetrixOptions& options, const std::string& value)> apply;
};

// The arguments after the program's name, against `table`. Options may stand
// anywhere before "--"; everything after it, and "-" alone, are file names.
MagnetrixOptions parse_options(const std::vector<std::string>& arguments,
                               const std::vector<OptionRow>& table);
// Against magnetrix's own options.
MagnetrixOptions parse_options(const std::vector<std::string>& arguments);

// The usage, plain ASCII like every text of magnetrix, ending with a line end.
extern const char USAGE[];
// "magnetrix 1.0.0" and a line end.
std::string version_line();

} // namespace console
