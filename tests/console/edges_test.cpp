/*
 * Each edge finder the processor can run gets the same random levels as a plain loop, and must
 * return the same places and leave the same arrival flag. plain_edges is the reference: it looks
 * at one level at a time and records an index when the level is on the arrival side and the one
 * before was not. The flag is read and written through a reference, so each run starts from its
 * own copy of the round's starting value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/cpu_features.h"
#include "console/edges.h"

using namespace common;
using namespace console;

namespace {

using Finder = std::size_t (*)(const std::uint8_t*, std::size_t, int, std::uint64_t&,
                               std::uint32_t*);

struct NamedFinder {
    const char* name;
    Finder finder;
    // A finder marked false is skipped, since calling it would execute instructions this processor
    // does not have.
    bool available;
};

// The edges by the rule, one level at a time.
std::vector<std::uint32_t> plain_edges(const std::vector<std::uint8_t>& levels, int sens,
                                       std::uint64_t& arrival) {
    std::vector<std::uint32_t> places;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // With sens 1, arrival 0 and levels 100, 128, 200, 90, 130, the places are 1 and 4, and
        // arrival ends at 1.
        const bool here = sens > 0 ? levels[i] >= 128 : levels[i] <= 128;
        if (here && arrival == 0) {
            places.push_back(static_cast<std::uint32_t>(i));
        }
        // Kept up to date at each frame, edge or not; an empty list leaves the caller's value as
        // it was.
        arrival = here ? 1 : 0;
    }
    return places;
}

} // namespace

TEST(EdgeFinders, EveryInstructionSetFindsTheEdgesOfTheRule) {
    const std::vector<NamedFinder> finders = {{"portable", find_edges_portable, true},
                                              {"sse2", find_edges_sse2, true},
                                              {"avx2", find_edges_avx2, cpu_has_avx2()},
                                              {"chosen", find_edges, true}};
    // The fixed seed repeats the same rounds on each run, so the round number in a failure message
    // leads back to its case.
    std::mt19937 random(18);
    for (int round = 0; round < 600; ++round) {
        // Sizes around the 64-frame blocks; runs of either side, levels
        // near 128 (which is on the arrival side of both kinds), and now and
        // then a level that alternates at every frame.
        const std::size_t size = round < 200 ? static_cast<std::size_t>(round)
                                             : 64 * (1 + random() % 40) + random() % 3 - 1;
        // After the sizes 0 to 199 come sizes one below, on or one above a multiple of 64, from 63
        // to 2561.
        std::vector<std::uint8_t> levels;
        bool high = random() % 2 == 0;
        while (levels.size() < size) {
            high = !high;
            const std::size_t run = random() % 5 == 0 ? 1 : 1 + random() % 50;
            for (std::size_t i = 0; i < run && levels.size() < size; ++i) {
                const int near = 126 + static_cast<int>(random() % 5);
                const int far = high ? 129 + static_cast<int>(random() % 127)
                                     : static_cast<int>(random() % 128);
                levels.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? near : far));
            }
        }
        const int sens = round % 2 == 0 ? 1 : -1;
        const std::uint64_t arrival_before = random() % 2;
        std::uint64_t plain_arrival = arrival_before;
        const std::vector<std::uint32_t> expected = plain_edges(levels, sens, plain_arrival);
        for (const NamedFinder& f : finders) {
            if (!f.available) {
                continue;
            }
            // The count returned cuts the vector down to the places written, so the unused room,
            // EDGE_SLACK included, is not compared.
            std::vector<std::uint32_t> places(size + EDGE_SLACK);
            std::uint64_t arrival = arrival_before;
            places.resize(f.finder(levels.data(), size, sens, arrival, places.data()));
            ASSERT_EQ(places, expected) << f.name << ", round " << round;
            ASSERT_EQ(arrival, plain_arrival) << f.name << ", round " << round;
        }
    }
}
