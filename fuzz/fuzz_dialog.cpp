// Any bytes as what a user does in the bobinalix dialog: type paths and
// numbers (any bytes), tick, choose a direction, press buttons, answer
// questions, pick files, drop files or any text on the window, and press
// buttons or drop again while a question waits.
// The real conversions (the first REAL_RUNS of each input) run on a few
// small files in a scratch folder. After every command the dialog must be
// idle again: no run in progress, no file left open, the seven input
// controls enabled; and no run may ever start while another one is in
// progress.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "decoder/wav_to_k7.h"
#include "fuzz/fuzz_scratch.h"
#include "gui/controls.h"
#include "gui/dialog.h"
#include "gui/dropped_text.h"
#include "gui/scripted/scripted_platform.h"
#include "synth/k7_to_wav.h"
#include "tests/support/tape_recording.h"

using namespace bobinalix;
using namespace decoder;
using namespace gui::scripted;
using namespace gui;
using namespace synth;

namespace {

const int INPUT_CONTROLS[] = {IDC_FILE_PATH, IDC_BROWSE,     IDC_WAV_TO_K7, IDC_K7_TO_WAV,
                              IDC_PHASE,     IDC_ZERO_LEVEL, IDC_NOISE};
const int COMMANDS[] = {IDC_EXECUTE, IDC_QUIT, IDC_CLEAR, IDC_BROWSE};
// What a path field may hold: the scratch files, a missing one, a folder,
// names that look like formats, outputs of earlier runs, nothing.
const char* const NAMES[] = {"tape.k7",  "rec.wav", "missing.wav",  "folder.k7", "%s%n.k7",
                             "tape.wav", "rec.k7",  "dir.wav/x.k7", "",          "noext"};

std::vector<std::uint8_t> small_k7() {
    return {3, 'H', 'E', 'C', 5, 1, 2, 3, 4, 0xFE, 1, 0x42};
}

// The same files before every input, so each input replays alike.
void lay_out_folder(const std::string& folder) {
    const std::vector<std::uint8_t> k7 = small_k7();
    const std::vector<std::uint8_t> recording = tape::recording_of(k7);
    fuzz::write_bytes(folder + "/tape.k7", k7.data(), k7.size());
    fuzz::write_bytes(folder + "/%s%n.k7", k7.data(), k7.size());
    fuzz::write_bytes(folder + "/noext", k7.data(), k7.size());
    fuzz::write_bytes(folder + "/rec.wav", recording.data(), recording.size());
    for (const char* output : {"/tape.wav", "/rec.k7", "/%s%n.wav", "/noext.wav", "/noext.k7"}) {
        std::remove((folder + output).c_str());
    }
    mkdir((folder + "/folder.k7").c_str(), 0755);
    mkdir((folder + "/dir.wav").c_str(), 0755);
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool done() const { return pos >= size; }
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::string raw(std::size_t longest) {
        std::size_t length = byte() % (longest + 1);
        length = length < size - pos ? length : size - pos;
        std::string text(reinterpret_cast<const char*>(data + pos), length);
        pos += length;
        return text;
    }
};

std::string path_from(Input& input, const std::string& folder) {
    const std::uint8_t choice = input.byte();
    if (choice >= 240) {
        return input.raw(255); // anything at all, up to past the field's 259
    }
    const std::string name = NAMES[choice % (sizeof NAMES / sizeof NAMES[0])];
    return (choice & 0x10) != 0 || name.empty() ? name : folder + "/" + name;
}

struct Session {
    DialogState state;
    ScriptedPlatform platform;
    ConversionRuns runs;
    int depth = 0;
    int real_runs = 0;
};

// Real conversions per input. Each one writes and reads recordings of more
// than half a megabyte (the tape's leader), so past these the runs that the
// commands start are stand-ins: the dialog sees them ask their question and
// end as a run does, while the rest of the input still drives the dialog.
constexpr int REAL_RUNS = 2;

// A run that asks whether to start, as a WAV-to-K7 run does, and ends with
// what the answer gives; it opens no file.
StatusCode stand_in_run(BobinalixState& core, RunIo& io) {
    return io.ask_confirmation(Question::Start, core.settings.input_path) == STATUS_OK
               ? STATUS_END_OF_DATA
               : STATUS_CANCELLED;
}

void check_idle(Session& session) {
    if (session.state.running || session.depth != 0) {
        fuzz::fail("a run is still in progress after its command");
    }
    if (session.state.core.wav_file.is_open() || session.state.core.k7_file.is_open()) {
        fuzz::fail("a file was left open after the run");
    }
    if (session.platform.ended()) {
        return;
    }
    for (int id : INPUT_CONTROLS) {
        if (!session.platform.enabled(id)) {
            fuzz::fail("an input control stayed disabled after the command");
        }
    }
}

// A run wrapped so the harness sees any run started inside another.
ConversionRuns counted_runs(Session& session) {
    auto wrap = [&session](StatusCode (*run)(BobinalixState&, RunIo&)) {
        return [&session, run](BobinalixState& core, RunIo& io) {
            if (++session.depth > 1) {
                fuzz::fail("a second run started while one was in progress");
            }
            const bool real = session.real_runs < REAL_RUNS;
            session.real_runs += real ? 1 : 0;
            StatusCode status = real ? run(core, io) : stand_in_run(core, io);
            --session.depth;
            return status;
        };
    };
    return ConversionRuns{wrap(run_wav_to_k7), wrap(run_k7_to_wav)};
}

// A window delivers no click to a disabled control (the browse button
// during a run); execute, quit and clear are never disabled.
void press(Session& session, int id) {
    if (session.platform.enabled(id)) {
        dialog_command_with(session.state, session.platform, id, session.runs);
    }
}

// A drop on the window: a scratch file as a file URI, or any text at all. A
// drop that is taken fills the field with the path the state holds.
void drop(Session& session, const std::string& text) {
    if (open_input_file(session.state, session.platform, dropped_file_path(text)) &&
        session.platform.text(IDC_FILE_PATH) != session.state.core.settings.input_path) {
        fuzz::fail("a dropped file is not the path the field shows");
    }
}

std::string drop_text(Input& input, const std::string& folder) {
    return (input.byte() & 1) != 0 ? input.raw(255) : "file://" + path_from(input, folder);
}

void step(Session& session, Input& input, const std::string& folder) {
    switch (input.byte() % 11) {
    case 0:
        session.platform.user_set_text(IDC_FILE_PATH, path_from(input, folder));
        break;
    case 1:
        session.platform.user_set_text(IDC_ZERO_LEVEL, input.raw(5));
        break;
    case 2:
        session.platform.user_set_text(IDC_NOISE, input.raw(5));
        break;
    case 3:
        session.platform.user_tick(IDC_PHASE, (input.byte() & 1) != 0);
        break;
    case 4:
        session.platform.user_select_radio(IDC_WAV_TO_K7, IDC_K7_TO_WAV,
                                           (input.byte() & 1) != 0 ? IDC_K7_TO_WAV : IDC_WAV_TO_K7);
        break;
    case 5: {
        const std::uint8_t choice = input.byte();
        const int id = choice < 200 ? COMMANDS[choice % 4] : choice;
        press(session, id);
        check_idle(session);
        break;
    }
    case 6:
        session.platform.queue_answer((input.byte() & 1) != 0);
        break;
    case 7:
        session.platform.queue_pick(path_from(input, folder));
        break;
    case 8:
        drop(session, drop_text(input, folder));
        check_idle(session);
        break;
    case 9: {
        // While the next question waits, the user drops a file: ignored.
        const std::string text = drop_text(input, folder);
        Session* s = &session;
        session.platform.on_question([s, text] {
            s->platform.on_question(nullptr);
            drop(*s, text);
        });
        break;
    }
    default: {
        // While the next question waits, the user presses another button.
        const int id = COMMANDS[input.byte() % 4];
        Session* s = &session;
        session.platform.on_question([s, id] {
            s->platform.on_question(nullptr);
            press(*s, id);
        });
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = fuzz::scratch_folder();
    lay_out_folder(folder);
    Session session;
    session.runs = counted_runs(session);
    session.platform.set_current_folder(folder);
    program_start(session.state, session.platform);
    dialog_init(session.state, session.platform);
    Input input{data, size};
    // A bound on the commands keeps each input quick whatever its length.
    for (int steps = 0; steps < 64 && !input.done() && !session.platform.ended(); ++steps) {
        step(session, input, folder);
    }
    return 0;
}
