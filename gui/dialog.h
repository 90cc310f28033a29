#pragma once

#include <functional>
#include <limits>
#include <string>

#include "bobinalix/run_io.h"
#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "gui/platform.h"

namespace gui {

// The logic of the bobinalix dialog, written once over the platform layer:
// program start, initialisation and the four commands (execute, quit, clear,
// browse). Every backend calls these and nothing else.

struct DialogState {
    bobinalix::BobinalixState core;
    std::string version_text;
    bool running = false;      // a conversion run is in progress
    bool quit_pending = false; // quit asked during a run: end once it is over
};

// The result the dialog ends with on quit.
inline constexpr int DIALOG_QUIT_RESULT = 2;
// Text buffers, in characters with their terminator.
inline constexpr int PATH_BUFFER_CHARS = 260;
inline constexpr int NUMBER_BUFFER_CHARS = 4;
// The input path is read whole, whatever its length: a path cut short could
// name another file, which the run would then convert.
inline constexpr int WHOLE_TEXT_CHARS = std::numeric_limits<int>::max();

// The window title for a version text.
std::string window_title(const std::string& version_text);

// Program start: the remembered folder from platform.current_folder() (empty
// when longer than 259 characters) and the version text from the build date.
void program_start(DialogState& state, Platform& platform);

// The dialog's initialisation: title, empty path, "wav>k7" selected, the two
// number fields, the log's horizontal extent.
void dialog_init(DialogState& state, Platform& platform);

// Uses `path` as if it had been chosen through "Parcourir...": made absolute,
// put in the path field, its folder remembered, the log cleared and the file
// logged; a path ending in ".k7" selects "k7>wav", any other "wav>k7"; the
// focus goes to the path field, so Enter converts it. Nothing runs. For the
// file given on the command line and for a file dropped on the window. An
// empty path, or any path during a run, is ignored, as the disabled controls
// are. True when the path was taken into the field.
bool open_input_file(DialogState& state, Platform& platform, const std::string& path);

// Whether open_input_file takes a path now: not during a run, its questions
// included. The backends refuse drops while it is false.
bool takes_input_file(const DialogState& state);

// Acts on command `id`; true when the id is one of the dialog's four
// commands (IDC_EXECUTE, IDC_QUIT, IDC_CLEAR, IDC_BROWSE), false otherwise.
bool dialog_command(DialogState& state, Platform& platform, int id);

// The two conversion runs execute chooses from. dialog_command uses the real
// ones; tests hand in their own.
struct ConversionRuns {
    std::function<bobinalix::StatusCode(bobinalix::BobinalixState& state, bobinalix::RunIo& io)>
        wav_to_k7;
    std::function<bobinalix::StatusCode(bobinalix::BobinalixState& state, bobinalix::RunIo& io)>
        k7_to_wav;
};
bool dialog_command_with(DialogState& state, Platform& platform, int id,
                         const ConversionRuns& runs);

} // namespace gui
