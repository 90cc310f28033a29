#pragma once

#include <cstddef>
#include <cstdint>

namespace decoder {

// The accepted crossings of one-byte frames, found 64 frames at a time from
// bit masks instead of one frame at a time. A frame ends a half-period only
// when it lies beyond the noise band on the other side of the zero level
// than the signal is on; every other frame leaves the side as it is. So the
// side is a latch, set by a "strongly above" frame and reset by a "strongly
// below" one, and the crossings are the frames where it changes.

// A frame is strongly below when it is at most low_max, strongly above when
// it is at least high_min: these are the only frames that can end a
// half-period (s < Z and 2 * (Z - s) >= noise, or s >= Z and
// 2 * (s - Z) >= noise).
struct StrongLevels {
    std::int64_t low_max;
    std::int64_t high_min;
};

StrongLevels strong_levels(int zero_level, int noise_amplitude);

// Entries past the last crossing that the finders may write: `frames` must
// have room for `size` + CROSSING_SLACK of them.
constexpr std::size_t CROSSING_SLACK = 32;

// The most bytes a finder takes at once: the places are 16 bits wide.
constexpr std::size_t CROSSING_MAX_SIZE = 65535;

// Finds the accepted crossings among the `size` bytes of `data`, at most
// CROSSING_MAX_SIZE. `upper` tells the side of the signal before the first
// byte on entry (true: at or above the zero level) and after the last byte
// on exit. Writes the place of each crossing, 1 for the first byte, into
// `frames`, and returns their number. Uses the widest instructions the
// processor has.
std::size_t find_crossings(const std::uint8_t* data, std::size_t size, const StrongLevels& levels,
                           bool& upper, std::uint16_t* frames);

// The same with one instruction set each, so that the tests check them all
// against the side latch above, read one byte at a time. The AVX2 one may
// run only where cpu_has_avx2() is true, the AVX-512 one only where
// cpu_has_avx512() is; on processors other than x86 all are the portable one.
std::size_t find_crossings_portable(const std::uint8_t* data, std::size_t size,
                                    const StrongLevels& levels, bool& upper, std::uint16_t* frames);
std::size_t find_crossings_sse2(const std::uint8_t* data, std::size_t size,
                                const StrongLevels& levels, bool& upper, std::uint16_t* frames);
std::size_t find_crossings_avx2(const std::uint8_t* data, std::size_t size,
                                const StrongLevels& levels, bool& upper, std::uint16_t* frames);
std::size_t find_crossings_avx512(const std::uint8_t* data, std::size_t size,
                                  const StrongLevels& levels, bool& upper, std::uint16_t* frames);

} // namespace decoder
