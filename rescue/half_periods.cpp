#include "rescue/half_periods.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

// NO_SIMD builds what a processor without SSE2 gets, so that a test target
// checks the portable side on this machine too.
#if defined(__SSE2__) && !defined(NO_SIMD)
#define HALF_PERIODS_SSE2 1
#include <emmintrin.h>
#endif

namespace {

// A level window spans about three sync periods, so it always holds both
// sides of the tape signal.
constexpr double kWindowUnits = 192;
// The followed levels move half-way to each window's extremes: a click
// moves them for a window or two only, and a fading signal is followed
// within a few milliseconds.
constexpr float kLevelFollow = 0.5f;
// A centre crossing this long (tape units) before the threshold was passed
// belongs to a sag that stayed short of the threshold, not to the edge.
constexpr double kMaxEdgeUnits = 6;
// The smallest hysteresis, in least significant bits of the source: the
// last bit of an 8-bit recording flickers, and makes no crossing.
constexpr float kFloorLsb = 0.75f;
// ... and never below this fraction of full scale, for wider samples.
constexpr float kFloorFullScale = 0.001f;
constexpr float kFullScale = 32767.0f;
constexpr std::uint64_t kAllSamples = ~std::uint64_t{0};

// The range of each sample type, and a level in its own units.
template <typename Sample> struct SampleType;
template <> struct SampleType<std::uint8_t> {
    static constexpr int lowest = 0;
    static constexpr int highest = 255;
    static float own(float level) {
        return static_cast<float>(kEightBitCentre) + level / static_cast<float>(kEightBitStep);
    }
};
template <> struct SampleType<std::int16_t> {
    static constexpr int lowest = -32768;
    static constexpr int highest = 32767;
    static float own(float level) { return level; }
};

// The smallest whole number at or above `value`, clamped one past the
// type's range, where no sample reaches. (std::ceil is a library call on
// the processors this must run on.)
template <typename Sample> int ceiling(float value) {
    using Type = SampleType<Sample>;
    const float clamped = std::clamp(value, Type::lowest - 1.0f, Type::highest + 1.0f);
    const int whole = static_cast<int>(clamped);
    return whole + (clamped > static_cast<float>(whole) ? 1 : 0);
}

template <typename Sample> void set_limits(FrontEnd& front) {
    using Type = SampleType<Sample>;
    // Below: level < centre - threshold; above: level > centre + threshold;
    // upper side: level >= centre. Samples are whole numbers in their type,
    // and x > v is x >= floor(v) + 1, which is x >= ceiling(v) unless v is
    // whole: then it is x >= v + 1.
    const float lower = Type::own(front.centre - front.threshold);
    const float upper = Type::own(front.centre + front.threshold);
    const float centre = Type::own(front.centre);
    front.limits.lower = ceiling<Sample>(lower) - 1;
    const int upper_whole = ceiling<Sample>(upper);
    front.limits.upper = static_cast<float>(upper_whole) == upper ? upper_whole + 1 : upper_whole;
    front.limits.centre = ceiling<Sample>(centre);
    front.own_lower = lower;
    front.own_upper = upper;
    front.own_centre = centre;
    front.limits_stale = false;
}

template <typename Sample>
BlockMasks plain_masks(const Sample* samples, int count, const BlockThresholds& limits) {
    BlockMasks masks;
    masks.highest = samples[0];
    masks.lowest = samples[0];
    for (int i = 0; i < count; ++i) {
        const int x = samples[i];
        masks.highest = std::max(masks.highest, x);
        masks.lowest = std::min(masks.lowest, x);
        masks.below |= static_cast<std::uint64_t>(x <= limits.lower) << i;
        masks.above |= static_cast<std::uint64_t>(x >= limits.upper) << i;
        masks.upper |= static_cast<std::uint64_t>(x >= limits.centre) << i;
    }
    return masks;
}

#if defined(HALF_PERIODS_SSE2)

[[gnu::always_inline]] inline std::uint64_t gather_bytes(__m128i a, __m128i b, __m128i c,
                                                         __m128i d) {
    auto bits = [](__m128i v) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)) & 0xFFFFu);
    };
    return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
}

