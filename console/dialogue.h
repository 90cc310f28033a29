#pragma once

#include <string>
#include <vector>

#include "console/magnetrix_state.h"

namespace console {

// The dialogue and the batch loop (dialogue.cpp).

// True when `name` matches `pattern` ('*' any run, '?' one character, letters
// regardless of case).
bool matches_pattern(const std::string& name, const std::string& pattern);
// The current folder's regular files matching answer + ".wav", in the order
// of their names (UTF-8 bytes; on Windows letters A to Z folded to lower
// case first). False when the folder cannot be listed.
bool list_recordings(const std::string& answer, std::vector<std::string>& names);
// One recording's part of the transcript: asterisk line, analysis, decoding,
// K7 file and a line end. True when its K7 file was written.
bool convert_recording_file(MagnetrixState& state, const std::string& name);
// The middle of that part: analysis, decoding and K7 file, or the line that
// says why there is none; the recording is closed after. True when its K7
// file was written.
bool convert_recording_steps(MagnetrixState& state, const std::string& name);
// One pass of the batch loop: convert_recording_file, then the pause.
void convert_recording(MagnetrixState& state, const std::string& name);
// The whole interactive program; returns the exit status.
int run_magnetrix(MagnetrixState& state);
// The recordings named on the command line, in their order: the banner once,
// each recording's part (convert_named_recording), the closing lines, no
// question and no pause (but the last one in a console that closes at exit).
// 1 when a K7 file was not written, else 3 when the check found blocks that
// differ, else 0.
int run_named_recordings(MagnetrixState& state, const std::vector<std::string>& names,
                         bool check = true);

} // namespace console
