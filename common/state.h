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

// A duration too long for its byte: its place in the list and its value.
struct LongPulse {
    std::int32_t index;
    std::int32_t value;
};

// An entry's byte when its duration lies outside PULSE_BYTE_MIN to
// PULSE_BYTE_MAX: the duration is the LongPulse of that place.
constexpr std::int8_t PULSE_ESCAPE = -128;
constexpr std::int32_t PULSE_BYTE_MIN = -127;
constexpr std::int32_t PULSE_BYTE_MAX = 127;

// Signed half-period durations in units of 1/44,100 s, one byte each: tape
// signal's durations (14 to 60 or so) are the byte itself, and the rare long
// ones (silences, dropouts) are PULSE_ESCAPE with their value in
// long_pulses, in the order of their places. The bytes' storage is taken
// anew at every analysis with room for 65,536 entries and doubled whenever
// an append makes the count reach the capacity; the entries never move
// while it grows inside the address space set aside for the recording.
// decoder/pulse_list.h reads and writes entries as their durations.
struct PulseList {
    PulseStorage entries; // entries.capacity() is the capacity
    std::vector<LongPulse> long_pulses;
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
