#pragma once

// magnetrix --play FILE.k7: plays a K7 image's tape signal to the sound
// card's output, for a real Hector to load: the very samples that
// bobinalix's K7-to-WAV run writes (synth/tape_signal), 8-bit mono at
// 44,100 Hz. Shows the block being played and the time left; Ctrl+C stops
// it cleanly.
//
//   magnetrix --play FILE.k7 [--device NAME]

#include <cstdio>
#include <string>

namespace audio {

struct PlayOptions {
    std::string path;   // the K7 image
    std::string device; // DEFAULT_AUDIO_DEVICE for the system's default
};

// The whole run, printing to `out`; returns the exit status: 0 when the
// whole tape was played, 1 otherwise (the image or the device missing, the
// device lost, Ctrl+C).
int run_play(const PlayOptions& options, std::FILE* out);

} // namespace audio
