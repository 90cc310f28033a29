#include <gtest/gtest.h>

#include <vector>

#include "rescue/periods.h"

using namespace rescue;

namespace {

std::vector<Period> periods_of(const std::vector<float>& lengths, bool first_high = true) {
    Timing timing;
    start_timing(timing, TimingSettings{});
    std::vector<HalfPeriod> halves;
    double at = 0;
    bool high = first_high;
    for (float length : lengths) {
        at += length;
        halves.push_back({at, length, high});
        high = !high;
    }
    std::vector<Period> periods;
    push_half_periods(timing, halves.data(), halves.size(), periods);
    finish_half_periods(timing, periods);
    return periods;
}

struct KindCase {
    float first;
    float second;
    PeriodKind kind;
};

class ClassifyAtNominalSpeed : public ::testing::TestWithParam<KindCase> {};

} // namespace

// Against the nominal lengths (29, 44, 75): clear bits near each length, a
// doubtful zone between them, nothing outside, and a sync period only with
// one long half and one short.
TEST_P(ClassifyAtNominalSpeed, Kind) {
    Timing timing;
    start_timing(timing, TimingSettings{});
    const KindCase& c = GetParam();
    EXPECT_EQ(classify_period(timing, c.first, c.second), c.kind) << c.first << " + " << c.second;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ClassifyAtNominalSpeed,
    ::testing::Values(KindCase{15, 14, PeriodKind::Zero}, KindCase{30, 14, PeriodKind::One},
                      KindCase{19, 14, PeriodKind::Zero},     // 33, within 4.5 of 29
                      KindCase{20, 14, PeriodKind::Doubtful}, // 34
                      KindCase{22, 14, PeriodKind::Doubtful}, // 36, half-way
                      KindCase{25, 14, PeriodKind::Doubtful}, // 39
                      KindCase{26, 14, PeriodKind::One},      // 40
                      // A bit's length, but a crossing moved inside it:
                      // its halves tell it.
                      KindCase{20, 9, PeriodKind::Zero}, KindCase{22, 7, PeriodKind::Doubtful},
                      KindCase{8, 21, PeriodKind::Doubtful}, KindCase{37, 7, PeriodKind::Doubtful},
                      KindCase{10, 9, PeriodKind::Short}, KindCase{40, 14, PeriodKind::Long},
                      KindCase{60, 15, PeriodKind::Sync}, KindCase{15, 60, PeriodKind::Sync},
                      KindCase{38, 37, PeriodKind::Long}, // a sync's length, not its shape
                      KindCase{42, 33, PeriodKind::Sync}, // a filter's slow edge
                      KindCase{100, 15, PeriodKind::Gap}));

// Halves are taken two by two, a high one then a low one; the bit is their
// sum, so the signal upside down gives the same bits.
TEST(Periods, EitherPolarityGivesTheSameBits) {
    const std::vector<float> upright = {60, 15, 60, 15, 60, 15, 15, 14, 30, 14, 15, 14, 60, 15};
    for (bool first_high : {true, false}) {
        std::vector<PeriodKind> kinds;
        for (const Period& period : periods_of(upright, first_high)) {
            kinds.push_back(period.kind);
        }
        // Low first, the pairs are (15, 60), (15, 60), (15, 15), (14, 30),
        // ... : the same kinds, from the second half on, once two sync
        // periods have shown which half carries the bit.
        const PeriodKind sync = PeriodKind::Sync;
        std::vector<PeriodKind> expected = {
            sync, sync, PeriodKind::Zero, PeriodKind::One, PeriodKind::Zero, sync};
        if (first_high) {
            expected.insert(expected.begin(), sync);
        }
        EXPECT_EQ(kinds, expected) << first_high;
    }
}

// A crossing pair too short to be tape signal (a click inside a half) is
// merged into the half it interrupts: 12 + 2 + 16 is one half of 30.
TEST(Periods, ShortCrossingPairsAreMerged) {
    const std::vector<Period> periods = periods_of({15, 14, 12, 2, 16, 14, 15, 14});
    ASSERT_EQ(periods.size(), 3u);
    EXPECT_EQ(periods[0].kind, PeriodKind::Zero);
    EXPECT_EQ(periods[1].kind, PeriodKind::One);
    EXPECT_FLOAT_EQ(periods[1].first, 30);
    EXPECT_EQ(periods[2].kind, PeriodKind::Zero);
}

