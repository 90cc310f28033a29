#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

// The like edges of a stream of one-byte levels, found 64 frames at a time
// from bit masks: a frame on the arrival side (128 or above for rising
// edges, 128 or below for falling ones) after a frame that is not.

// The edges are taken against this fixed level.
constexpr int EDGE_LEVEL = 128;

// Places past the last edge that the finders may write: `places` must have
// room for `count` + EDGE_SLACK of them.
constexpr std::size_t EDGE_SLACK = 4;

// Finds the edges of kind `sens` (+1 rising, -1 falling) among the `count`
// levels. `arrival` is 1 when the frame before the first one lay on the
// arrival side (or must not complete an edge), 0 otherwise, and is the same
// for the last frame on exit. Writes the place of each edge, 0 for the first
// level, into `places`, and returns their number. Uses the widest
// instructions the processor has.
std::size_t find_edges(const std::uint8_t* levels, std::size_t count, int sens,
                       std::uint64_t& arrival, std::uint32_t* places);

// The same with one instruction set each, for the tests. The AVX2 one may
// run only where cpu_has_avx2() is true; on processors other than x86 both
// are the portable one.
std::size_t find_edges_portable(const std::uint8_t* levels, std::size_t count, int sens,
                                std::uint64_t& arrival, std::uint32_t* places);
std::size_t find_edges_sse2(const std::uint8_t* levels, std::size_t count, int sens,
                            std::uint64_t& arrival, std::uint32_t* places);
std::size_t find_edges_avx2(const std::uint8_t* levels, std::size_t count, int sens,
                            std::uint64_t& arrival, std::uint32_t* places);

} // namespace console
