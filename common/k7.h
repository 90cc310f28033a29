#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

// A K7 tape image is a plain concatenation of blocks: one length byte L, then
// L data bytes, where L = 0 stands for 256. No header, checksum or trailer.

constexpr std::size_t K7_MAX_DATA = 256;
// A tape carries each byte as eight bits.
constexpr int BITS_PER_BYTE = 8;
constexpr std::size_t K7_MAX_BLOCK = K7_MAX_DATA + 1;

// The number of data bytes a length byte announces (1 to 256).
constexpr int k7_data_count(std::uint8_t length_byte) {
    return length_byte == 0 ? static_cast<int>(K7_MAX_DATA) : length_byte;
}

// The length byte that announces `data_count` data bytes (1 to 256).
constexpr std::uint8_t k7_length_byte(int data_count) {
    return static_cast<std::uint8_t>(data_count == static_cast<int>(K7_MAX_DATA) ? 0 : data_count);
}

} // namespace common
