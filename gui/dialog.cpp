#include "gui/dialog.h"

#include <cstddef>
#include <new>
#include <string_view>

#include "bobinalix/status.h"
#include "common/paths.h"
#include "common/shown_name.h"
#include "common/utf8.h"
#include "gui/controls.h"
#include "gui/message_log.h"
#include "gui/text.h"
#include "gui/version_text.h"

namespace gui {

using bobinalix::BobinalixState;
using bobinalix::ConversionSettings;
using bobinalix::Direction;
using bobinalix::ERR_OUT_OF_MEMORY;
using bobinalix::ERR_OUTPUT_WRITE;
using bobinalix::status_message;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::equal_ignoring_ascii_case;
using common::K7_EXTENSION;
using common::shown_name;
using common::typed_path;
using common::utf8_length;

namespace {

constexpr const char* TITLE_PREFIX = " BOBINALIX - Conversion de cassettes Hector - Version ";
constexpr const char* DEFAULT_ZERO_LEVEL = "128";
constexpr const char* DEFAULT_NOISE = "10";
constexpr const char* FILE_LINE_PREFIX = "Fichier ";
constexpr std::size_t K7_EXTENSION_CHARS = sizeof(K7_EXTENSION) - 1;

#ifdef _WIN32
constexpr char FOLDER_SEPARATOR = '\\';
#else
constexpr char FOLDER_SEPARATOR = '/';
#endif

// The seven input controls, in the order they are disabled and enabled again.
constexpr int INPUT_CONTROLS[] = {IDC_FILE_PATH, IDC_BROWSE,     IDC_WAV_TO_K7, IDC_K7_TO_WAV,
                                  IDC_PHASE,     IDC_ZERO_LEVEL, IDC_NOISE};

void enable_input_controls(Platform& platform, bool enabled) {
    for (int id : INPUT_CONTROLS) {
        platform.enable_control(id, enabled);
    }
}

int read_number_field(Platform& platform, int id) {
    return parse_number(platform.get_control_text(id, NUMBER_BUFFER_CHARS));
}

void read_settings(ConversionSettings& settings, Platform& platform) {
    // A path typed or pasted with blanks or quotes around it is taken
    // without them when only that names a file; the field stays as it is.
    settings.input_path = typed_path(platform.get_control_text(IDC_FILE_PATH, WHOLE_TEXT_CHARS));
    settings.zero_level = read_number_field(platform, IDC_ZERO_LEVEL);
    settings.noise_amplitude = read_number_field(platform, IDC_NOISE);
    settings.phase_inversion = platform.is_button_checked(IDC_PHASE);
    settings.direction =
        platform.is_button_checked(IDC_WAV_TO_K7) ? Direction::WavToK7 : Direction::K7ToWav;
}

// Closes what the run left open, the K7 side first. False when a close
// failed, that is when buffered output could not be written.
bool close_slots(BobinalixState& core) {
    bool k7_closed = core.k7_file.close();
    bool wav_closed = core.wav_file.close();
    return k7_closed && wav_closed;
}

void execute(DialogState& state, Platform& platform, const ConversionRuns& runs) {
    log_line(platform, "");
    enable_input_controls(platform, false);
    read_settings(state.core.settings, platform);

    state.running = true;
    PlatformRunIo io(platform);
    const auto& run =
        state.core.settings.direction == Direction::WavToK7 ? runs.wav_to_k7 : runs.k7_to_wav;
    StatusCode status = STATUS_OK;
    // Memory a run cannot have ends it with its message, its temporary file
    // removed on the way out, and the dialog goes on.
    try {
        status = run(state.core, io);
    } catch (const std::bad_alloc&) {
        status = ERR_OUT_OF_MEMORY;
    }
    // The output file may still be in its slot: it is complete only once
    // closed, so close before reporting, and never call a failed close a
    // success.
    if (!close_slots(state.core) && status_message(status) == nullptr) {
        status = ERR_OUTPUT_WRITE;
    }
    report_outcome(platform, status);
    state.running = false;

    enable_input_controls(platform, true);
}

// The remembered folder for a chosen path: the path cut at its last
// separator, the first character never looked at.
std::string folder_of(const std::string& path) {
    for (std::size_t i = path.size(); i > 1; --i) {
        if (path[i - 1] == FOLDER_SEPARATOR) {
            return path.substr(0, i - 1);
        }
    }
    return path;
}

// What a choice of file leads to, whether it came from the file dialog or
// elsewhere: the path in the field, its folder remembered, the log cleared
// and the file logged.
void take_chosen_path(DialogState& state, Platform& platform, const std::string& chosen) {
    std::string& input_path = state.core.settings.input_path;
    // The chosen path is taken whole, however long, as a typed one is; after
    // Cancel it is empty.
    input_path = chosen;
    state.core.remembered_folder = folder_of(input_path);
    platform.set_control_text(IDC_FILE_PATH, input_path);
    clear_log(platform);
    if (!input_path.empty()) {
        log_line(platform, FILE_LINE_PREFIX + shown_name(input_path));
    }
}

void browse(DialogState& state, Platform& platform) {
    take_chosen_path(state, platform, platform.open_file_dialog(state.core.remembered_folder));
}

// A K7 image by its name: ".k7" at the end, in either case, as the system's
// file types match it.
bool names_k7_image(const std::string& path) {
    return path.size() >= K7_EXTENSION_CHARS &&
           equal_ignoring_ascii_case(
               std::string_view(path).substr(path.size() - K7_EXTENSION_CHARS), K7_EXTENSION);
}

void quit(DialogState& state, Platform& platform) {
    // A quit during a run waits until the run has ended and closed its files.
    if (state.running) {
        state.quit_pending = true;
        return;
    }
    platform.end_dialog(DIALOG_QUIT_RESULT);
}

} // namespace

std::string window_title(const std::string& version_text) {
    return TITLE_PREFIX + version_text;
}

void program_start(DialogState& state, Platform& platform) {
    std::string folder = platform.current_folder();
    if (utf8_length(folder) >= static_cast<std::size_t>(PATH_BUFFER_CHARS)) {
        folder.clear();
    }
    state.core.remembered_folder = folder;
    state.version_text = build_version_text(build_date());
}

void dialog_init(DialogState& state, Platform& platform) {
    platform.set_window_title(window_title(state.version_text));
    state.core.settings.input_path.clear();
    platform.check_radio_button(IDC_WAV_TO_K7, IDC_K7_TO_WAV, IDC_WAV_TO_K7);
    platform.set_control_text(IDC_ZERO_LEVEL, DEFAULT_ZERO_LEVEL);
    platform.set_control_text(IDC_NOISE, DEFAULT_NOISE);
    platform.list_set_horizontal_extent(IDC_LOG, LOG_HORIZONTAL_EXTENT);
}

bool takes_input_file(const DialogState& state) {
    return !state.running;
}

bool open_input_file(DialogState& state, Platform& platform, const std::string& path) {
    if (!takes_input_file(state) || path.empty()) {
        return false;
    }
    take_chosen_path(state, platform, platform.absolute_path(path));
    int direction = names_k7_image(state.core.settings.input_path) ? IDC_K7_TO_WAV : IDC_WAV_TO_K7;
    platform.check_radio_button(IDC_WAV_TO_K7, IDC_K7_TO_WAV, direction);
    platform.set_focus(IDC_FILE_PATH);
    return true;
}

bool dialog_command_with(DialogState& state, Platform& platform, int id,
                         const ConversionRuns& runs) {
    switch (id) {
    case IDC_EXECUTE:
        // One run at a time: an execute that arrives while a question box of
        // the current run waits is dropped.
        if (!state.running) {
            execute(state, platform, runs);
            if (state.quit_pending) {
                state.quit_pending = false;
                platform.end_dialog(DIALOG_QUIT_RESULT);
            }
        }
        return true;
    case IDC_QUIT:
        quit(state, platform);
        return true;
    case IDC_CLEAR:
        clear_log(platform);
        return true;
    case IDC_BROWSE:
        // The browse button is disabled during a run; the run's start line
        // depends on the remembered folder, so it must not change meanwhile.
        if (!state.running) {
            browse(state, platform);
        }
        return true;
    default:
        return false;
    }
}

} // namespace gui
