/*
 * Checks how the most frequent pulse magnitude in a list is found, how the seuil follows from it,
 * and how the histogram is printed. The first four tests fill a BobinalixState with hand-made
 * pulses, run compute_threshold on it, then read the seuil it wrote and the lines caught by a
 * RecordingIo. The last test skips the report and compares count_magnitudes with a plain count
 * over large random lists. The expected seuils all follow (3 * f + 1) / 2 in integer division, f
 * being the winning magnitude: 14 gives 43 / 2 = 21.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "bobinalix/state.h"
#include "decoder/threshold.h"
#include "decoder_test_support.h"

using namespace bobinalix;
using namespace decoder;
using namespace decoder_test;

namespace {

void set_pulses(BobinalixState& state, const std::vector<std::int32_t>& pulses) {
    set_pulse_list(state.pulses, pulses, 3, 99); // unused capacity is never counted
}

// `count` entries of `magnitude`, alternating in sign.
void add(std::vector<std::int32_t>& pulses, std::int32_t magnitude, int count) {
    // Starting from the positive side, a count of 95 gives 48 positive and 47 negative entries.
    // The expected counts therefore hold only if both signs go to one counter.
    for (int i = 0; i < count; ++i) {
        pulses.push_back(i % 2 == 0 ? magnitude : -magnitude);
    }
}

std::string row_with_bars(std::initializer_list<int> columns) {
    // A column is the magnitude itself, so the row covers 0 to 137. The index below is unchecked:
    // a caller must stay in that range.
    std::string row(138, '.');
    for (int column : columns) {
        row[static_cast<std::size_t>(column)] = '\x7F';
    }
    return row;
}

// One mark "I" every ten columns and a dot halfway, so a bar can be read against it. It is 140
// characters long, two more than a bar row.
const std::string AXIS = "I    .    I    .    I    .    I    .    I    .    I    .    I    .    "
                         "I    .    I    .    I    .    I    .    I    .    I    .    I    .   >";

} // namespace

TEST(Threshold, EmptyListGivesZeroAndAllEighteenLines) {
    BobinalixState state;
    set_pulses(state, {});
    // A non-zero start value shows that an empty list overwrites the seuil with 0 instead of
    // leaving it alone.
    state.seuil = 77;
    RecordingIo io;
    compute_threshold(state.pulses, state.seuil, io);
    EXPECT_EQ(state.seuil, 0);
    std::vector<std::string> expected = {"Periode la plus frequente = 0", "Seuil utilisé = 0", "",
                                         "Histogramme des périodes"};
    // Even the bottom row, whose threshold is 0, stays without bars: a count must be above the
    // threshold, and here every count is 0.
    for (int j = 0; j < 11; ++j) {
        expected.push_back(std::string(138, '.'));
    }
    expected.push_back(AXIS);
    expected.push_back("Si la conversion échoue, essayez de modifier les paramètres ou vérifiez la "
                       "qualité du fichier .wav.");
    expected.push_back("");
    EXPECT_EQ(io.lines, expected);
    EXPECT_EQ(AXIS.size(), 140u);
}

TEST(Threshold, MostFrequentMagnitudeAndSeuil) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> pulses;
        std::int32_t seuil;
    };
    std::vector<std::int32_t> tie;
    add(tie, 14, 40);
    add(tie, 15, 40);
    // One entry short of the tie, so 30 must lose to both 14 and 15.
    add(tie, 30, 39);
    std::vector<std::int32_t> fifteen;
    add(fifteen, 15, 3);
    add(fifteen, 30, 2);
    // Four entries reach 1023 or more, against three of 14. If the large ones were dropped or
    // counted apart, 14 would win and give 21 instead of 1535.
    std::vector<std::int32_t> collected = {1023, -5000, INT32_MAX, -INT32_MAX, 14, 14, 14};
    std::vector<std::int32_t> undrawn = {6, 6, 138};
    const std::vector<Case> cases = {
        {"a tie keeps the smaller magnitude", tie, 21},
        {"f = 15", fifteen, 23},
        {"-14 and 14 share a counter", {-14, 14, 15}, 21},
        {"counter 1023 collects every larger magnitude", collected, (3 * 1023 + 1) / 2},
        {"magnitude 6 is counted though never drawn", undrawn, 9},
        {"magnitudes each side of a byte's range", {127, -127, 128, -128, 128}, 192},
    };
    for (const Case& c : cases) {
        BobinalixState state;
        set_pulses(state, c.pulses);
        RecordingIo io;
        compute_threshold(state.pulses, state.seuil, io);
        EXPECT_EQ(state.seuil, c.seuil) << c.what;
    }
}

TEST(Threshold, BarRowsFollowTheCountsScaledToTheLargest) {
    // m = 95 at magnitude 20; 1 at 7 and at 137; 50 at 40; counts at 6 and
    // 138 are never drawn. Row thresholds are 100, 90, ..., 10, 0.
    std::vector<std::int32_t> pulses;
    add(pulses, 20, 95);
    add(pulses, 7, 1);
    add(pulses, 137, 1);
    add(pulses, 40, 50);
    // 60 is below the maximum of 95, so the scale is unchanged, but it is above the threshold of
    // 50: a bar drawn for magnitude 6 would already show in rows[5].
    add(pulses, 6, 60);
    add(pulses, 138, 60);
    BobinalixState state;
    set_pulses(state, pulses);
    RecordingIo io;
    compute_threshold(state.pulses, state.seuil, io);
    // Stops the test here if lines are missing, since the indexing and the iterator range below
    // need all of them.
    ASSERT_EQ(io.lines.size(), 18u);
    EXPECT_EQ(io.lines[0], "Periode la plus frequente = 20");
    EXPECT_EQ(io.lines[1], "Seuil utilisé = 30");
    std::vector<std::string> rows(io.lines.begin() + 4, io.lines.begin() + 15);
    EXPECT_EQ(rows[0], row_with_bars({}));                // t = 100
    EXPECT_EQ(rows[1], row_with_bars({20}));              // t = 90
    EXPECT_EQ(rows[5], row_with_bars({20}));              // t = 50: 50 is not above it
    EXPECT_EQ(rows[6], row_with_bars({20, 40}));          // t = 40
    EXPECT_EQ(rows[9], row_with_bars({20, 40}));          // t = 10
    EXPECT_EQ(rows[10], row_with_bars({7, 20, 40, 137})); // t = 0
    for (const std::string& row : rows) {
        EXPECT_EQ(row.size(), 138u);
    }
}

TEST(Threshold, RowThresholdsOfSmallCounts) {
    // m = 1: thresholds (j * 6) / 10 are 6, 5, 4, 4, 3, 3, 2, 1, 1, 0, 0:
    // a count of 1 shows in the two bottom rows only.
    BobinalixState state;
    set_pulses(state, {30});
    RecordingIo io;
    compute_threshold(state.pulses, state.seuil, io);
    for (int row = 0; row < 11; ++row) {
        EXPECT_EQ(io.lines[4 + static_cast<std::size_t>(row)],
                  row >= 9 ? row_with_bars({30}) : row_with_bars({}))
            << "row " << row;
    }
}

TEST(Threshold, CountsOfEveryKindOfListAsCountedOneByOne) {
    // The counting of the commonest values 64 entries at a time, and of the
    // rest one at a time, against the plain count: tape signal with a few
    // strays and long pulses, a list that begins with other values than it
    // holds later, one with more values than the fast counting compares, and
    // noise; at sizes around the 64-entry blocks.
    std::mt19937 random(28);
    const auto tape = [&](std::size_t i) {
        const std::int32_t sign = i % 2 == 0 ? 1 : -1;
        switch (random() % 64) {
        case 0:
            return sign * static_cast<std::int32_t>(random() % 3000); // strays, long pulses
        case 1:
            return sign * static_cast<std::int32_t>(40 + random() % 80);
        default:
            // The draw is unsigned, so it is cast before the sign is applied; a product with -1
            // would otherwise wrap. About 62 entries in 64 come from here, with magnitudes 14, 15,
            // 29 or 30.
            return sign * static_cast<std::int32_t>(random() % 2 == 0 ? 14 + random() % 2
                                                                      : 29 + random() % 2);
        }
    };
    const auto leader_then_tape = [&](std::size_t i) {
        // Only the largest size goes past 30000; the smaller lists hold nothing but 22 and -22.
        return i < 30000 ? (i % 2 == 0 ? 22 : -22) : tape(i);
    };
    const auto many_values = [&](std::size_t i) {
        const std::int32_t sign = i % 2 == 0 ? 1 : -1;
        return sign * static_cast<std::int32_t>(random() % 4 == 0 ? 5 + random() % 120
                                                                  : 10 + random() % 8);
    };
    const auto noise = [&](std::size_t) { return static_cast<std::int32_t>(random() % 801) - 400; };
    const std::vector<std::function<std::int32_t(std::size_t)>> kinds = {tape, leader_then_tape,
                                                                         many_values, noise};
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
        // 4095 leaves 63 entries after its last full block, and 200003 leaves 3 after 3125 blocks.
        for (std::size_t size : {0, 1, 63, 64, 65, 4095, 200003}) {
            std::vector<std::int32_t> pulses(size);
            for (std::size_t i = 0; i < size; ++i) {
                pulses[i] = kinds[kind](i);
            }
            PulseCounters expected{};
            for (std::int32_t pulse : pulses) {
                const std::int32_t magnitude = pulse < 0 ? -pulse : pulse;
                // Magnitudes past the end fall into the last counter, as in the counting under
                // test. The largest one drawn is 2999, so the negation above cannot overflow.
                expected[static_cast<std::size_t>(std::min(magnitude, HISTOGRAM_BINS - 1))] += 1;
            }
            PulseList list;
            set_pulse_list(list, pulses, 70, 15); // the spare entries are never counted
            EXPECT_EQ(count_magnitudes(list), expected) << "kind " << kind << ", size " << size;
        }
    }
}
