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

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rescue/half_periods.h"

namespace rescue {

// Nominal lengths, in tape units, of the signal bobinalix writes.
constexpr float NOMINAL_ZERO = 29;
constexpr float NOMINAL_ONE = 44;
constexpr float NOMINAL_SYNC = 75;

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
    std::uint16_t swing = 0; // the front end's swing when it ended (HalfPeriod::swing)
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
    float zero = NOMINAL_ZERO;
    float one = NOMINAL_ONE;
    float sync = NOMINAL_SYNC;
    float previous_sync = 0; // length of the last period when it was a sync period
    // The two halves of a 0 bit and of a 1 bit, in the order they are paired
    // ([bit][0] first): which one carries the bit depends on the polarity,
    // which the sync periods tell (their long half comes first or second).
    float halves[2][2] = {{15, 14}, {30, 14}};
    bool long_half_first = true; // of a sync period, as paired

    // The pairs of halves whose last bit left every length above as it was,
    // bit for bit, and the kind it was given: while the lengths stay so, the
    // same pair is the same kind again, and the arithmetic is skipped (a
    // clean recording repeats the same few pairs for most of the tape).
    // `settled_state` holds the lengths they were found with.
    static constexpr int SETTLED_PAIRS = 4;
    std::uint32_t settled_first[SETTLED_PAIRS] = {};
    std::uint32_t settled_second[SETTLED_PAIRS] = {};
    PeriodKind settled_kind[SETTLED_PAIRS] = {};
    int settled_count = 0;
    std::uint32_t settled_state[9] = {};

    HalfPeriod pending; // the last half-period, until the next one shows it is whole
    bool has_pending = false;
    bool absorb_next = false; // a short half-period was merged: the next one joins too
    float first_length = 0;   // the first half of the period under way
    double first_start = 0;
    bool has_first = false;
    double last_end = -1;   // where the last half-period taken ended
    bool skip_next = false; // a silence mark took the next half already
};

// Sets the bit lengths and their halves from a sync length and the
// polarity its periods show.
void lengths_from_sync(Timing& timing, float sync, bool long_half_first);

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
// the lengths followed. A clear bit needs its length near one bit length
// and each of its halves near that bit's: a crossing moved between the two
// halves (a click, a swap of neighbouring bits) makes the bit doubtful even
// when the sum still fits. Pure.
PeriodKind classify_period(const Timing& timing, float first, float second);

// Takes the next half-periods and appends the periods they complete,
// classified, following the lengths as it goes.
void push_half_periods(Timing& timing, const HalfPeriod* halves, std::size_t count,
                       std::vector<Period>& out);

// At the end of the recording: the half-period still waiting completes its
// period, if it can.
void finish_half_periods(Timing& timing, std::vector<Period>& out);

