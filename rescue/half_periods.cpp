/*
 * Turns recorded samples into half-periods through plain functions, one overload for each sample
 * type, over the shared templates that do the scanning. A FrontEnd carries the state from call to
 * call: start_front_end resets it, preset_levels may then seed it, the scan functions advance it
 * chunk by chunk, and flush_front_end ends the recording with the samples still waiting. The block
 * mask functions stand apart from that state and expose the plain and the fast comparison, the
 * fast one with a vector or a portable body chosen at build time.
 */
#include "rescue/half_periods.h"

#include "rescue/front_end_scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace rescue {

using namespace front_end_scan;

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
    return masks8(samples, limits);
}

BlockMasks fast_block_masks(const std::int16_t* samples, const BlockThresholds& limits) {
    // Eight vectors of eight samples make one block, so 64 samples must be readable; the loads
    // accept any alignment.
    __m128i v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * i));
    }
    BlockMasks masks;
    // At most `lower` is not at least lower + 1.
    masks.below = ~at_least16(v, limits.lower + 1);
    masks.above = at_least16(v, limits.upper);
    masks.upper = at_least16(v, limits.centre);
    // Starting from real samples, not from 0, keeps the highest right in a block that is negative
    // throughout.
    __m128i high = v[0];
    __m128i low = v[0];
    for (int i = 1; i < 8; ++i) {
        high = _mm_max_epi16(high, v[i]);
        low = _mm_min_epi16(low, v[i]);
    }
    // Folds eight lanes to four, two and one by shifts of 8, 4 and 2 bytes. The zeros shifted in
    // stay in the upper lanes and never reach lane 0, the one read below.
    high = _mm_max_epi16(high, _mm_srli_si128(high, 8));
    low = _mm_min_epi16(low, _mm_srli_si128(low, 8));
    high = _mm_max_epi16(high, _mm_srli_si128(high, 4));
    low = _mm_min_epi16(low, _mm_srli_si128(low, 4));
    high = _mm_max_epi16(high, _mm_srli_si128(high, 2));
    low = _mm_min_epi16(low, _mm_srli_si128(low, 2));
    // The extraction zero-extends, so the cast brings the sign back: 0xFFFF becomes -1, not 65535.
    masks.highest = static_cast<std::int16_t>(_mm_extract_epi16(high, 0));
    masks.lowest = static_cast<std::int16_t>(_mm_extract_epi16(low, 0));
    return masks;
}

#else

// Runs the same loop as plain_block_masks, with the count fixed at a whole block.
BlockMasks fast_block_masks(const std::uint8_t* samples, const BlockThresholds& limits) {
    return plain_masks(samples, BLOCK_SAMPLES, limits);
}

BlockMasks fast_block_masks(const std::int16_t* samples, const BlockThresholds& limits) {
    return plain_masks(samples, BLOCK_SAMPLES, limits);
}

#endif

void start_front_end(FrontEnd& front, std::uint32_t sample_rate, int sample_bits,
                     const FrontEndSettings& settings, std::int64_t position) {
    // Wipes whatever an earlier recording left, so the settings must be stored after it.
    front = FrontEnd{};
    front.settings = settings;
    // A rate of 0 counts as 44,100 Hz, which avoids a division by zero. At 22,050 Hz a sample is 2
    // units and the silence 11,025 samples.
    const double rate = sample_rate == 0 ? TAPE_UNITS_PER_SECOND : sample_rate;
    front.units_per_sample = TAPE_UNITS_PER_SECOND / rate;
    front.window_blocks = 1;
    front.max_edge = MAX_EDGE_UNITS / front.units_per_sample;
    front.silence = SILENCE_SECONDS * rate;
    // Keeps the shift below between 0 and 15; 8 bits give a step of FULL_SCALE / 128.
    const int bits = std::clamp(sample_bits, 1, 16);
    const float lsb = FULL_SCALE / static_cast<float>(1 << (bits - 1));
    front.floor = std::max(FLOOR_LSB * lsb, FLOOR_FULL_SCALE * FULL_SCALE);
    front.position = position;
}

// Call it after start_front_end, which would erase the levels set here.
void preset_levels(FrontEnd& front, const std::uint8_t* samples, std::size_t count) {
    preset(front, samples, count);
}

void preset_levels(FrontEnd& front, const std::int16_t* samples, std::size_t count) {
    preset(front, samples, count);
}

void scan_samples(FrontEnd& front, const std::uint8_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out) {
    ListOut list{out};
    scan(front, samples, count, front.waiting8, list);
}

void scan_samples(FrontEnd& front, const std::int16_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out) {
    ListOut list{out};
    scan(front, samples, count, front.waiting16, list);
}

// No room size is passed, so nothing here can check it: 64 samples need room for (1 + 2) * 65 =
// 195 half-periods.
std::size_t scan_samples_into(FrontEnd& front, const std::uint8_t* samples, std::size_t count,
                              HalfPeriod* halves) {
    HalfPeriodsInto out{halves};
    scan(front, samples, count, front.waiting8, out);
    return out.used;
}

std::size_t scan_samples_into(FrontEnd& front, const std::int16_t* samples, std::size_t count,
                              HalfPeriod* halves) {
    HalfPeriodsInto out{halves};
    scan(front, samples, count, front.waiting16, out);
    return out.used;
}

// The state does not record the sample type, so `eight_bit` must name the buffer that the scans
// filled.
void flush_front_end(FrontEnd& front, bool eight_bit, std::vector<HalfPeriod>& out) {
    if (front.waiting == 0) {
        return;
    }
    ListOut list{out};
    if (eight_bit) {
        scan_block(front, front.waiting8, front.waiting, static_cast<const std::uint8_t*>(nullptr),
                   list);
    } else {
        scan_block(front, front.waiting16, front.waiting, static_cast<const std::int16_t*>(nullptr),
                   list);
    }
    // A second flush then adds nothing.
    front.waiting = 0;
}

} // namespace rescue
