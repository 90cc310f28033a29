#pragma once

// The line that --record and --play keep up to date at the bottom of a
// terminal (the level, the block under way, the time), with the lasting
// lines (the table's rows, the warnings) printed above it. Anywhere else
// (a pipe, a file) only the lasting lines are printed.

#include <cstddef>
#include <cstdio>
#include <string>

namespace audio {

struct LiveLine {
    std::FILE* out = nullptr;
    bool terminal = false;
    std::string shown; // the live line on the screen; empty when none is
};

// Prints `text`, lines each starting with a line end as magnetrix's texts
// do, above the live line.
void print_lasting(LiveLine& line, const std::string& text);

// Shows `text` (one line, shorter than the terminal) as the live line.
void show_live(LiveLine& line, const std::string& text);

// Leaves the live line on the screen as a lasting line.
void keep_live(LiveLine& line);

} // namespace audio
