#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/pulse_storage.h"

// The program-wide values of bobinalix, in one plain struct that main creates
// and passes by reference (every test builds a fresh one).

enum class Direction { WavToK7, K7ToWav };

// What the execute command reads from the dialog at every run.
struct ConversionSettings {
    std::string input_path; // at most 259 characters
    Direction direction = Direction::WavToK7;
    int zero_level = 128;
    int noise_amplitude = 10;
    bool phase_inversion = false;
};

// Signed half-period durations in units of 1/44,100 s. Its storage is taken
// anew at every analysis with room for 65,536 entries and doubled whenever
// an append makes the count reach the capacity; the entries never move
// while it grows inside the address space set aside for the recording.
struct PulseList {
    PulseStorage entries; // entries.capacity() is the capacity
    std::int32_t count = 0;
};

struct BobinalixState {
    ConversionSettings settings;
    std::string remembered_folder; // at most 259 characters, may be empty
    FileSlot wav_file;             // the WAV-side file of a run
    FileSlot k7_file;              // the K7-side file of a run
    PulseList pulses;
    std::int32_t pulse_cursor = 0;
    std::int32_t seuil = 0;
};