// Samples at most `level` (bytes compare unsigned through their minimum).
[[gnu::always_inline]] inline std::uint64_t at_most(const __m128i* v, int level) {
    if (level < 0) {
        return 0;
    }
    if (level >= 255) {
        return kAllSamples;
    }
    const __m128i l = _mm_set1_epi8(static_cast<char>(level));
    return gather_bytes(
        _mm_cmpeq_epi8(_mm_min_epu8(v[0], l), v[0]), _mm_cmpeq_epi8(_mm_min_epu8(v[1], l), v[1]),
        _mm_cmpeq_epi8(_mm_min_epu8(v[2], l), v[2]), _mm_cmpeq_epi8(_mm_min_epu8(v[3], l), v[3]));
}

// Samples at least `level`: all those that are not at most level - 1.
[[gnu::always_inline]] inline std::uint64_t at_least(const __m128i* v, int level) {
    return ~at_most(v, level - 1);
}

// Samples greater than `level`, for 16-bit levels: 64 of them in 8 vectors.
[[gnu::always_inline]] inline std::uint64_t greater16(const __m128i* v, int level) {
    const __m128i l = _mm_set1_epi16(static_cast<short>(level));
    return gather_bytes(_mm_packs_epi16(_mm_cmpgt_epi16(v[0], l), _mm_cmpgt_epi16(v[1], l)),
                        _mm_packs_epi16(_mm_cmpgt_epi16(v[2], l), _mm_cmpgt_epi16(v[3], l)),
                        _mm_packs_epi16(_mm_cmpgt_epi16(v[4], l), _mm_cmpgt_epi16(v[5], l)),
                        _mm_packs_epi16(_mm_cmpgt_epi16(v[6], l), _mm_cmpgt_epi16(v[7], l)));
}

[[gnu::always_inline]] inline std::uint64_t at_least16(const __m128i* v, int level) {
    if (level > SampleType<std::int16_t>::highest) {
        return 0;
    }
    if (level <= SampleType<std::int16_t>::lowest) {
        return kAllSamples;
    }
    return greater16(v, level - 1);
}

#endif

void update_levels(FrontEnd& front) {
    if (!front.levels_known) {
        front.high = front.window_max;
        front.low = front.window_min;
        front.levels_known = true;
    } else {
        front.high += (front.window_max - front.high) * kLevelFollow;
        front.low += (front.window_min - front.low) * kLevelFollow;
    }
    front.centre = (front.high + front.low) * 0.5f;
    front.threshold =
        std::max(front.settings.hysteresis * (front.high - front.low) * 0.5f, front.floor);
    front.limits_stale = true;
}

// Sample `i` of a block, in the samples' own units; before the block, from
// the previous block in the caller's buffer when it holds it, or from the
// copy the front end keeps.
template <typename Sample>
float own_at(const FrontEnd& front, const Sample* samples, const Sample* before, int i) {
    if (i >= 0) {
        return samples[i];
    }
    return before != nullptr ? before[kBlockSamples + i] : front.previous[kBlockSamples + i];
}

// Where the signal passed `level` between samples `i - 1` and `i`, as a
// position in the block.
template <typename Sample>
float passing(const FrontEnd& front, const Sample* samples, const Sample* before, int i,
              float level) {
    const float earlier = own_at(front, samples, before, i - 1);
    const float span = earlier - own_at(front, samples, before, i);
    const float fraction = span != 0 ? std::clamp((earlier - level) / span, 0.0f, 1.0f) : 1.0f;
    return static_cast<float>(i - 1) + fraction;
}

// The last sample before `j` on the side the signal left, this block or
// the one before, or none (-65).
int last_on_side(std::uint64_t side_now, std::uint64_t side_before, int j, bool have_before) {
    const std::uint64_t now = j == 0 ? 0 : side_now & (kAllSamples >> (kBlockSamples - j));
    if (now != 0) {
        return kBlockSamples - 1 - std::countl_zero(now);
    }
    if (have_before && side_before != 0) {
        return -1 - std::countl_zero(side_before);
    }
    return -kBlockSamples - 1;
}

