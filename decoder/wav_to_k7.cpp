#include "decoder/wav_to_k7.h"

#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "common/overwrite.h"
#include "common/paths.h"
#include "common/status.h"
#include "decoder/block_decoder.h"
#include "decoder/pulses.h"
#include "decoder/threshold.h"

namespace {

constexpr const char* K7_EXTENSION = ".k7";

int decode_all_blocks(BobinalixState& state, RunIo& io) {
    state.pulse_cursor = 0;
    int status = STATUS_OK;
    while (status == STATUS_OK) {
        status = decode_block(state, io);
    }
    if (status == STATUS_END_OF_DATA && tell_position(state.k7_file.get()) == 0) {
        status = ERR_NO_VALID_BLOCK;
    }
    return status;
}

// Flushes and closes the K7 file, checking both; a failure there outranks the
// decoding status, since the file on disk is not what the log says.
int finish_k7_file(BobinalixState& state, int status) {
    bool written = std::fflush(state.k7_file.get()) == 0 && std::ferror(state.k7_file.get()) == 0;
    bool closed = state.k7_file.close();
    if (!written || !closed) {
        return ERR_OUTPUT_WRITE;
    }
    return status;
}

} // namespace

int run_wav_to_k7(BobinalixState& state, RunIo& io) {
    const std::string& input_path = state.settings.input_path;
    if (contains_text(input_path, K7_EXTENSION)) {
        return ERR_SAME_EXTENSION;
    }
    if (!state.wav_file.open(input_path, "rb")) {
        return ERR_INPUT_OPEN;
    }
    const std::string k7_path = derive_output_name(input_path, K7_EXTENSION);
    int status = confirm_overwrite(state.k7_file, io, k7_path);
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
    if (!state.k7_file.open(k7_path, "w+b")) {
        return ERR_OUTPUT_OPEN;
    }
    status = decode_all_blocks(state, io);
    return finish_k7_file(state, status);
}
