#include "decoder/crossings.h"

#include "common/bit_places.h"
#include "common/cpu_features.h"

// NO_SIMD builds what a processor without SSE2 gets, so that a test target
// checks the portable side on this machine too.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(NO_SIMD)
#define CROSSINGS_X86 1
#include <immintrin.h>
#endif

namespace decoder {

using common::cpu_has_avx2;
using common::cpu_has_avx512;
using common::write_bit_places;

namespace {

constexpr std::size_t BLOCK = 64; // frames examined at once, one bit each
constexpr std::int64_t BYTE_MAX = 255;

struct SideMasks {
    std::uint64_t below = 0; // bit i: byte i is strongly below
    std::uint64_t above = 0; // bit i: byte i is strongly above
};

SideMasks side_masks_portable(const std::uint8_t* data, std::size_t size,
                              const StrongLevels& levels) {
    SideMasks masks;
    for (std::size_t i = 0; i < size; ++i) {
        masks.below |= static_cast<std::uint64_t>(data[i] <= levels.low_max) << i;
        masks.above |= static_cast<std::uint64_t>(data[i] >= levels.high_min) << i;
    }
    return masks;
}

// The side latch over one block: adding the set bits to the not-reset bits
// carries the side from each byte to the next, so one addition gives the
// side before every byte, and the crossings are the bytes after which it
// differs. The side after the block is that of its last strong byte, or the
// side before it when it has none; since the masks never share a bit, the
// greater one holds the last strong byte. Worked out that way it does not
// wait for the addition, so the next block need not wait either.
[[gnu::always_inline]] inline std::uint64_t block_crossings(SideMasks masks, bool& upper) {
    const std::uint64_t not_below = ~masks.below;
    const std::uint64_t carry = upper ? 1 : 0;
    const std::uint64_t side_before = (masks.above + not_below + carry) ^ masks.above ^ not_below;
    const std::uint64_t side_after = (side_before | masks.above) & not_below;
    const unsigned last_above = masks.above > masks.below;
    const unsigned none = masks.above == masks.below;
    upper = (last_above | (none & static_cast<unsigned>(upper))) != 0;
    return side_after ^ side_before;
}

// A block of tape signal holds 2 to 5 crossings: that many places are
// written without a test, and a loop takes the rare others. AVX-512 writes
// up to 32 places at once.
constexpr int UNCONDITIONAL_WRITES = 6;
static_assert(UNCONDITIONAL_WRITES <= static_cast<int>(CROSSING_SLACK) && CROSSING_SLACK >= 32);

// The bytes after the last whole block, and every byte when the levels lie
// outside 0-255 (every byte on one side: the vector comparisons need byte
// bounds).
template <bool HAS_POPCOUNT>
std::size_t find_crossings_from(const std::uint8_t* data, std::size_t start, std::size_t size,
                                const StrongLevels& levels, bool& upper, std::uint16_t* frames,
                                std::size_t count) {
    for (std::size_t i = start; i < size; i += BLOCK) {
        const std::size_t part = size - i < BLOCK ? size - i : BLOCK;
        const SideMasks masks = side_masks_portable(data + i, part, levels);
        count += write_bit_places<UNCONDITIONAL_WRITES, HAS_POPCOUNT>(
            block_crossings(masks, upper), static_cast<std::uint32_t>(i) + 1, frames + count);
    }
    return count;
}

#if defined(CROSSINGS_X86)

bool levels_fit_in_bytes(const StrongLevels& levels) {
    return levels.low_max >= 0 && levels.low_max <= BYTE_MAX && levels.high_min >= 0 &&
           levels.high_min <= BYTE_MAX;
}

// Unsigned byte comparisons from what SSE2 has: v <= m exactly when
// min(v, m) == v, and v >= m when max(v, m) == v.
[[gnu::always_inline]] inline SideMasks side_masks_sse2(const std::uint8_t* data, __m128i low_max,
                                                        __m128i high_min) {
    SideMasks masks;
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
        const auto below = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, low_max), v)));
        const auto above = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, high_min), v)));
        masks.below |= static_cast<std::uint64_t>(below) << (16 * part);
        masks.above |= static_cast<std::uint64_t>(above) << (16 * part);
    }
    return masks;
}