// 1 / d for the differences between two 8-bit samples, so that finding
// where the signal crossed a level costs no division.
struct Reciprocals {
    float of[256] = {};
    constexpr Reciprocals() {
        for (int d = 1; d < 256; ++d) {
            of[d] = 1.0f / static_cast<float>(d);
        }
    }
};
constexpr Reciprocals kReciprocals;

float fraction_between(std::uint8_t earlier, std::uint8_t later, float level) {
    // The caller has earlier >= level > later, so the difference is 1 to 255.
    return (static_cast<float>(earlier) - level) * kReciprocals.of[earlier - later];
}

float fraction_between(std::int16_t earlier, std::int16_t later, float level) {
    return (static_cast<float>(earlier) - level) /
           static_cast<float>(static_cast<int>(earlier) - static_cast<int>(later));
}

// The time of the crossing when the centre crossing before it does not lie
// in the block: where the signal crossed the centre at the end of the
// previous block, or where it passed the threshold. Out of line: it is rare.
template <typename Sample>
[[gnu::noinline]] double slow_crossing_time(const FrontEnd& front, const Sample* samples,
                                            const Sample* before, const BlockMasks& masks, int j,
                                            bool down, double base, double last_crossing) {
    const std::uint64_t left_now = down ? masks.upper : ~masks.upper;
    const std::uint64_t left_before = down ? front.previous_upper : ~front.previous_upper;
    const int p = last_on_side(left_now, left_before, j, front.have_previous);
    if (p >= -kBlockSamples && j - (p + 1) <= front.max_edge) {
        const double time = base + passing(front, samples, before, p + 1, front.own_centre);
        if (time > last_crossing) {
            return time;
        }
    }
    if (j == 0 && !front.have_previous) {
        return base;
    }
    return base + passing(front, samples, before, j, down ? front.own_lower : front.own_upper);
}

template <typename Sample> BlockMasks masks_of(const Sample* samples, int count, FrontEnd& front) {
    if (front.limits_stale) {
        set_limits<Sample>(front);
    }
    return count == kBlockSamples ? fast_block_masks(samples, front.limits)
                                  : plain_block_masks(samples, count, front.limits);
}

template <typename Sample> void follow_extremes(const BlockMasks& masks, FrontEnd& front) {
    const float high = sample_level(static_cast<Sample>(masks.highest));
    const float low = sample_level(static_cast<Sample>(masks.lowest));
    if (front.window_fill == 0) {
        front.window_max = high;
        front.window_min = low;
    } else {
        front.window_max = std::max(front.window_max, high);
        front.window_min = std::min(front.window_min, low);
    }
    if (++front.window_fill == front.window_blocks) {
        update_levels(front);
        front.window_fill = 0;
    }
}

