#include "rescue/periods.h"

#include <algorithm>
#include <cmath>

namespace {

// A period within this fraction of the distance between the two bit
// lengths from one of them is that bit; farther, it is doubtful.
constexpr float kSureBit = 0.3f;
// ... and farther than this it is no bit at all.
constexpr float kBitReach = 0.6f;
// The range of a sync period around the sync length followed.
constexpr float kSyncLow = 0.82f;
constexpr float kSyncHigh = 1.2f;
// A sync period is one long half and one short (60 and 15 tape units): its
// longer half is at least this share of it. Noise that happens to give a
// period of that length rarely has that shape.
constexpr float kSyncLongHalf = 0.6f;
// How fast the followed lengths move towards each period of their kind.
constexpr float kBitFollow = 1.0f / 16;
constexpr float kSyncFollow = 1.0f / 8;
// The sync length is followed only from two sync periods in a row that agree
// this closely, and stays within this range of its nominal length: a tape
// 20 % fast or 25 % slow still decodes, and noise in a silence, whose
// periods come at random, can never drag it away.
constexpr float kSyncAgreement = 0.06f;
constexpr float kSlowestSync = 1.25f;
constexpr float kFastestSync = 0.8f;
// At each sync, bit lengths that have drifted this far from what the sync
// length makes them start again from there.
constexpr float kBitDrift = 0.05f;
// A long noisy stretch without a sync could bring the two bit lengths
// together; the 1 bit stays at least this much longer than the 0 bit (it is
// 44 / 29 = 1.52 times as long on tape), so no period is ever sure of both.
constexpr float kLeastOneToZero = 1.25f;

void follow_sync(Timing& timing, float length) {
    const float previous = timing.previous_sync;
    timing.previous_sync = length;
    if (previous == 0 || std::fabs(length - previous) > kSyncAgreement * previous) {
        return;
    }
    timing.sync += (length - timing.sync) * kSyncFollow;
    timing.sync = std::clamp(timing.sync, kFastestSync * kNominalSync, kSlowestSync * kNominalSync);
    const float zero = timing.sync * (kNominalZero / kNominalSync);
    const float one = timing.sync * (kNominalOne / kNominalSync);
    if (std::fabs(timing.zero - zero) > kBitDrift * zero ||
        std::fabs(timing.one - one) > kBitDrift * one) {
        timing.zero = zero;
        timing.one = one;
    }
}

void follow(Timing& timing, PeriodKind kind, float length) {
    if (kind == PeriodKind::Sync) {
        follow_sync(timing, length);
        return;
    }
    timing.previous_sync = 0;
    if (kind == PeriodKind::Zero) {
        timing.zero += (length - timing.zero) * kBitFollow;
    } else if (kind == PeriodKind::One) {
        timing.one += (length - timing.one) * kBitFollow;
    }
}

// Classifies a period and follows the lengths. A bit, the common case,
// takes no branch on its value: the bits of a tape come at random.
PeriodKind take_period(Timing& timing, float first, float second) {
    const float length = first + second;
    const float spread = timing.one - timing.zero;
    if (length >= timing.zero - kBitReach * spread && length <= timing.one + kBitReach * spread) {
        const float sure = kSureBit * spread;
        const bool zero = std::fabs(length - timing.zero) <= sure;
        const bool one = std::fabs(length - timing.one) <= sure;
        timing.zero += static_cast<float>(zero) * (length - timing.zero) * kBitFollow;
        timing.one += static_cast<float>(one) * (length - timing.one) * kBitFollow;
        timing.one = std::max(timing.one, kLeastOneToZero * timing.zero);
        timing.previous_sync = 0;
        // Zero, One and Doubtful are 0, 1 and 2; a period cannot be sure of both.
        return static_cast<PeriodKind>(2 - 2 * static_cast<int>(zero) - static_cast<int>(one));
    }
    const PeriodKind kind = classify_period(timing, first, second);
    follow(timing, kind, length);
    return kind;
}

void take_half(Timing& timing, const HalfPeriod& half, std::vector<Period>& out) {
    const double start = timing.last_end < 0 ? half.end : timing.last_end;
    timing.last_end = half.end;
    const bool opens = half.high != timing.settings.low_first;
    if (opens) {
        timing.first = half;
        timing.first_start = start;
        timing.has_first = true;
        return;
    }
    if (!timing.has_first) {
        return;
    }
    timing.has_first = false;
    Period period;
    period.start = timing.first_start;
    period.end = half.end;
    period.first = timing.first.length;
    period.second = half.length;
    period.length = period.first + period.second;
    period.leans_one = period.length > (timing.zero + timing.one) * 0.5f;
    period.kind = take_period(timing, period.first, period.second);
    out.push_back(period);
}

} // namespace

void start_timing(Timing& timing, const TimingSettings& settings) {
    timing = Timing{};
    timing.settings = settings;
}

BitLengths mean_bit_lengths(const Period* periods, std::size_t count, std::size_t stride) {
    double sums[2] = {0, 0};
    int counts[2] = {0, 0};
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

PeriodKind classify_period(const Timing& timing, float first, float second) {
    const float length = first + second;
    const float spread = timing.one - timing.zero;
    if (length < timing.zero - kBitReach * spread) {
        return PeriodKind::Short;
    }
    if (length <= timing.one + kBitReach * spread) {
        if (std::fabs(length - timing.zero) <= kSureBit * spread) {
            return PeriodKind::Zero;
        }
        if (std::fabs(length - timing.one) <= kSureBit * spread) {
            return PeriodKind::One;
        }
        return PeriodKind::Doubtful;
    }
    if (length < kSyncLow * timing.sync) {
        return PeriodKind::Long;
    }
    if (length <= kSyncHigh * timing.sync) {
        return std::max(first, second) >= kSyncLongHalf * length ? PeriodKind::Sync
                                                                 : PeriodKind::Long;
    }
    return PeriodKind::Gap;
}

void push_half_periods(Timing& timing, const HalfPeriod* halves, std::size_t count,
                       std::vector<Period>& out) {
    for (std::size_t i = 0; i < count; ++i) {
        const HalfPeriod& half = halves[i];
        if (timing.absorb_next) {
            timing.pending.length += half.length;
            timing.pending.end = half.end;
            timing.absorb_next = false;
            continue;
        }
        const float shortest = timing.settings.merge_fraction * timing.zero;
        if (timing.has_pending && half.length < shortest) {
            // A crossing pair inside one half-period: the short half and the
            // one after it (on the same side as the pending one) join it.
            timing.pending.length += half.length;
            timing.pending.end = half.end;
            timing.absorb_next = true;
            continue;
        }
        if (timing.has_pending) {
            take_half(timing, timing.pending, out);
        }
        timing.pending = half;
        timing.has_pending = true;
    }
}

void finish_half_periods(Timing& timing, std::vector<Period>& out) {
    if (timing.has_pending) {
        take_half(timing, timing.pending, out);
        timing.has_pending = false;
    }
}
