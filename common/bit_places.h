#pragma once

#include <bit>
#include <cstdint>

namespace common {

// The scanners of both programs find what they look for 64 frames at a time
// as the set bits of a mask; these turn such a mask into places.

// Counts the set bits without a library call where the processor has no
// instruction for it (the x86-64 baseline).
constexpr std::uint32_t bit_count(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
}

// Writes `base` plus the place of each set bit of `bits`, lowest first, into
// `out` and returns their number. The first UNCONDITIONAL_WRITES places are
// written without a test, as many as a block of tape signal usually holds,
// and a loop takes the rare others: the writes past the last set bit land in
// the caller's slack (countr_zero(0) is 64), which must have room for them.
// HAS_POPCOUNT: the caller is compiled for a processor with POPCNT.
// Place: the type of the places written, 32 or 16 bits wide.
template <int UNCONDITIONAL_WRITES, bool HAS_POPCOUNT, typename Place>
[[gnu::always_inline]] inline std::uint32_t write_bit_places(std::uint64_t bits, std::uint32_t base,
                                                             Place* out) {
    const std::uint32_t count =
        HAS_POPCOUNT ? static_cast<std::uint32_t>(std::popcount(bits)) : bit_count(bits);
    for (int k = 0; k < UNCONDITIONAL_WRITES; ++k) {
        out[k] = static_cast<Place>(base + static_cast<std::uint32_t>(std::countr_zero(bits)));
        bits &= bits - 1;
        // Hidden from the optimiser, which would otherwise branch out as
        // soon as the mask is empty: a branch that the signal decides, and
        // so mispredicted at every other block.
        asm("" : "+r"(bits));
    }
    for (Place* next = out + UNCONDITIONAL_WRITES; bits != 0; ++next) {
        *next = static_cast<Place>(base + static_cast<std::uint32_t>(std::countr_zero(bits)));
        bits &= bits - 1;
    }
    return count;
}

} // namespace common