// Finds the crossings of one block. The edge is where the signal crossed
// the centre, unless that crossing is too long before the threshold was
// passed (a sag that turned back) or older than the last crossing accepted:
// then it is where the threshold was passed. The common case, both samples
// around the centre crossing in the block, is kept inline.
template <typename Sample>
void scan_block(FrontEnd& front, const Sample* samples, int count, const Sample* before,
                std::vector<HalfPeriod>& out) {
    const BlockMasks masks = masks_of(samples, count, front);
    const bool crossings_sought = front.levels_known;
    if (crossings_sought) {
        const std::uint64_t valid =
            count == kBlockSamples ? kAllSamples : (std::uint64_t{1} << count) - 1;
        const std::uint64_t below = masks.below & valid;
        const std::uint64_t above = masks.above & valid;
        const double base = static_cast<double>(front.position);
        const float centre = front.own_centre;
        const int max_edge = static_cast<int>(front.max_edge);
        const float units_per_sample = static_cast<float>(front.units_per_sample);
        int side = front.side;
        double last = front.last_crossing;
        std::uint64_t wanted = side > 0 ? below : side < 0 ? above : below | above;
        while (wanted != 0) {
            const int j = std::countr_zero(wanted);
            const bool down = side > 0 || (side == 0 && ((below >> j) & 1) != 0);
            const std::uint64_t left =
                (down ? masks.upper : ~masks.upper) & ((std::uint64_t{1} << j) - 1);
            double time = -1;
            if (left != 0) {
                const int p = kBlockSamples - 1 - std::countl_zero(left);
                if (j - (p + 1) <= max_edge) {
                    // Falling, from sample p; rising, back from sample p + 1.
                    time = down ? base + p + fraction_between(samples[p], samples[p + 1], centre)
                                : base + (p + 1) -
                                      fraction_between(samples[p + 1], samples[p], centre);
                }
            }
            if (time <= last) {
                time = slow_crossing_time(front, samples, before, masks, j, down, base, last);
            }
            if (side != 0 && last >= 0) {
                out.push_back({time, static_cast<float>(time - last) * units_per_sample, side > 0});
            }
            last = time;
            side = down ? -1 : 1;
            // Past sample j, the crossing back is the next one sought.
            wanted = (down ? above : below) & (kAllSamples << j << 1);
        }
        front.side = side;
        front.last_crossing = last;
    }
    follow_extremes<Sample>(masks, front);
    front.previous_upper = masks.upper;
    front.have_previous = crossings_sought;
    front.position += count;
}

template <typename Sample> void keep_previous(FrontEnd& front, const Sample* block) {
    for (int i = 0; i < kBlockSamples; ++i) {
        front.previous[i] = block[i];
    }
}

template <typename Sample>
void scan(FrontEnd& front, const Sample* samples, std::size_t count, Sample* waiting,
          std::vector<HalfPeriod>& out) {
    std::size_t i = 0;
    if (front.waiting > 0) {
        const std::size_t take =
            std::min(count, static_cast<std::size_t>(kBlockSamples - front.waiting));
        std::memcpy(waiting + front.waiting, samples, take * sizeof(Sample));
        front.waiting += static_cast<int>(take);
        i = take;
        if (front.waiting < kBlockSamples) {
            return;
        }
        scan_block(front, waiting, kBlockSamples, static_cast<const Sample*>(nullptr), out);
        keep_previous(front, waiting);
        front.waiting = 0;
    }
    const std::size_t first = i;
    for (; count - i >= kBlockSamples; i += kBlockSamples) {
        scan_block(front, samples + i, kBlockSamples,
                   i > first ? samples + i - kBlockSamples : nullptr, out);
    }
    if (i > first) {
        keep_previous(front, samples + i - kBlockSamples);
    }
    std::memcpy(waiting, samples + i, (count - i) * sizeof(Sample));
    front.waiting = static_cast<int>(count - i);
}

template <typename Sample> void preset(FrontEnd& front, const Sample* samples, std::size_t count) {
    if (count == 0) {
        return;
    }
    const auto [lowest, highest] = std::minmax_element(samples, samples + count);
    front.window_max = sample_level(*highest);
    front.window_min = sample_level(*lowest);
    front.levels_known = false;
    update_levels(front);
}

} // namespace

BlockMasks plain_block_masks(const std::uint8_t* samples, int count,
                             const BlockThresholds& limits) {
    return plain_masks(samples, count, limits);
}

BlockMasks plain_block_masks(const std::int16_t* samples, int count,
                             const BlockThresholds& limits) {
    return plain_masks(samples, count, limits);
}

#if defined(HALF_PERIODS_SSE2)

