#pragma once

#include <cstdint>

#include "console/magnetrix_state.h"

namespace console {

// The timing analysis of one recording (analysis.cpp).

enum class AnalysisOutcome {
    Done,        // the three lines are printed and the recording is open
    NotOpened,   // nothing printed, nothing changed
    Unsupported, // its chunks name a format that cannot be read: nothing printed,
                 // nothing changed, the recording open
};
// Opens the recording, reads its sample format, finds base0/base1 and the
// polarity, prints three lines.
AnalysisOutcome analyse_recording(MagnetrixState& state);
// The same for a recording held by the caller (the tests, the fuzz target),
// who keeps it alive until the recording is closed.
AnalysisOutcome analyse_recording_from(MagnetrixState& state, common::ByteSource& recording);
void find_dominant_periods(MagnetrixState& state);
// The speed line's value; 0 while no short period is known.
int estimate_bauds(std::int64_t samples_per_second, int base1);

} // namespace console
