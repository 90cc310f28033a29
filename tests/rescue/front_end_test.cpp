#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "rescue/half_periods.h"
#include "tests/rescue/rescue_test_support.h"

using namespace rescue;

namespace {

std::vector<HalfPeriod> scan_all(const std::vector<std::uint8_t>& samples, std::uint32_t rate,
                                 std::size_t chunk) {
    FrontEnd front;
    start_front_end(front, rate, 8, FrontEndSettings{});
    std::vector<HalfPeriod> halves;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        scan_samples(front, samples.data() + at, std::min(chunk, samples.size() - at), halves);
    }
    flush_front_end(front, true, halves);
    return halves;
}

struct MaskCase {
    const char* name;
    int lower;
    int upper;
    int centre;
};

class BlockMasksAgree : public ::testing::TestWithParam<MaskCase> {};

} // namespace

// The vector masks are the plain sample-by-sample ones, for every kind of
// threshold: inside the range, at its ends and past them (no sample, or every
// sample, passes).
TEST_P(BlockMasksAgree, OnRandomSamplesOfBothTypes) {
    const MaskCase& c = GetParam();
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::uint8_t bytes[BLOCK_SAMPLES];
        std::int16_t levels[BLOCK_SAMPLES];
        for (int i = 0; i < BLOCK_SAMPLES; ++i) {
            bytes[i] = static_cast<std::uint8_t>(random());
            levels[i] = static_cast<std::int16_t>(random());
        }
        // The extremes of both types are in every block.
        bytes[5] = 0;
        bytes[9] = 255;
        levels[5] = -32768;
        levels[9] = 32767;
        const BlockThresholds eight{c.lower, c.upper, c.centre};
        const BlockThresholds wide{c.lower * 256, c.upper * 256, c.centre * 256};
        for (const auto& [fast, plain] :
             {std::pair{fast_block_masks(bytes, eight), plain_block_masks(bytes, 64, eight)},
              std::pair{fast_block_masks(levels, wide), plain_block_masks(levels, 64, wide)}}) {
            EXPECT_EQ(fast.below, plain.below);
            EXPECT_EQ(fast.above, plain.above);
            EXPECT_EQ(fast.upper, plain.upper);
            EXPECT_EQ(fast.highest, plain.highest);
            EXPECT_EQ(fast.lowest, plain.lowest);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, BlockMasksAgree,
                         ::testing::Values(MaskCase{"inside", 90, 170, 128},
                                           MaskCase{"at_the_ends", 0, 255, 255},
                                           MaskCase{"past_the_ends", -1, 256, 256},
                                           MaskCase{"far_past", -300, 300, -300}),
                         rescue_test::case_name<MaskCase>);

// A recording cut into chunks of any size gives the same half-periods as one
// scan of the whole: blocks are counted from where the front end started.
TEST(FrontEnd, ChunkSizesChangeNothing) {
    std::vector<std::uint8_t> samples = rescue_test::tape_samples(tape::sample_k7());
    std::mt19937 random(3);
    for (std::uint8_t& sample : samples) {
        sample = static_cast<std::uint8_t>(
            std::clamp<int>(sample + static_cast<int>(random() % 41) - 20, 0, 255));
    }
    const std::vector<HalfPeriod> whole = scan_all(samples, 44100, samples.size());
    ASSERT_GT(whole.size(), 1000u);
    for (std::size_t chunk : {1u, 63u, 64u, 65u, 1000u}) {
        const std::vector<HalfPeriod> cut = scan_all(samples, 44100, chunk);
        ASSERT_EQ(cut.size(), whole.size()) << chunk;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(cut[i].end, whole[i].end) << chunk << " " << i;
            ASSERT_EQ(cut[i].length, whole[i].length) << chunk << " " << i;
            ASSERT_EQ(cut[i].high, whole[i].high) << chunk << " " << i;
        }
    }
}

// The centre and the swing are followed: a faint signal far off the middle
// of the range (levels 200 and 212) is cut at its own centre, 15 + 14 and
// 30 + 14 samples as written, and the first window only learns the levels.
TEST(FrontEnd, FollowsAnOffsetFaintSignal) {
    std::vector<std::uint8_t> samples;
    for (int bit = 0; bit < 200; ++bit) {
        samples.insert(samples.end(), bit % 2 == 0 ? 15 : 30, 212);
        samples.insert(samples.end(), 14, 200);
    }
    const std::vector<HalfPeriod> halves = scan_all(samples, 44100, 4096);
    ASSERT_GT(halves.size(), 300u);
    for (std::size_t i = 20; i < halves.size(); ++i) {
        const float expected = halves[i].high ? (halves[i].length > 22 ? 30.0f : 15.0f) : 14.0f;
        EXPECT_NEAR(halves[i].length, expected, 0.01) << i;
    }
}

// Where the signal crosses the centre between two samples is found, so
// lengths keep their fractions at a low rate: at 11,025 Hz a square wave of
// 3.75 + 3.5 samples, whose edges ramp over two samples, reads as 15 + 14
// tape units.
TEST(FrontEnd, FindsCrossingsBetweenSamples) {
    const double high = 3.75;
    const double period = 7.25;
    std::vector<std::uint8_t> samples;
    for (int n = 0; n < 4000; ++n) {
        const double phase = std::fmod(n, period);
        double level = 0;
        if (phase < high / 2) {
            level = std::min(phase, 1.0);
        } else if (phase >= (high + period) / 2) {
            level = std::max(phase - period, -1.0);
        } else {
            level = std::clamp(high - phase, -1.0, 1.0);
        }
        samples.push_back(static_cast<std::uint8_t>(std::lround(128 + 100 * level)));
    }
    const std::vector<HalfPeriod> halves = scan_all(samples, 11025, 4096);
    ASSERT_GT(halves.size(), 500u);
    for (std::size_t i = 20; i < halves.size(); ++i) {
        EXPECT_NEAR(halves[i].length, halves[i].high ? 15.0 : 14.0, 0.1) << i;
    }
}
