#pragma once

#include <cstdint>
#include <string>

#include "bobinalix/pulse_list.h"
#include "bobinalix/settings.h"
#include "common/file_io.h"

namespace bobinalix {

// The program-wide values of bobinalix, in one plain struct. main creates it
// and the dialog holds it for the program's life (every test builds a fresh
// one). A run hands each of its steps only the values that step reads or
// writes, by name.
struct BobinalixState {
    ConversionSettings settings;   // read from the dialog at every execute
    std::string remembered_folder; // at most 259 characters, may be empty
    // The two file slots, both empty when a run starts. A run opens its
    // files into them, the WAV-side file into wav_file and the K7-side file
    // into k7_file; whoever closes a file empties its slot, and the dialog
    // closes whatever a run leaves open once its outcome is reported
    // (close_slots, gui/dialog.cpp).
    common::FileSlot wav_file;
    common::FileSlot k7_file;
    PulseList pulses;              // filled by extract_pulses, kept until the next analysis
    std::int32_t pulse_cursor = 0; // the next entry the bit reader examines
    std::int32_t seuil = 0;        // set by compute_threshold, read by the bit reader
};

} // namespace bobinalix
