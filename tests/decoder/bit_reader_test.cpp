#include <gtest/gtest.h>

#include "common/state.h"
#include "common/status.h"
#include "decoder/bit_reader.h"
#include "decoder_test_support.h"

using decoder_test::set_pulse_list;

namespace {

void set_pulses(BobinalixState& state, const std::vector<std::int32_t>& pulses,
                std::int32_t seuil = 21) {
    set_pulse_list(state.pulses, pulses, 4, 30); // capacity beyond the count is not read
    state.seuil = seuil;
}

std::vector<int> all_bits(BobinalixState& state) {
    std::vector<int> bits;
    for (int bit = read_bit(state); bit != STATUS_END_OF_DATA; bit = read_bit(state)) {
        bits.push_back(bit);
    }
    return bits;
}

} // namespace

TEST(ReadBit, WindowAndThreshold) {
    // seuil 21: accepted 7 to 42; 21 is a 0, 22 a 1. Each value is followed
    // by a negative entry, as in a real recording, so every one gets a turn.
    struct Case {
        std::int32_t value;
        int bit; // -1: skipped
    };
    for (Case c : {Case{6, -1}, Case{7, 0}, Case{21, 0}, Case{22, 128}, Case{42, 128}, Case{43, -1},
                   Case{0, -1}}) {
        BobinalixState state;
        set_pulses(state, {c.value, -14, 15, -14});
        std::vector<int> expected = c.bit < 0 ? std::vector<int>{0} : std::vector<int>{c.bit, 0};
        EXPECT_EQ(all_bits(state), expected) << "value " << c.value;
    }
}

TEST(ReadBit, NegativeEntriesHandTheirTurnToTheirFollower) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> pulses;
        std::vector<int> bits;
        std::int32_t cursor_after;
    };
    const std::vector<Case> cases = {
        {"one entry gives no bit", {30}, {}, 0},
        {"empty list", {}, {}, 0},
        {"the last entry is reached as a follower", {-14, 30}, {128}, 2},
        {"the last entry gets no turn of its own", {30, 15}, {128}, 1},
        {"a negative follower is taken and skipped", {-14, -14, 15, -14}, {0}, 3},
        {"a follower gets no sign test: -30 is out of the window", {-14, -30, 15, 3}, {0}, 3},
    };
    for (const Case& c : cases) {
        BobinalixState state;
        set_pulses(state, c.pulses);
        EXPECT_EQ(all_bits(state), c.bits) << c.what;
        EXPECT_EQ(state.pulse_cursor, c.cursor_after) << c.what;
    }
}

TEST(ReadByte, LeastSignificantBitFirst) {
    auto pulses_for = [](std::vector<int> bits) {
        std::vector<std::int32_t> pulses;
        for (int bit : bits) {
            pulses.push_back(bit ? 30 : 15);
            pulses.push_back(-14);
        }
        return pulses;
    };
    BobinalixState one;
    set_pulses(one, pulses_for({1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(read_byte(one), 1);
    BobinalixState high;
    set_pulses(high, pulses_for({0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(read_byte(high), 128);
    BobinalixState mixed;
    set_pulses(mixed, pulses_for({1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
    EXPECT_EQ(read_byte(mixed), 0xA5);
    // Seven bits and the end: the partial byte is dropped.
    EXPECT_EQ(read_byte(mixed), STATUS_END_OF_DATA);
}