// The lengths follow a tape that runs 6 % fast from its sync periods, and
// bits are read against them.
TEST(Periods, FollowsTheTapeSpeed) {
    std::vector<float> halves;
    const float speed = 1.06f;
    for (int i = 0; i < 40; ++i) {
        halves.insert(halves.end(), {60 / speed, 15 / speed});
    }
    for (int i = 0; i < 40; ++i) {
        halves.insert(halves.end(), {(i % 2 == 0 ? 15 : 30) / speed, 14 / speed});
    }
    const std::vector<Period> periods = periods_of(halves);
    ASSERT_EQ(periods.size(), 80u);
    for (std::size_t i = 40; i < periods.size(); ++i) {
        EXPECT_EQ(periods[i].kind, i % 2 == 0 ? PeriodKind::Zero : PeriodKind::One) << i;
    }
}

// Noise in a silence cannot drag the sync length away: periods of random
// lengths in the sync range, never two alike in a row, leave it where it
// was, and a real sync run after them is still one.
TEST(Periods, NoiseDoesNotMoveTheSyncLength) {
    std::vector<float> halves;
    for (int i = 0; i < 500; ++i) {
        const float length = 63 + static_cast<float>((i * 37) % 25);
        halves.insert(halves.end(), {length * 0.8f, length * 0.2f});
    }
    for (int i = 0; i < 4; ++i) {
        halves.insert(halves.end(), {60, 15});
    }
    Timing timing;
    start_timing(timing, TimingSettings{});
    std::vector<HalfPeriod> list;
    double at = 0;
    for (std::size_t i = 0; i < halves.size(); ++i) {
        at += halves[i];
        list.push_back({at, halves[i], i % 2 == 0});
    }
    std::vector<Period> periods;
    push_half_periods(timing, list.data(), list.size(), periods);
    EXPECT_NEAR(timing.sync, NOMINAL_SYNC, 1.0);
    EXPECT_EQ(periods.back().kind, PeriodKind::Sync);
}

namespace {

std::vector<HalfPeriod> bit_halves(int bits, double& at) {
    std::vector<HalfPeriod> list;
    for (int i = 0; i < bits; ++i) {
        const float first = i % 3 == 0 ? 30 : 15;
        at += first;
        list.push_back({at, first, true});
        at += 14;
        list.push_back({at, 14, false});
    }
    return list;
}

} // namespace

// A clean signal repeats the same pairs of halves once the lengths have
// settled on them, and these are not worked out again. Lengths set from
// outside between two batches (a retry sets them from a frame's own) are
// read as set: every period is the kind a timing started afresh with those
// lengths gives it.
TEST(Periods, SettledPairsFollowLengthsSetFromOutside) {
    Timing timing;
    start_timing(timing, TimingSettings{});
    double at = 0;
    std::vector<Period> periods;
    const std::vector<HalfPeriod> settle = bit_halves(3000, at);
    push_half_periods(timing, settle.data(), settle.size(), periods);
    ASSERT_EQ(periods.back().kind, PeriodKind::Zero);
    ASSERT_GT(timing.settled_count, 0);
    struct Lengths {
        float zero, one, half0, half1;
    };
    // The halves a 1 bit had are now those of a 0 bit, and the other way
    // round; then a speed that leaves both doubtful.
    for (const Lengths& set : {Lengths{44, 66, 30, 14}, Lengths{36, 54, 22, 14}}) {
        Timing fresh;
        start_timing(fresh, TimingSettings{});
        for (Timing* t : {&timing, &fresh}) {
            t->zero = set.zero;
            t->one = set.one;
            t->halves[0][0] = set.half0;
            t->halves[0][1] = set.half1;
            t->halves[1][0] = set.half0 * 1.5f;
            t->halves[1][1] = set.half1;
            t->has_pending = false;
            t->has_first = false;
        }
        const std::vector<HalfPeriod> next = bit_halves(6, at);
        std::vector<Period> settled;
        std::vector<Period> afresh;
        push_half_periods(timing, next.data(), next.size(), settled);
        push_half_periods(fresh, next.data(), next.size(), afresh);
        ASSERT_EQ(settled.size(), afresh.size());
        for (std::size_t i = 0; i < settled.size(); ++i) {
            EXPECT_EQ(settled[i].kind, afresh[i].kind) << set.zero << " " << i;
        }
    }
}
