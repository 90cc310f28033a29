#pragma once

#include <cstddef>
#include <cstdint>

// A K7 tape image is a plain concatenation of blocks: one length byte L, then
// L data bytes, where L = 0 stands for 256. No header, checksum or trailer.

constexpr std::size_t K7_MAX_DATA = 256;
constexpr std::size_t K7_MAX_BLOCK = K7_MAX_DATA + 1;

struct K7Block {
    std::uint8_t length = 0;              // as stored: 0 means 256 data bytes
    std::uint8_t data[K7_MAX_DATA] = {};  // the data bytes, data_count() of them
};

// The number of data bytes a length byte announces (1 to 256).
constexpr int k7_data_count(std::uint8_t length_byte) {
    return length_byte == 0 ? 256 : length_byte;
}