[[gnu::target("avx2"), gnu::always_inline]] inline SideMasks
side_masks_avx2(const std::uint8_t* data, __m256i low_max, __m256i high_min) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32));
    const auto below_low = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(low, low_max), low)));
    const auto below_high = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(high, low_max), high)));
    const auto above_low = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(low, high_min), low)));
    const auto above_high = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(high, high_min), high)));
    return {below_low | static_cast<std::uint64_t>(below_high) << 32,
            above_low | static_cast<std::uint64_t>(above_high) << 32};
}

// AVX-512 compares the 64 bytes of a block at once, straight into masks.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline SideMasks
side_masks_avx512(const std::uint8_t* data, __m512i low_max, __m512i high_min) {
    const __m512i bytes = _mm512_loadu_si512(data);
    return {_mm512_cmple_epu8_mask(bytes, low_max), _mm512_cmpge_epu8_mask(bytes, high_min)};
}

#endif

} // namespace

StrongLevels strong_levels(int zero_level, int noise_amplitude) {
    const std::int64_t half =
        noise_amplitude > 0 ? (static_cast<std::int64_t>(noise_amplitude) + 1) / 2 : 0;
    return {zero_level - (half > 1 ? half : 1), zero_level + half};
}

std::size_t find_crossings_portable(const std::uint8_t* data, std::size_t size,
                                    const StrongLevels& levels, bool& upper,
                                    std::uint16_t* frames) {
    return find_crossings_from<false>(data, 0, size, levels, upper, frames, 0);
}

#if defined(CROSSINGS_X86)

std::size_t find_crossings_sse2(const std::uint8_t* data, std::size_t size,
                                const StrongLevels& levels, bool& upper, std::uint16_t* frames) {
    if (!levels_fit_in_bytes(levels)) {
        return find_crossings_portable(data, size, levels, upper, frames);
    }
    const __m128i low_max = _mm_set1_epi8(static_cast<char>(levels.low_max));
    const __m128i high_min = _mm_set1_epi8(static_cast<char>(levels.high_min));
    std::size_t count = 0;
    std::size_t i = 0;
    bool side = upper; // in a register, not written back per block
    for (; i + BLOCK <= size; i += BLOCK) {
        const SideMasks masks = side_masks_sse2(data + i, low_max, high_min);
        count += write_bit_places<UNCONDITIONAL_WRITES, false>(
            block_crossings(masks, side), static_cast<std::uint32_t>(i) + 1, frames + count);
    }
    upper = side;
    return find_crossings_from<false>(data, i, size, levels, upper, frames, count);
}

[[gnu::target("avx2,bmi,bmi2,popcnt")]] std::size_t
find_crossings_avx2(const std::uint8_t* data, std::size_t size, const StrongLevels& levels,
                    bool& upper, std::uint16_t* frames) {
    if (!levels_fit_in_bytes(levels)) {
        return find_crossings_portable(data, size, levels, upper, frames);
    }
    const __m256i low_max = _mm256_set1_epi8(static_cast<char>(levels.low_max));
    const __m256i high_min = _mm256_set1_epi8(static_cast<char>(levels.high_min));
    std::size_t count = 0;
    std::size_t i = 0;
    bool side = upper; // in a register, not written back per block
    for (; i + BLOCK <= size; i += BLOCK) {
        const SideMasks masks = side_masks_avx2(data + i, low_max, high_min);
        count += write_bit_places<UNCONDITIONAL_WRITES, true>(
            block_crossings(masks, side), static_cast<std::uint32_t>(i) + 1, frames + count);
    }
    upper = side;
    return find_crossings_from<true>(data, i, size, levels, upper, frames, count);
}

// The places 1 to 64 of a block's bytes, one byte each.
alignas(64) constexpr std::uint8_t BYTE_PLACES[BLOCK] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};

