#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "decoder/crossings.h"

using namespace common;
using namespace decoder;

namespace {

using Finder = std::size_t (*)(const std::uint8_t*, std::size_t, const StrongLevels&, bool&,
                               std::uint16_t*);

struct NamedFinder {
    const char* name;
    Finder finder;
    bool available;
};

std::vector<NamedFinder> finders() {
    return {{"portable", find_crossings_portable, true},
            {"sse2", find_crossings_sse2, true},
            {"avx2", find_crossings_avx2, cpu_has_avx2()},
            {"avx512", find_crossings_avx512, cpu_has_avx512()},
            {"chosen", find_crossings, true}};
}

// The crossings by the side latch of decoder/crossings.h, one byte at a time:
// the side changes at a byte strongly on the other side.
std::vector<std::uint16_t> plain_crossings(const std::vector<std::uint8_t>& bytes,
                                           const StrongLevels& levels, bool& upper) {
    std::vector<std::uint16_t> places;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (upper && bytes[i] <= levels.low_max) {
            upper = false;
            places.push_back(static_cast<std::uint16_t>(i + 1));
        } else if (!upper && bytes[i] >= levels.high_min) {
            upper = true;
            places.push_back(static_cast<std::uint16_t>(i + 1));
        }
    }
    return places;
}

// Runs on either side with noise around the zero level, some bytes at the
// limits of the noise band, and now and then a byte that crosses at once.
std::vector<std::uint8_t> noisy_signal(std::mt19937& random, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    bool high = random() % 2 == 0;
    while (bytes.size() < size) {
        high = !high;
        const std::size_t run = 1 + random() % 40;
        for (std::size_t i = 0; i < run && bytes.size() < size; ++i) {
            int level = high ? 128 + static_cast<int>(random() % 128)
                             : 127 - static_cast<int>(random() % 128);
            if (random() % 4 == 0) {
                level = 120 + static_cast<int>(random() % 17);
            }
            bytes.push_back(static_cast<std::uint8_t>(level));
        }
    }
    return bytes;
}

} // namespace

TEST(CrossingFinders, EveryInstructionSetFindsTheCrossingsOfTheRules) {
    std::mt19937 random(15);
    // Levels inside the bytes, at their ends, and outside them (every byte
    // on one side), with and without a noise band.
    const std::vector<StrongLevels> levels = {strong_levels(128, 10), strong_levels(128, 0),
                                              strong_levels(0, 0),    strong_levels(255, 1),
                                              strong_levels(1, 2),    strong_levels(300, 5),
                                              strong_levels(-5, 2),   strong_levels(128, 300)};
    for (int round = 0; round < 400; ++round) {
        // Sizes around the 64-byte blocks, up to a few thousand bytes.
        const std::size_t size = round < 200 ? static_cast<std::size_t>(round)
                                             : 64 * (1 + random() % 64) + random() % 3 - 1;
        const std::vector<std::uint8_t> bytes = noisy_signal(random, size);
        const StrongLevels& level = levels[static_cast<std::size_t>(round) % levels.size()];
        const bool upper_before = random() % 2 == 0;
        bool plain_upper = upper_before;
        const std::vector<std::uint16_t> expected = plain_crossings(bytes, level, plain_upper);
        for (const NamedFinder& f : finders()) {
            if (!f.available) {
                continue;
            }
            std::vector<std::uint16_t> places(size + CROSSING_SLACK);
            bool upper = upper_before;
            const std::size_t count = f.finder(bytes.data(), size, level, upper, places.data());
            places.resize(count);
            ASSERT_EQ(places, expected) << f.name << ", round " << round;
            ASSERT_EQ(upper, plain_upper) << f.name << ", round " << round;
        }
    }
}

TEST(CrossingFinders, CrossingsAtEveryByte) {
    // The most a block can hold: 64 crossings, past the writes made without
    // a test, in every finder; and as many bytes as a finder takes, whose
    // last places fill the 16 bits they are written in.
    for (std::size_t size : {std::size_t{640}, CROSSING_MAX_SIZE}) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = i % 2 == 0 ? 0 : 255;
        }
        for (const NamedFinder& f : finders()) {
            if (!f.available) {
                continue;
            }
            std::vector<std::uint16_t> places(bytes.size() + CROSSING_SLACK);
            bool upper = true;
            ASSERT_EQ(
                f.finder(bytes.data(), bytes.size(), strong_levels(128, 10), upper, places.data()),
                bytes.size())
                << f.name;
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                ASSERT_EQ(places[i], i + 1) << f.name;
            }
            EXPECT_EQ(upper, size % 2 == 0) << f.name;
        }
    }
}

TEST(CrossingFinders, BlocksOfMoreThanHalfTheirBytesCrossing) {
    // A block's crossings picked out as 32 places and then 32 more: blocks
    // of 31 to 64 crossings, the crossings at their start, their end or
    // spread over them, one block after the other with the side carried.
    std::vector<std::uint8_t> bytes;
    for (std::size_t crossings : {31, 32, 33, 34, 47, 63, 64}) {
        for (std::size_t from : {std::size_t{0}, 64 - crossings, (64 - crossings) / 2}) {
            const std::uint8_t before = bytes.empty() ? 128 : bytes.back();
            for (std::size_t i = 0; i < 64; ++i) {
                const bool toggles = i >= from && i < from + crossings;
                const std::uint8_t last = i == 0 ? before : bytes.back();
                bytes.push_back(toggles ? (last < 128 ? 255 : 0) : last);
            }
        }
    }
    const StrongLevels levels = strong_levels(128, 10);
    bool plain_upper = false;
    const std::vector<std::uint16_t> expected = plain_crossings(bytes, levels, plain_upper);
    for (const NamedFinder& f : finders()) {
        if (!f.available) {
            continue;
        }
        std::vector<std::uint16_t> places(bytes.size() + CROSSING_SLACK);
        bool upper = false;
        places.resize(f.finder(bytes.data(), bytes.size(), levels, upper, places.data()));
        EXPECT_EQ(places, expected) << f.name;
        EXPECT_EQ(upper, plain_upper) << f.name;
    }
}
