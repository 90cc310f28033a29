#include "decoder/wav_to_k7.h"

#include <optional>
#include <string>

#include "bobinalix/overwrite.h"
#include "bobinalix/run_output.h"
#include "bobinalix/status.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "decoder/block_decoder.h"
#include "decoder/pulses.h"
#include "decoder/threshold.h"

namespace decoder {

using bobinalix::BobinalixState;
using bobinalix::confirm_overwrite;
using bobinalix::ConversionSettings;
using bobinalix::ERR_INPUT_OPEN;
using bobinalix::ERR_SAME_EXTENSION;
using bobinalix::finish_run_output;
using bobinalix::open_run_output;
using bobinalix::Question;
using bobinalix::RunIo;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::contains_extension;
using common::derive_output_name;
using common::FileIdentity;
using common::FileSink;
using common::FileSlot;
using common::identity_of_file;
using common::K7_EXTENSION;
using common::OutputFile;
using common::PathState;
using common::start_line;

// The run hands each step the values it uses. The two file slots are the
// program's (BobinalixState): a file opened into one is closed by the step
// named beside it, or, when the run ends before that step, by the dialog
// after the outcome report.
StatusCode run_wav_to_k7(BobinalixState& state, RunIo& io) {
    const ConversionSettings& settings = state.settings;
    const std::string& input_path = settings.input_path;
    if (contains_extension(input_path, K7_EXTENSION)) {
        return ERR_SAME_EXTENSION;
    }
    // wav_file: the recording, closed by extract_pulses once it is read.
    FileSlot& wav_file = state.wav_file;
    if (!wav_file.open(input_path, "rb")) {
        return ERR_INPUT_OPEN;
    }
    const std::optional<FileIdentity> input = identity_of_file(wav_file.get());
    const std::string k7_path = derive_output_name(input_path, K7_EXTENSION);
    // k7_file: the probe of an existing K7 file, closed by confirm_overwrite
    // on Yes; then the K7 file written, closed by finish_run_output.
    FileSlot& k7_file = state.k7_file;
    PathState asked;
    StatusCode status = confirm_overwrite(k7_file, io, k7_path, input, asked);
    if (status != STATUS_OK) {
        return status;
    }
    io.log_line(start_line(input_path, k7_path, state.remembered_folder));
    status = extract_pulses(wav_file, settings, state.pulses, state.pulse_cursor, io);
    if (status != STATUS_OK) {
        return status;
    }
    compute_threshold(state.pulses, state.seuil, io);
    status = io.ask_confirmation(Question::Start, k7_path);
    if (status != STATUS_OK) {
        return status;
    }
    OutputFile k7_output(k7_file);
    status = open_run_output(k7_output, k7_path, input, asked);
    if (status != STATUS_OK) {
        return status;
    }
    FileSink k7(k7_file.get());
    status = decode_blocks(state.pulses, state.seuil, state.pulse_cursor, k7, io);
    return finish_run_output(k7_output, status, k7.length() > 0, io, state.remembered_folder);
}

} // namespace decoder
