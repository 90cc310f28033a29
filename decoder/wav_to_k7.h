#pragma once

#include "bobinalix/run_io.h"
#include "bobinalix/state.h"
#include "bobinalix/status.h"

namespace decoder {

// The WAV-to-K7 run: checks the input name, opens the recording, asks before
// overwriting an existing K7 file, extracts the pulses, sets the threshold,
// asks whether to start, and decodes block after block into the K7 file beside
// the input. Returns STATUS_END_OF_DATA when the recording was decoded to its
// end, otherwise STATUS_CANCELLED or an error code; never 0.
// The K7 file is written into a temporary file that replaces the old one only
// once it is whole (common/output_file.h): a failed write or close is
// reported (ERR_OUTPUT_WRITE), never taken for success, and leaves the old
// file as it was; after a premature end the blocks decoded before it are kept
// (beside an older K7 file, never over it: bobinalix/run_output.h). A K7 path
// that leads to the recording itself is refused (ERR_SAME_FILE), and the
// K7 file replaced is the one the overwrite question named, unchanged since
// (ERR_OUTPUT_CHANGED otherwise).
bobinalix::StatusCode run_wav_to_k7(bobinalix::BobinalixState& state, bobinalix::RunIo& io);

} // namespace decoder
