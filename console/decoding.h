#pragma once

#include <string>
#include <vector>

#include "console/magnetrix_state.h"

namespace console {

// Byte assembly and the K7 output (decoding.cpp).

void decode_bytes(MagnetrixState& state);
// The K7 name: the recording's name cut at the first "." of its last part,
// then ".k7", so the K7 file lands beside the recording.
std::string k7_name_cut_at_first_dot(const std::string& recording_name);
// The K7 name of the recording being converted, as `k7_naming` says (the
// last point's rule is the rescue's: named.cpp).
std::string k7_name_of(const MagnetrixState& state);
// The files of the batch, which no K7 file may replace (each K7 file is also
// kept from replacing its own recording, by the recording's open file).
void note_batch_inputs(MagnetrixState& state, const std::vector<std::string>& names);
// Notes what stands at the K7 path of recording_name now, at the start of
// its conversion: its K7 file replaces only that.
void note_k7_target(MagnetrixState& state);
// Writes the K7 file through a temporary file that replaces the old one only
// once whole. Before it replaces a K7 file that this batch wrote for another
// recording, it warns, naming both recordings. A K7 path that leads to a
// recording of the batch, or that changed since note_k7_target, is refused
// with an error line and its file left as it is (a new K7 file that found
// it changed at the end is kept beside it, under the name given). True when
// the K7 file was created and written whole in its place.
bool write_k7_file(MagnetrixState& state);

} // namespace console