// The streaming core of push_half_periods: each period that the half-periods
// complete is handed to `take` as it comes, so the stages after it can take
// it in the same pass.
namespace period_detail {

// A period within this fraction of the distance between the two bit
// lengths from one of them is that bit; farther, it is doubtful.
constexpr float SURE_BIT = 0.3f;
// ... and farther than this it is no bit at all.
constexpr float BIT_REACH = 0.6f;
// Each half of a clear bit lies within this fraction of the distance
// between the two bit lengths from that bit's half (6 tape units at the
// nominal speed): a crossing moved by a click, or two neighbouring bits
// swapped by a moved crossing, lengthens one half as much as it shortens the
// other, and the sum alone would not show it.
constexpr float SURE_HALF = 0.4f;
// The range of a sync period around the sync length followed.
constexpr float SYNC_LOW = 0.82f;
constexpr float SYNC_HIGH = 1.2f;
// A sync period is one long half and one short (60 and 15 tape units): its
// longer half is at least this share of it. Noise that happens to give a
// period of that length rarely has that shape.
constexpr float SYNC_LONG_HALF = 0.55f;
// How fast the followed lengths move towards each period of their kind.
constexpr float BIT_FOLLOW = 1.0f / 16;
constexpr float SYNC_FOLLOW = 1.0f / 8;
// The sync length is followed only from two sync periods in a row that agree
// this closely, and stays within this range of its nominal length: a tape
// 20 % fast or 25 % slow still decodes, and noise in a silence, whose
// periods come at random, can never drag it away.
constexpr float SYNC_AGREEMENT = 0.06f;
constexpr float SLOWEST_SYNC = 1.25f;
constexpr float FASTEST_SYNC = 0.8f;
// At each sync, bit lengths that have drifted this far from what the sync
// length makes them start again from there.
constexpr float BIT_DRIFT = 0.05f;
// A long noisy stretch without a sync could bring the two bit lengths
// together; the 1 bit stays at least this much longer than the 0 bit (it is
// 44 / 29 = 1.52 times as long on tape), so no period is ever sure of both.
constexpr float LEAST_ONE_TO_ZERO = 1.25f;
// The parts of the signal, in tape units: the first part of a 0 and of a 1
// bit, and the second part of both.
constexpr float ZERO_FIRST_PART = 15;
constexpr float ONE_FIRST_PART = 30;
constexpr float SECOND_PART = 14;

inline void follow_sync(Timing& timing, float length, float first, float second) {
    const float previous = timing.previous_sync;
    timing.previous_sync = length;
    if (previous == 0 || std::fabs(length - previous) > SYNC_AGREEMENT * previous) {
        return;
    }
    timing.sync += (length - timing.sync) * SYNC_FOLLOW;
    timing.sync = std::clamp(timing.sync, FASTEST_SYNC * NOMINAL_SYNC, SLOWEST_SYNC * NOMINAL_SYNC);
    const float zero = timing.sync * (NOMINAL_ZERO / NOMINAL_SYNC);
    const float one = timing.sync * (NOMINAL_ONE / NOMINAL_SYNC);
    const bool long_first = first > second;
    if (std::fabs(timing.zero - zero) > BIT_DRIFT * zero ||
        std::fabs(timing.one - one) > BIT_DRIFT * one || long_first != timing.long_half_first) {
        lengths_from_sync(timing, timing.sync, long_first);
    }
}

// The lengths a period can move, bit for bit: the three lengths followed,
// the last sync length, the four halves and the polarity.
inline void followed_state(const Timing& timing, std::uint32_t* state) {
    static_assert(offsetof(Timing, halves) == offsetof(Timing, zero) + 4 * sizeof(float));
    std::memcpy(state, &timing.zero, 8 * sizeof(float));
    state[8] = timing.long_half_first ? 1 : 0;
}

// Forgets the settled pairs when the lengths were changed from outside (a
// retry sets them from a frame's own): checked once for each batch of
// half-periods.
inline void check_settled(Timing& timing) {
    if (timing.settled_count > 0) {
        std::uint32_t now[9];
        followed_state(timing, now);
        if (std::memcmp(now, timing.settled_state, sizeof now) != 0) {
            timing.settled_count = 0;
        }
    }
}

// A pair of halves that left the lengths as they were. Out of line: it
// comes a few times each time the lengths settle.
[[gnu::noinline]] inline void note_settled(Timing& timing, float first, float second,
                                           PeriodKind kind) {
    if (timing.settled_count == 0) {
        followed_state(timing, timing.settled_state);
    }
    if (timing.settled_count < Timing::SETTLED_PAIRS) {
        timing.settled_first[timing.settled_count] = std::bit_cast<std::uint32_t>(first);
        timing.settled_second[timing.settled_count] = std::bit_cast<std::uint32_t>(second);
        timing.settled_kind[timing.settled_count] = kind;
        ++timing.settled_count;
    }
}

// The settled pair `first` and `second` make, or -1.
[[gnu::always_inline]] inline int settled_pair(const Timing& timing, float first, float second) {
    const std::uint32_t a = std::bit_cast<std::uint32_t>(first);
    const std::uint32_t b = std::bit_cast<std::uint32_t>(second);
    int found = -1;
    for (int i = 0; i < Timing::SETTLED_PAIRS; ++i) {
        const bool match = (timing.settled_first[i] == a) & (timing.settled_second[i] == b) &
                           (i < timing.settled_count);
        found = match ? i : found;
    }
    return found;
}

// Classifies a period and follows the lengths. A bit, the common case,
// takes no branch on its value: the bits of a tape come at random. A pair
// of halves already seen with the lengths as they stand takes its kind
// again.
[[gnu::always_inline]] inline PeriodKind take_period(Timing& timing, float first, float second) {
    if (timing.settled_count > 0) {
        const int found = settled_pair(timing, first, second);
        if (found >= 0) {
            return timing.settled_kind[found];
        }
    }
    const float length = first + second;
    const float spread = timing.one - timing.zero;
    if (length >= timing.zero - BIT_REACH * spread && length <= timing.one + BIT_REACH * spread) {
        const float sure = SURE_BIT * spread;
        const bool near_zero = std::fabs(length - timing.zero) <= sure;
        const bool near_one = std::fabs(length - timing.one) <= sure;
        float* halves = timing.halves[near_one ? 1 : 0];
        const float half_sure = SURE_HALF * spread;
        const bool halves_agree =
            std::fabs(first - halves[0]) <= half_sure && std::fabs(second - halves[1]) <= half_sure;
        const bool zero = near_zero && halves_agree;
        const bool one = near_one && halves_agree;
        // The halves follow every bit whose length is clear: a polarity's or
        // a writer's or an offset's own shares of the two halves are
        // followed, and one moved crossing still stands out.
        // Chosen rather than multiplied by 0 or 1: the same values, one
        // multiplication fewer on the path from one period to the next.
        const bool follow_bit = near_zero || near_one;
        const float half0 = halves[0];
        const float half1 = halves[1];
        halves[0] = follow_bit ? half0 + (first - half0) * BIT_FOLLOW : half0;
        halves[1] = follow_bit ? half1 + (second - half1) * BIT_FOLLOW : half1;
        const float zero_length = timing.zero;
        const float one_length = timing.one;
        timing.zero = zero ? zero_length + (length - zero_length) * BIT_FOLLOW : zero_length;
        const float one_followed =
            one ? one_length + (length - one_length) * BIT_FOLLOW : one_length;
        timing.one = std::max(one_followed, LEAST_ONE_TO_ZERO * timing.zero);
        const bool moved = halves[0] != half0 || halves[1] != half1 || timing.zero != zero_length ||
                           timing.one != one_length || timing.previous_sync != 0;
        timing.previous_sync = 0;
        // Zero, One and Doubtful are 0, 1 and 2; a period cannot be sure of both.
        const auto kind =
            static_cast<PeriodKind>(2 - 2 * static_cast<int>(zero) - static_cast<int>(one));
        if (moved) {
            timing.settled_count = 0;
        } else {
            note_settled(timing, first, second, kind);
        }
        return kind;
    }
    timing.settled_count = 0;
    const PeriodKind kind = classify_period(timing, first, second);
    if (kind == PeriodKind::Sync) {
        follow_sync(timing, length, first, second);
    } else {
        timing.previous_sync = 0;
    }
    return kind;
}

template <typename Take>
[[gnu::always_inline]] inline void push_period(Timing& timing, double start, float first,
                                               const HalfPeriod& second, float second_length,
                                               Take& take) {
    Period period;
    period.start = start;
    period.end = second.end;
    period.first = first;
    period.second = second_length;
    period.length = period.first + period.second;
    period.swing = second.swing;
    period.leans_one = period.length > (timing.zero + timing.one) * 0.5f;
    period.kind = take_period(timing, period.first, period.second);
    take(period);
}

template <typename Take>
[[gnu::always_inline]] inline void take_half(Timing& timing, const HalfPeriod& half, Take& take) {
    const double start = timing.last_end < 0 ? half.end : timing.last_end;
    timing.last_end = half.end;
    const bool opens = half.high != timing.settings.low_first;
    if (opens) {
        timing.first_length = half.length;
        timing.first_start = start;
        timing.has_first = true;
        return;
    }
    if (!timing.has_first) {
        return;
    }
    timing.has_first = false;
    push_period(timing, timing.first_start, timing.first_length, half, half.length, take);
}

// A half known to be a silence, `silence` long so far: the period it belongs
// to is a gap, taken now whichever way the half pairs, and the half that the
// next crossing ends (the same one) is skipped when it comes. The periods
// before and after it are those the whole half would have given.
template <typename Take>
inline void take_silence(Timing& timing, const HalfPeriod& silence, Take& take) {
    HalfPeriod half = silence;
    if (timing.absorb_next) {
        // It would have joined the pending half.
        half.length += timing.pending.length;
        half.high = timing.pending.high;
        timing.absorb_next = false;
    } else if (timing.has_pending) {
        take_half(timing, timing.pending, take);
    }
    timing.has_pending = false;
    const bool opens = half.high != timing.settings.low_first;
    if (!opens && timing.has_first) {
        push_period(timing, timing.first_start, timing.first_length, half, half.length, take);
    } else {
        const double start = timing.last_end < 0 ? half.end : timing.last_end;
        push_period(timing, start, half.length, half, 0, take);
    }
    timing.has_first = false;
    timing.last_end = half.end;
    timing.skip_next = true;
}

// Takes one half-period: the periods it completes go to `take`.
template <typename Take> inline void feed_half(Timing& timing, const HalfPeriod& half, Take& take) {
    if (half.mark != HalfMark::None) [[unlikely]] {
        if (half.mark == HalfMark::Silence) {
            take_silence(timing, half, take);
            return;
        }
        if (timing.skip_next) {
            timing.skip_next = false;
            timing.last_end = half.end;
            return;
        }
    }
    if (timing.absorb_next) [[unlikely]] {
        timing.pending.length += half.length;
        timing.pending.end = half.end;
        timing.absorb_next = false;
        return;
    }
    const float shortest = timing.settings.merge_fraction * timing.zero;
    if (timing.has_pending && half.length < shortest) [[unlikely]] {
        // A crossing pair inside one half-period: the short half and the
        // one after it (on the same side as the pending one) join it.
        timing.pending.length += half.length;
        timing.pending.end = half.end;
        timing.absorb_next = true;
        return;
    }
    if (timing.has_pending) {
        take_half(timing, timing.pending, take);
    }
    timing.pending = half;
    timing.has_pending = true;
}

} // namespace period_detail

template <typename Take>
[[gnu::always_inline]] inline void feed_halves(Timing& timing, const HalfPeriod* halves,
                                               std::size_t count, Take&& take) {
    period_detail::check_settled(timing);
    for (std::size_t i = 0; i < count;) {
        if (timing.has_pending && !timing.absorb_next) {
            // The common case, as feed_half takes it: each half that is no
            // mark and long enough shows the pending one whole, which is
            // taken straight from the list, without a copy.
            const HalfPeriod* pending = &timing.pending;
            for (; i < count; ++i) {
                const HalfPeriod& half = halves[i];
                if (half.mark != HalfMark::None ||
                    half.length < timing.settings.merge_fraction * timing.zero) {
                    break;
                }
                period_detail::take_half(timing, *pending, take);
                pending = &half;
            }
            if (pending != &timing.pending) {
                timing.pending = *pending;
            }
            if (i == count) {
                break;
            }
        }
        period_detail::feed_half(timing, halves[i], take);
        ++i;
    }
}

template <typename Take> void finish_halves(Timing& timing, Take&& take) {
    period_detail::check_settled(timing);
    if (timing.has_pending) {
        period_detail::take_half(timing, timing.pending, take);
        timing.has_pending = false;
    }
}

} // namespace rescue
