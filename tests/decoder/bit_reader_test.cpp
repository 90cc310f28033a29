#include <gtest/gtest.h>

#include <random>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "decoder/bit_reader.h"
#include "decoder_test_support.h"

using decoder_test::set_pulse_list;
using namespace bobinalix;
using namespace decoder;

namespace {

void set_pulses(BobinalixState& state, const std::vector<std::int32_t>& pulses,
                std::int32_t seuil = 21) {
    set_pulse_list(state.pulses, pulses, 4, 30); // capacity beyond the count is not read
    state.seuil = seuil;
}

std::vector<int> all_bits(BobinalixState& state) {
    std::vector<int> bits;
    for (int bit = read_bit(state.pulses, state.seuil, state.pulse_cursor);
         bit != STATUS_END_OF_DATA; bit = read_bit(state.pulses, state.seuil, state.pulse_cursor)) {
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

TEST(ReadBit, WindowBeyondAByte) {
    // seuil 100: accepted 33 to 200, entries that a byte cannot hold.
    struct Case {
        std::int32_t value;
        int bit; // -1: skipped
    };
    for (Case c :
         {Case{32, -1}, Case{33, 0}, Case{100, 0}, Case{128, 128}, Case{200, 128}, Case{201, -1}}) {
        BobinalixState state;
        set_pulses(state, {c.value, -300, 40, -14}, 100);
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
    EXPECT_EQ(read_byte(one.pulses, one.seuil, one.pulse_cursor), 1);
    BobinalixState high;
    set_pulses(high, pulses_for({0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(read_byte(high.pulses, high.seuil, high.pulse_cursor), 128);
    BobinalixState mixed;
    set_pulses(mixed, pulses_for({1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
    EXPECT_EQ(read_byte(mixed.pulses, mixed.seuil, mixed.pulse_cursor), 0xA5);
    // Seven bits and the end: the partial byte is dropped.
    EXPECT_EQ(read_byte(mixed.pulses, mixed.seuil, mixed.pulse_cursor), STATUS_END_OF_DATA);
}

TEST(ReadBytes, GivesWhatReadByteGivesAndLeavesTheCursorWhereItWould) {
    // Random entries of both signs, many of them negative in a row (runs of
    // followers), values around the window's edges and far outside it; a
    // seuil inside and outside the range of the comparisons made 16 bits
    // wide; lists of every size around the 64-entry blocks; a cursor
    // anywhere; and both a few bytes and all of them asked for, so that the
    // last byte wanted ends inside a block taken whole or not.
    std::mt19937 random(2023);
    std::size_t total = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t count = round < 300 ? static_cast<std::size_t>(round) : random() % 2000;
        const std::int32_t seuil = round % 7 == 0 ? static_cast<std::int32_t>(random() % 40000)
                                                  : static_cast<std::int32_t>(random() % 60);
        std::vector<std::int32_t> pulses(count);
        // Every third list is tape signal: bits at every other entry, from
        // either place, with now and then an entry out of step.
        const bool tape = round % 3 == 1;
        const std::size_t phase = random() % 2;
        for (std::size_t i = 0; i < count; ++i) {
            const int kind = static_cast<int>(random() % 10);
            const auto near = static_cast<std::int32_t>(random() % (3 * seuil + 3));
            if (tape && random() % 500 != 0) {
                pulses[i] = i % 2 == phase ? seuil / 3 + near % (2 * seuil - seuil / 3 + 1) : -14;
                continue;
            }
            // The values each side of what an entry's byte holds, now and then.
            constexpr std::int32_t EDGES[] = {-129, -128, -127, 127, 128, 129};
            pulses[i] = random() % 40 == 0 ? EDGES[random() % 6]
                        : kind < 4         ? near
                        : kind < 8         ? -near
                        : kind < 9         ? static_cast<std::int32_t>(random())
                                           : -static_cast<std::int32_t>(random() % 0x7FFFFFFF);
        }
        const auto cursor = static_cast<std::int32_t>(count > 0 ? random() % (count + 1) : 0);
        const auto wanted = static_cast<std::int32_t>(random() % 2 == 0 ? 1 + random() % 5 : 1000);

        BobinalixState one_by_one;
        set_pulses(one_by_one, pulses, seuil);
        one_by_one.pulse_cursor = cursor;
        std::vector<std::uint8_t> expected;
        for (std::int32_t i = 0; i < wanted; ++i) {
            const int byte =
                read_byte(one_by_one.pulses, one_by_one.seuil, one_by_one.pulse_cursor);
            if (byte < 0) {
                break;
            }
            expected.push_back(static_cast<std::uint8_t>(byte));
        }

        BobinalixState bulk;
        set_pulses(bulk, pulses, seuil);
        bulk.pulse_cursor = cursor;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
        bytes.resize(static_cast<std::size_t>(
            read_bytes(bulk.pulses, bulk.seuil, bulk.pulse_cursor, bytes.data(), wanted)));
        ASSERT_EQ(bytes, expected) << "round " << round;
        ASSERT_EQ(bulk.pulse_cursor, one_by_one.pulse_cursor) << "round " << round;
        total += bytes.size();
    }
    EXPECT_GT(total, 20000u); // the cases do decode bytes
}
