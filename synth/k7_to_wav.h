#pragma once

#include <cstdint>
#include <vector>

#include "bobinalix/run_io.h"
#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "common/byte_source.h"

namespace synth {

// Reads a K7 image whole, from a file or from memory. ERR_INPUT_OPEN when
// its length cannot be found or the read comes short; ERR_OUT_OF_MEMORY
// when the memory for it cannot be had; ERR_OUTPUT_TOO_LARGE when it is too
// long for any recording to hold it (checked before it is read).
bobinalix::StatusCode read_k7_image(common::ByteSource& k7, std::vector<std::uint8_t>& k7_image);

// The K7-to-WAV run of bobinalix: reads the K7 file named by the settings'
// input path whole, and writes beside it the recording of its tape signal
// (same name, extension ".wav"). Returns STATUS_END_OF_DATA when the whole
// image was converted, or the status that stopped it. The WAV file is
// flushed and closed by the run itself, so a failed close is reported;
// after a No to the overwrite question the K7 file and the probe stay in
// their slots for the dialog to close.
bobinalix::StatusCode run_k7_to_wav(bobinalix::BobinalixState& state, bobinalix::RunIo& io);

} // namespace synth
