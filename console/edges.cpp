#include "console/edges.h"

#include "common/bit_places.h"
#include "common/cpu_features.h"

// NO_SIMD builds what a processor without SSE2 gets, so that a test target
// checks the portable side on this machine too.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(NO_SIMD)
#define EDGES_X86 1
#include <immintrin.h>
#endif

namespace console {

using common::cpu_has_avx2;
using common::write_bit_places;

namespace {

constexpr std::size_t BLOCK = 64; // frames examined at once, one bit each

// A rising edge arrives at 128 or above, a falling one at 128 or below; 128
// is on the arrival side for both, which is why the first frame of a
// measurement, whose previous sample counts as 128, can never end it.
bool on_arrival_side(int level, int sens) {
    return sens > 0 ? level >= EDGE_LEVEL : level <= EDGE_LEVEL;
}

std::uint64_t arrival_bits_portable(const std::uint8_t* levels, std::size_t count, int sens) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bits |= static_cast<std::uint64_t>(on_arrival_side(levels[i], sens)) << i;
    }
    return bits;
}

// A block of tape signal holds one or two edges of a kind, three at most
// for its shortest periods: that many places are written without a test.
constexpr int UNCONDITIONAL_WRITES = 3;
static_assert(UNCONDITIONAL_WRITES <= static_cast<int>(EDGE_SLACK));

// The edges of one block of arrival bits, written as places from `base`;
// updates `arrival` to the block's last frame. The writes past the last edge
// land in the caller's slack.
template <bool HAS_POPCOUNT>
[[gnu::always_inline]] inline std::uint32_t block_edges(std::uint64_t bits, std::size_t frames,
                                                        std::uint64_t& arrival, std::uint32_t base,
                                                        std::uint32_t* out) {
    const std::uint64_t edges = bits & ~((bits << 1) | arrival);
    arrival = (bits >> (frames - 1)) & 1;
    return write_bit_places<UNCONDITIONAL_WRITES, HAS_POPCOUNT>(edges, base, out);
}

template <bool HAS_POPCOUNT>
std::size_t find_edges_from(const std::uint8_t* levels, std::size_t start, std::size_t count,
                            int sens, std::uint64_t& arrival, std::uint32_t* places,
                            std::size_t found) {
    for (std::size_t i = start; i < count; i += BLOCK) {
        const std::size_t frames = count - i < BLOCK ? count - i : BLOCK;
        found += block_edges<HAS_POPCOUNT>(arrival_bits_portable(levels + i, frames, sens), frames,
                                           arrival, static_cast<std::uint32_t>(i), places + found);
    }
    return found;
}

#if defined(EDGES_X86)

// Bit 7 of a level tells 128 or above; after a saturating minus one it
// tells 129 or above, whose complement is 128 or below.
[[gnu::always_inline]] inline std::uint64_t arrival_bits_sse2(const std::uint8_t* levels,
                                                              int sens) {
    const __m128i one = _mm_set1_epi8(1);
    std::uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 16 * part));
        const auto top =
            static_cast<std::uint32_t>(_mm_movemask_epi8(sens > 0 ? v : _mm_subs_epu8(v, one)));
        bits |= static_cast<std::uint64_t>(top) << (16 * part);
    }
    return sens > 0 ? bits : ~bits;
}

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t
arrival_bits_avx2(const std::uint8_t* levels, int sens) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + 32));
    const auto low_bits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(sens > 0 ? low : _mm256_subs_epu8(low, one)));
    const auto high_bits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(sens > 0 ? high : _mm256_subs_epu8(high, one)));
    const std::uint64_t bits = low_bits | static_cast<std::uint64_t>(high_bits) << 32;
    return sens > 0 ? bits : ~bits;
}

#endif

} // namespace

std::size_t find_edges_portable(const std::uint8_t* levels, std::size_t count, int sens,
                                std::uint64_t& arrival, std::uint32_t* places) {
    return find_edges_from<false>(levels, 0, count, sens, arrival, places, 0);
}

#if defined(EDGES_X86)

std::size_t find_edges_sse2(const std::uint8_t* levels, std::size_t count, int sens,
                            std::uint64_t& arrival, std::uint32_t* places) {
    std::size_t found = 0;
    std::size_t i = 0;
    std::uint64_t last = arrival; // in a register, not written back per block
    for (; i + BLOCK <= count; i += BLOCK) {
        found += block_edges<false>(arrival_bits_sse2(levels + i, sens), BLOCK, last,
                                    static_cast<std::uint32_t>(i), places + found);
    }
    arrival = last;
    return find_edges_from<false>(levels, i, count, sens, arrival, places, found);
}

[[gnu::target("avx2,bmi,bmi2,popcnt")]] std::size_t find_edges_avx2(const std::uint8_t* levels,
                                                                    std::size_t count, int sens,
                                                                    std::uint64_t& arrival,
                                                                    std::uint32_t* places) {
    std::size_t found = 0;
    std::size_t i = 0;
    std::uint64_t last = arrival;
    for (; i + BLOCK <= count; i += BLOCK) {
        found += block_edges<true>(arrival_bits_avx2(levels + i, sens), BLOCK, last,
                                   static_cast<std::uint32_t>(i), places + found);
    }
    arrival = last;
    return find_edges_from<true>(levels, i, count, sens, arrival, places, found);
}

std::size_t find_edges(const std::uint8_t* levels, std::size_t count, int sens,
                       std::uint64_t& arrival, std::uint32_t* places) {
    static const auto finder = cpu_has_avx2() ? find_edges_avx2 : find_edges_sse2;
    return finder(levels, count, sens, arrival, places);
}

#else

std::size_t find_edges_sse2(const std::uint8_t* levels, std::size_t count, int sens,
                            std::uint64_t& arrival, std::uint32_t* places) {
    return find_edges_portable(levels, count, sens, arrival, places);
}

std::size_t find_edges_avx2(const std::uint8_t* levels, std::size_t count, int sens,
                            std::uint64_t& arrival, std::uint32_t* places) {
    return find_edges_portable(levels, count, sens, arrival, places);
}

std::size_t find_edges(const std::uint8_t* levels, std::size_t count, int sens,
                       std::uint64_t& arrival, std::uint32_t* places) {
    return find_edges_portable(levels, count, sens, arrival, places);
}

#endif

} // namespace console
