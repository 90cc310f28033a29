#pragma once

// From half-periods to classified periods.
//
// A crossing pair too short to be part of the tape signal (a click, hiss on a
// slow edge) is merged into the half-period it interrupts. The half-periods
// are then taken two by two, one above the centre and the next below: the
// full period of a bit is the sum of its halves, so it does not depend on
// where the centre lies (a DC offset, or edges rounded by a filter, lengthen
// one half as much as they shorten the other), nor on the polarity of the
// recording. The bit's second half is constant, so either pairing gives the
// same bits: the low half of one bit with the high half of the next still
// tells that next bit.
//
// Each period is classified against lengths followed along the tape: a 0 bit
// (29 tape units on a tape at its nominal speed), a 1 bit (44) and a sync
// period (75). A tape that runs fast or slow, wow and flutter move them; the
// decoder follows them instead of using one threshold for the whole tape.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rescue/half_periods.h"

// Nominal lengths, in tape units, of the signal bobinalix writes.
constexpr float kNominalZero = 29;
constexpr float kNominalOne = 44;
constexpr float kNominalSync = 75;

enum class PeriodKind : std::uint8_t {
    Zero,
    One,
    Doubtful, // a bit, but too far from both lengths to tell which
    Short,    // too short for a bit
    Long,     // too long for a bit, too short for a sync period
    Sync,
    Gap, // longer than a sync period: silence, a dropout
};

struct Period {
    double start = 0; // recording positions, in samples
    double end = 0;
    float length = 0; // in tape units
    float first = 0;  // its two half-periods, in the order they came
    float second = 0;
    PeriodKind kind = PeriodKind::Gap;
    bool leans_one = false; // a doubtful period nearer the 1 bit's length
};

inline bool is_bit(PeriodKind kind) {
    return kind == PeriodKind::Zero || kind == PeriodKind::One;
}

struct TimingSettings {
    // Pair a half below the centre with the next one above, instead of the
    // other way round.
    bool low_first = false;
    // Half-periods shorter than this fraction of a 0 bit are merged away.
    float merge_fraction = 0.2f;
};

// The lengths followed, and the half-periods waiting to be merged or paired.
struct Timing {
    TimingSettings settings;
    float zero = kNominalZero;
    float one = kNominalOne;
    float sync = kNominalSync;
    float previous_sync = 0; // length of the last period when it was a sync period

    HalfPeriod pending; // the last half-period, until the next one shows it is whole
    bool has_pending = false;
    bool absorb_next = false; // a short half-period was merged: the next one joins too
    HalfPeriod first;         // the first half of the period under way
    double first_start = 0;
    bool has_first = false;
    double last_end = -1; // where the last half-period taken ended
};

void start_timing(Timing& timing, const TimingSettings& settings);

// The mean lengths of the clear 0 bits and of the clear 1 bits among `count`
// periods, in tape units; 0 for a kind that has none. With a `stride`, of
// one period in that many only.
struct BitLengths {
    float zero = 0;
    float one = 0;
};
BitLengths mean_bit_lengths(const Period* periods, std::size_t count, std::size_t stride = 1);

// The kind of a period made of half-periods `first` and `second`, against
// the lengths followed. Pure.
PeriodKind classify_period(const Timing& timing, float first, float second);

// Takes the next half-periods and appends the periods they complete,
// classified, following the lengths as it goes.
void push_half_periods(Timing& timing, const HalfPeriod* halves, std::size_t count,
                       std::vector<Period>& out);

// At the end of the recording: the half-period still waiting completes its
// period, if it can.
void finish_half_periods(Timing& timing, std::vector<Period>& out);
