#pragma once

#include <string>

#include "console/magnetrix_state.h"

namespace console {

// The recordings named on the command line (named.cpp).

constexpr int EXIT_WRITTEN = 0;
constexpr int EXIT_NOT_WRITTEN = 1;
constexpr int EXIT_BLOCKS_DIFFER = 3; // as the rescue's exit status for damaged blocks
// One named recording's part of the transcript. A file that is not a RIFF
// (or RF64) WAVE file, or whose K7 file another recording of this run has
// written, is refused with a line that says why, and nothing is written.
// Otherwise the K7 file is named at the last point and written as the
// dialogue writes it; then, with `check`, the rescue reads the same
// recording and a line says where its blocks and the K7 file's differ.
// Returns EXIT_WRITTEN, EXIT_NOT_WRITTEN or EXIT_BLOCKS_DIFFER.
int convert_named_recording(MagnetrixState& state, const std::string& name, bool check);

} // namespace console
