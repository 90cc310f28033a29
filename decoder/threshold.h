#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bobinalix/pulse_list.h"
#include "bobinalix/run_io.h"

namespace decoder {

// The histogram of pulse magnitudes and the threshold `seuil` that tells short
// half-periods (0) from long ones (1).

constexpr int HISTOGRAM_BINS = 1024;      // the last bin collects every magnitude above
constexpr int HISTOGRAM_ROWS = 11;        // bar rows, top (10) to bottom (0)
constexpr int HISTOGRAM_ROW_WIDTH = 138;  // columns 0 to 137; column p is magnitude p
constexpr int HISTOGRAM_FIRST_COLUMN = 7; // columns 0 to 6 are never drawn
constexpr int HISTOGRAM_AXIS_WIDTH = 140;
constexpr char HISTOGRAM_EMPTY = '.';

using PulseCounters = std::array<std::int32_t, HISTOGRAM_BINS>;

PulseCounters count_magnitudes(const bobinalix::PulseList& list);

// One bar row: a bar in column p (7 to 137) where counter p exceeds `t`.
std::string histogram_row(const PulseCounters& counters, std::int64_t t);

// "I" every 10 columns, "." at the other multiples of 5, ">" at the end.
std::string histogram_axis();

// Finds the most frequent magnitude f of the list, sets seuil = (3 f + 1) / 2
// and logs f, seuil and the 18 lines of the histogram.
void compute_threshold(const bobinalix::PulseList& pulses, std::int32_t& seuil,
                       bobinalix::RunIo& io);

} // namespace decoder
