#include "synth/k7_to_wav.h"

#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "bobinalix/overwrite.h"
#include "bobinalix/run_output.h"
#include "bobinalix/status.h"
#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "synth/tape_signal.h"
#include "synth/wav_writer.h"

namespace synth {

using bobinalix::BobinalixState;
using bobinalix::confirm_overwrite;
using bobinalix::ConversionSettings;
using bobinalix::ERR_INPUT_OPEN;
using bobinalix::ERR_OUT_OF_MEMORY;
using bobinalix::ERR_OUTPUT_TOO_LARGE;
using bobinalix::ERR_PREMATURE_END;
using bobinalix::ERR_SAME_EXTENSION;
using bobinalix::finish_run_output;
using bobinalix::open_run_output;
using bobinalix::RunIo;
using bobinalix::STATUS_END_OF_DATA;
using bobinalix::STATUS_OK;
using bobinalix::StatusCode;
using common::ByteSource;
using common::contains_extension;
using common::derive_output_name;
using common::FileIdentity;
using common::FileSink;
using common::FileSlot;
using common::FileSource;
using common::identity_of_file;
using common::OutputFile;
using common::PathState;
using common::start_line;
using common::WAV_EXTENSION;

namespace {

// Every byte takes at least SHORTEST_BYTE_SAMPLES, so a K7 file longer than
// this cannot fit the 32-bit length fields whatever it holds; it is refused
// before it is read into memory.
constexpr std::uint64_t MAX_K7_LENGTH = 0xFFFFFFFFu / SHORTEST_BYTE_SAMPLES;

} // namespace

StatusCode read_k7_image(ByteSource& k7, std::vector<std::uint8_t>& k7_image) {
    const std::int64_t length = k7.size();
    if (length < 0) {
        return ERR_INPUT_OPEN;
    }
    if (static_cast<std::uint64_t>(length) > MAX_K7_LENGTH) {
        return ERR_OUTPUT_TOO_LARGE;
    }
    try {
        k7_image.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    if (k7.read_at(0, k7_image.data(), k7_image.size()) != k7_image.size()) {
        // The file shrank since its length was taken, or the read failed.
        return ERR_INPUT_OPEN;
    }
    return STATUS_OK;
}

namespace {

// Writes the whole recording of `tape` through `writer`: the header, the
// signal, then the length fields, or the signal written so far flushed after
// a premature end. A write failure outranks a premature end.
StatusCode write_recording(WavWriter& writer, TapeSignal& tape, int zero_level, RunIo& io) {
    StatusCode status = write_wav_header(writer);
    if (status == STATUS_OK) {
        status = write_tape_signal(tape, writer, zero_level, io);
    }
    if (status == STATUS_END_OF_DATA || status == ERR_PREMATURE_END) {
        const StatusCode finish =
            status == STATUS_END_OF_DATA ? patch_wav_lengths(writer) : flush_wav_writer(writer);
        if (finish != STATUS_OK) {
            status = finish;
        }
    }
    return status;
}

} // namespace

// The run hands each step the values it uses. The two file slots are the
// program's (BobinalixState): a file opened into one is closed by the step
// named beside it, or, when the run ends before that step, by the dialog
// after the outcome report.
StatusCode run_k7_to_wav(BobinalixState& state, RunIo& io) {
    const ConversionSettings& settings = state.settings;
    const std::string& input_path = settings.input_path;
    if (contains_extension(input_path, WAV_EXTENSION)) {
        return ERR_SAME_EXTENSION;
    }
    const std::string output_path = derive_output_name(input_path, WAV_EXTENSION);
    io.log_line(start_line(input_path, output_path, state.remembered_folder));
    // k7_file: the K7 file, closed here once it is read whole.
    FileSlot& k7_file = state.k7_file;
    if (!k7_file.open(input_path, "rb")) {
        return ERR_INPUT_OPEN;
    }
    const std::optional<FileIdentity> input = identity_of_file(k7_file.get());
    // wav_file: the probe of an existing recording, closed by
    // confirm_overwrite on Yes; then the recording written, closed by
    // finish_run_output.
    FileSlot& wav_file = state.wav_file;
    PathState asked;
    StatusCode status = confirm_overwrite(wav_file, io, output_path, input, asked);
    if (status != STATUS_OK) {
        return status;
    }
    std::vector<std::uint8_t> k7_image;
    FileSource k7(k7_file.get());
    status = read_k7_image(k7, k7_image);
    // The input is closed before the output is created, on every path.
    k7_file.close();
    if (status != STATUS_OK) {
        return status;
    }
    if (!wav_fits_length_fields(count_tape_samples(k7_image))) {
        return ERR_OUTPUT_TOO_LARGE;
    }
    WavWriter writer;
    if (!prepare_wav_writer(writer)) {
        return ERR_OUT_OF_MEMORY;
    }
    // The run finishes the file itself so that no failed write goes
    // unreported. A recording cut by a premature end is kept as the run's
    // partial output (bobinalix/run_output); any other failure drops it.
    OutputFile output(wav_file);
    status = open_run_output(output, output_path, input, asked);
    if (status != STATUS_OK) {
        return status;
    }
    FileSink file(wav_file.get());
    writer.sink = &file;
    TapeSignal tape;
    tape.k7_image = k7_image;
    tape.phase_inversion = settings.phase_inversion;
    status = write_recording(writer, tape, settings.zero_level, io);
    return finish_run_output(output, status, true, io, state.remembered_folder);
}

} // namespace synth