BlockMasks fast_block_masks(const std::uint8_t* samples, const BlockThresholds& limits) {
    __m128i v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * i));
    }
    BlockMasks masks;
    masks.below = at_most(v, limits.lower);
    masks.above = at_least(v, limits.upper);
    masks.upper = at_least(v, limits.centre);
    __m128i high = _mm_max_epu8(_mm_max_epu8(v[0], v[1]), _mm_max_epu8(v[2], v[3]));
    __m128i low = _mm_min_epu8(_mm_min_epu8(v[0], v[1]), _mm_min_epu8(v[2], v[3]));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 8));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 4));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 2));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 2));
    high = _mm_max_epu8(high, _mm_srli_si128(high, 1));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 1));
    masks.highest = _mm_cvtsi128_si32(high) & 0xFF;
    masks.lowest = _mm_cvtsi128_si32(low) & 0xFF;
    return masks;
}

BlockMasks fast_block_masks(const std::int16_t* samples, const BlockThresholds& limits) {
    __m128i v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * i));
    }
    BlockMasks masks;
    // At most `lower` is not at least lower + 1.
    masks.below = ~at_least16(v, limits.lower + 1);
    masks.above = at_least16(v, limits.upper);
    masks.upper = at_least16(v, limits.centre);
    __m128i high = v[0];
    __m128i low = v[0];
    for (int i = 1; i < 8; ++i) {
        high = _mm_max_epi16(high, v[i]);
        low = _mm_min_epi16(low, v[i]);
    }
    high = _mm_max_epi16(high, _mm_srli_si128(high, 8));
    low = _mm_min_epi16(low, _mm_srli_si128(low, 8));
    high = _mm_max_epi16(high, _mm_srli_si128(high, 4));
    low = _mm_min_epi16(low, _mm_srli_si128(low, 4));
    high = _mm_max_epi16(high, _mm_srli_si128(high, 2));
    low = _mm_min_epi16(low, _mm_srli_si128(low, 2));
    masks.highest = static_cast<std::int16_t>(_mm_extract_epi16(high, 0));
    masks.lowest = static_cast<std::int16_t>(_mm_extract_epi16(low, 0));
    return masks;
}

#else

BlockMasks fast_block_masks(const std::uint8_t* samples, const BlockThresholds& limits) {
    return plain_masks(samples, kBlockSamples, limits);
}

BlockMasks fast_block_masks(const std::int16_t* samples, const BlockThresholds& limits) {
    return plain_masks(samples, kBlockSamples, limits);
}

#endif

void start_front_end(FrontEnd& front, std::uint32_t sample_rate, int sample_bits,
                     const FrontEndSettings& settings, std::int64_t position) {
    front = FrontEnd{};
    front.settings = settings;
    const double rate = sample_rate == 0 ? kTapeUnitsPerSecond : sample_rate;
    front.units_per_sample = kTapeUnitsPerSecond / rate;
    const double window_samples = kWindowUnits / front.units_per_sample;
    front.window_blocks =
        std::max(1, static_cast<int>(std::lround(window_samples / kBlockSamples)));
    front.max_edge = kMaxEdgeUnits / front.units_per_sample;
    const int bits = std::clamp(sample_bits, 1, 16);
    const float lsb = kFullScale / static_cast<float>(1 << (bits - 1));
    front.floor = std::max(kFloorLsb * lsb, kFloorFullScale * kFullScale);
    front.position = position;
}

void preset_levels(FrontEnd& front, const std::uint8_t* samples, std::size_t count) {
    preset(front, samples, count);
}

void preset_levels(FrontEnd& front, const std::int16_t* samples, std::size_t count) {
    preset(front, samples, count);
}

void scan_samples(FrontEnd& front, const std::uint8_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out) {
    scan(front, samples, count, front.waiting8, out);
}

void scan_samples(FrontEnd& front, const std::int16_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out) {
    scan(front, samples, count, front.waiting16, out);
}

void flush_front_end(FrontEnd& front, bool eight_bit, std::vector<HalfPeriod>& out) {
    if (front.waiting == 0) {
        return;
    }
    if (eight_bit) {
        scan_block(front, front.waiting8, front.waiting, static_cast<const std::uint8_t*>(nullptr),
                   out);
    } else {
        scan_block(front, front.waiting16, front.waiting, static_cast<const std::int16_t*>(nullptr),
                   out);
    }
    front.waiting = 0;
}