// The AVX-512 finder runs the latch as one long addition across the blocks:
// the side after byte i is the carry out of bit i of above + not_below +
// side, since a strongly above byte is never strongly below (a full adder's
// carry is then above | (side & not_below), the latch itself). So each block
// waits only for the carry flag of the one before, and the side after the
// block is that carry. The crossings' places are then picked out as bytes,
// all 64 at once, and widened to 16 bits on their way out.
// GCC 12's headers take the low or high half of a vector from an undefined
// one, which its own flow analysis then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
[[gnu::target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt")]] std::size_t
find_crossings_avx512(const std::uint8_t* data, std::size_t size, const StrongLevels& levels,
                      bool& upper, std::uint16_t* frames) {
    if (!levels_fit_in_bytes(levels)) {
        return find_crossings_portable(data, size, levels, upper, frames);
    }
    constexpr std::size_t HALF = BLOCK / 2;
    const __m512i low_max = _mm512_set1_epi8(static_cast<char>(levels.low_max));
    const __m512i high_min = _mm512_set1_epi8(static_cast<char>(levels.high_min));
    const __m512i byte_places = _mm512_load_si512(BYTE_PLACES);
    const __m512i step = _mm512_set1_epi16(static_cast<short>(BLOCK));
    __m512i block_start = _mm512_setzero_si512(); // the block's offset, in every 16-bit lane
    std::size_t count = 0;
    std::size_t i = 0;
    unsigned char side = upper ? 1 : 0; // the carry, in a register
    for (; i + BLOCK <= size; i += BLOCK) {
        const __m512i bytes = _mm512_loadu_si512(data + i);
        const unsigned long long above = _mm512_cmpge_epu8_mask(bytes, high_min);
        const unsigned long long not_below = ~_mm512_cmple_epu8_mask(bytes, low_max);
        unsigned long long sum = 0;
        side = _addcarry_u64(side, above, not_below, &sum);
        const std::uint64_t side_before = sum ^ above ^ not_below;
        const std::uint64_t side_after = (side_before >> 1) | (std::uint64_t{side} << 63);
        const std::uint64_t crossings = side_after ^ side_before;
        // Each store writes 32 places, those past the block's crossings into
        // the slack; a block of more than 32 crossings (noise) takes two.
        const __m512i places = _mm512_maskz_compress_epi8(crossings, byte_places);
        _mm512_storeu_si512(
            frames + count,
            _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(places)), block_start));
        const auto found = static_cast<std::size_t>(_mm_popcnt_u64(crossings));
        if (found > HALF) [[unlikely]] {
            _mm512_storeu_si512(
                frames + count + HALF,
                _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(places, 1)),
                                 block_start));
        }
        count += found;
        block_start = _mm512_add_epi16(block_start, step);
    }
    upper = side != 0;
    return find_crossings_from<true>(data, i, size, levels, upper, frames, count);
}
#pragma GCC diagnostic pop

std::size_t find_crossings(const std::uint8_t* data, std::size_t size, const StrongLevels& levels,
                           bool& upper, std::uint16_t* frames) {
    static const auto finder = cpu_has_avx512() ? find_crossings_avx512
                               : cpu_has_avx2() ? find_crossings_avx2
                                                : find_crossings_sse2;
    return finder(data, size, levels, upper, frames);
}

#else

std::size_t find_crossings_sse2(const std::uint8_t* data, std::size_t size,
                                const StrongLevels& levels, bool& upper, std::uint16_t* frames) {
    return find_crossings_portable(data, size, levels, upper, frames);
}

std::size_t find_crossings_avx2(const std::uint8_t* data, std::size_t size,
                                const StrongLevels& levels, bool& upper, std::uint16_t* frames) {
    return find_crossings_portable(data, size, levels, upper, frames);
}

std::size_t find_crossings_avx512(const std::uint8_t* data, std::size_t size,
                                  const StrongLevels& levels, bool& upper, std::uint16_t* frames) {
    return find_crossings_portable(data, size, levels, upper, frames);
}

std::size_t find_crossings(const std::uint8_t* data, std::size_t size, const StrongLevels& levels,
                           bool& upper, std::uint16_t* frames) {
    return find_crossings_portable(data, size, levels, upper, frames);
}

#endif

} // namespace decoder
