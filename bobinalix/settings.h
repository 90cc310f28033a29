#pragma once

#include <string>

namespace bobinalix {

// What the execute command reads from the dialog at every run.

enum class Direction { WavToK7, K7ToWav };

struct ConversionSettings {
    std::string input_path; // at most 259 characters
    Direction direction = Direction::WavToK7;
    int zero_level = 128;
    int noise_amplitude = 10;
    bool phase_inversion = false;
};

} // namespace bobinalix
