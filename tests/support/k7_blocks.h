#pragma once

// The one walk over the blocks of a K7 image that the tests share.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// The blocks of a K7 image in order, each its length byte and the data bytes
// that byte announces (256 for a length byte of 0). The last block of an
// image cut short holds what is left of it.
inline std::vector<std::vector<std::uint8_t>> k7_blocks(const std::vector<std::uint8_t>& image) {
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t pos = 0; pos < image.size();) {
        const std::size_t data = image[pos] == 0 ? 256 : image[pos];
        const std::size_t end = image.size() - pos > data ? pos + 1 + data : image.size();
        blocks.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(pos),
                            image.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end;
    }
    return blocks;
}

} // namespace test_support
