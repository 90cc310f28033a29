#include "decoder/wav_to_k7.h"

#include <string>

#include "common/output_file.h"
#include "common/overwrite.h"
#include "common/paths.h"
#include "common/status.h"
#include "decoder/block_decoder.h"
#include "decoder/pulses.h"
#include "decoder/threshold.h"

namespace {

// Every end of the decoding leaves its K7 file (the blocks decoded, after a
// premature end too, or an empty file when no block was valid), and it
// replaces the old one only once it is whole on disk. A failed write
// outranks the decoding status, and the old file is then kept as it was.
StatusCode finish_k7_file(OutputFile& k7_output, StatusCode status) {
    if (status == ERR_OUTPUT_WRITE) {
        k7_output.discard();
        return ERR_OUTPUT_WRITE;
    }
    return k7_output.commit() ? status : ERR_OUTPUT_WRITE;
}

} // namespace

StatusCode run_wav_to_k7(BobinalixState& state, RunIo& io) {
    const std::string& input_path = state.settings.input_path;
    if (contains_extension(input_path, K7_EXTENSION)) {
        return ERR_SAME_EXTENSION;
    }
    if (!state.wav_file.open(input_path, "rb")) {
        return ERR_INPUT_OPEN;
    }
    const std::string k7_path = derive_output_name(input_path, K7_EXTENSION);
    StatusCode status = confirm_overwrite(state.k7_file, io, k7_path);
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
    if (!k7_output.create(k7_path, "w+b")) {
        return ERR_OUTPUT_OPEN;
    }
    FileSink k7(state.k7_file.get());
    status = decode_blocks(state, io, k7);
    return finish_k7_file(k7_output, status);
}
