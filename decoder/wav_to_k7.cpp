#include "decoder/wav_to_k7.h"

#include <optional>
#include <string>

#include "common/output_file.h"
#include "common/overwrite.h"
#include "common/paths.h"
#include "common/run_output.h"
#include "common/status.h"
#include "decoder/block_decoder.h"
#include "decoder/pulses.h"
#include "decoder/threshold.h"

StatusCode run_wav_to_k7(BobinalixState& state, RunIo& io) {
    const std::string& input_path = state.settings.input_path;
    if (contains_extension(input_path, K7_EXTENSION)) {
        return ERR_SAME_EXTENSION;
    }
    if (!state.wav_file.open(input_path, "rb")) {
        return ERR_INPUT_OPEN;
    }
    const std::optional<FileIdentity> input = identity_of_file(state.wav_file.get());
    const std::string k7_path = derive_output_name(input_path, K7_EXTENSION);
    PathState asked;
    StatusCode status = confirm_overwrite(state.k7_file, io, k7_path, input, asked);
    if (status != STATUS_OK) {
        return status;
    }
    io.log_line(start_line(input_path, k7_path, state.remembered_folder));
    status = extract_pulses(state, io);
    if (status != STATUS_OK) {
        return status;
    }
    compute_threshold(state, io);
    status = io.ask_confirmation(Question::Start, k7_path);
    if (status != STATUS_OK) {
        return status;
    }
    OutputFile k7_output(state.k7_file);
    k7_output.never_replace(input);
    status = opening_status(k7_output.open(k7_path, "w+b", asked));
    if (status != STATUS_OK) {
        return status;
    }
    FileSink k7(state.k7_file.get());
    status = decode_blocks(state, io, k7);
    return finish_run_output(k7_output, status, k7.length() > 0, io, state.remembered_folder);
}
