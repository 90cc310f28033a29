/*
 * Holds the parts of the period decoder that need no template: setting and averaging lengths,
 * classifying one period, and wrappers that collect the streaming core's periods in a vector. A
 * Timing carries the lengths and the unfinished halves from call to call, so it is started once,
 * fed in batches of any size, then finished.
 */
#include "rescue/periods.h"

#include <algorithm>
#include <cmath>

namespace rescue {

using namespace period_detail;

// Leaves timing.sync alone: the caller sets it. A sync of 60 gives a unit of 0.8, so a 0 bit of
// 23.2 and a 1 bit of 35.2.
void lengths_from_sync(Timing& timing, float sync, bool long_half_first) {
    const float unit = sync / NOMINAL_SYNC;
    timing.zero = NOMINAL_ZERO * unit;
    timing.one = NOMINAL_ONE * unit;
    const float parts[2] = {ZERO_FIRST_PART * unit, ONE_FIRST_PART * unit};
    for (int bit = 0; bit < 2; ++bit) {
        timing.halves[bit][long_half_first ? 0 : 1] = parts[bit];
        timing.halves[bit][long_half_first ? 1 : 0] = SECOND_PART * unit;
    }
    timing.long_half_first = long_half_first;
}

void start_timing(Timing& timing, const TimingSettings& settings) {
    timing = Timing{};
    timing.settings = settings;
}

BitLengths mean_bit_lengths(const Period* periods, std::size_t count, std::size_t stride) {
    double sums[2] = {0, 0};
    int counts[2] = {0, 0};
    // A stride of 0 would never end.
    for (std::size_t i = 0; i < count; i += stride) {
        if (is_bit(periods[i].kind)) {
            const int one = periods[i].kind == PeriodKind::One ? 1 : 0;
            sums[one] += periods[i].length;
            ++counts[one];
        }
    }
    BitLengths lengths;
    lengths.zero = counts[0] > 0 ? static_cast<float>(sums[0] / counts[0]) : 0;
    lengths.one = counts[1] > 0 ? static_cast<float>(sums[1] / counts[1]) : 0;
    return lengths;
}

// At nominal lengths the spread is 15: below 20 is Short, 24.5 to 33.5 a 0, 39.5 to 48.5 a 1, the
// rest up to 53 Doubtful, below 61.5 Long, up to 90 Sync, then Gap. take_period repeats the bit
// tests in its own form, so both must change together.
PeriodKind classify_period(const Timing& timing, float first, float second) {
    const float length = first + second;
    const float spread = timing.one - timing.zero;
    if (length < timing.zero - BIT_REACH * spread) {
        return PeriodKind::Short;
    }
    if (length <= timing.one + BIT_REACH * spread) {
        const auto agree = [&](int bit) {
            return std::fabs(first - timing.halves[bit][0]) <= SURE_HALF * spread &&
                   std::fabs(second - timing.halves[bit][1]) <= SURE_HALF * spread;
        };
        if (std::fabs(length - timing.zero) <= SURE_BIT * spread) {
            return agree(0) ? PeriodKind::Zero : PeriodKind::Doubtful;
        }
        if (std::fabs(length - timing.one) <= SURE_BIT * spread) {
            return agree(1) ? PeriodKind::One : PeriodKind::Doubtful;
        }
        return PeriodKind::Doubtful;
    }
    if (length < SYNC_LOW * timing.sync) {
        return PeriodKind::Long;
    }
    if (length <= SYNC_HIGH * timing.sync) {
        // At length 75 the longer half must reach 41.25: 60 and 15 pass, 40 and 35 are Long.
        return std::max(first, second) >= SYNC_LONG_HALF * length ? PeriodKind::Sync
                                                                  : PeriodKind::Long;
    }
    return PeriodKind::Gap;
}

void push_half_periods(Timing& timing, const HalfPeriod* halves, std::size_t count,
                       std::vector<Period>& out) {
    feed_halves(timing, halves, count, [&](const Period& period) { out.push_back(period); });
}

void finish_half_periods(Timing& timing, std::vector<Period>& out) {
    // The last half is held back in case a short one follows; without this call a final bit could
    // be lost.
    finish_halves(timing, [&](const Period& period) { out.push_back(period); });
}

} // namespace rescue
