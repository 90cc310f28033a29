#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rescue/blocks.h"
#include "tests/rescue/rescue_test_support.h"

using namespace common;
using namespace rescue;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Periods laid end to end, in samples of a 44,100 Hz recording (one tape
// unit each), as the splitter would put them in a frame.
struct FrameBuilder {
    Frame frame;
    double at = 0;

    FrameBuilder& period(PeriodKind kind, float length) {
        Period p;
        p.start = at;
        p.length = length;
        p.first = length / 2;
        p.second = length / 2;
        p.end = at + length;
        p.kind = kind;
        p.leans_one = length > (NOMINAL_ZERO + NOMINAL_ONE) / 2;
        frame.periods.push_back(p);
        at = p.end;
        return *this;
    }
    FrameBuilder& bytes(const Bytes& values) {
        for (std::uint8_t value : values) {
            for (int bit = 0; bit < BITS_PER_BYTE; ++bit) {
                const bool one = ((value >> bit) & 1) != 0;
                period(one ? PeriodKind::One : PeriodKind::Zero, one ? NOMINAL_ONE : NOMINAL_ZERO);
            }
        }
        return *this;
    }
    FrameBuilder& sync() { return period(PeriodKind::Sync, NOMINAL_SYNC); }
};

std::vector<BlockResult> parse(const Frame& frame) {
    std::vector<BlockResult> blocks;
    parse_frame(frame, blocks);
    return blocks;
}

Frame synced(FrameBuilder& builder, FrameEnd end = FrameEnd::Sync) {
    builder.frame.synced_start = true;
    builder.frame.sync_periods = 4;
    builder.frame.end = end;
    return builder.frame;
}

const Bytes BLOCK = {5, 'H', 'E', 'C', 'T', 0xFE};

} // namespace

// Between two sync runs, a length byte and exactly the data it announces:
// OK, with the bytes as read.
TEST(BlockFraming, AWholeBlockIsOk) {
    FrameBuilder builder;
    builder.bytes(BLOCK);
    const std::vector<BlockResult> blocks = parse(synced(builder));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].state, BlockState::Ok);
    EXPECT_EQ(blocks[0].length, 5);
    EXPECT_EQ(blocks[0].bytes, BLOCK);
    EXPECT_DOUBLE_EQ(blocks[0].start, 0);
    // What the report draws: no failure, the lengths its bits and sync had.
    EXPECT_EQ(blocks[0].failure, -1);
    EXPECT_FLOAT_EQ(blocks[0].zero_length, NOMINAL_ZERO);
    EXPECT_FLOAT_EQ(blocks[0].one_length, NOMINAL_ONE);
    EXPECT_FLOAT_EQ(blocks[0].sync_length, NOMINAL_SYNC);
}

// Length byte 0 announces 256 data bytes.
TEST(BlockFraming, LengthByteZeroIs256) {
    Bytes block(257, 0x5A);
    block[0] = 0;
    FrameBuilder builder;
    builder.bytes(block);
    const std::vector<BlockResult> blocks = parse(synced(builder));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].state, BlockState::Ok);
    EXPECT_EQ(blocks[0].length, 256);
    EXPECT_EQ(blocks[0].bytes, block);
}

namespace {

struct DamageCase {
    const char* name;
    BlockState expected;
    void (*damage)(FrameBuilder&);
    FrameEnd end;
    double (*failure)(const Frame&); // where the reading failed, in the damaged frame
};

double start_of(const Frame& frame, std::size_t period) {
    return frame.periods[period].start;
}
double end_of(const Frame& frame, std::size_t period) {
    return frame.periods[period].end;
}

class BlockDamage : public ::testing::TestWithParam<DamageCase> {};

} // namespace

// Every way a block can fail the framing check is named, and the place
// where its reading failed is kept: where the bits ran short, the first bit
// past the count, the first unclear period, or where a sync should follow.
TEST_P(BlockDamage, IsNamed) {
    const DamageCase& c = GetParam();
    FrameBuilder builder;
    builder.bytes(BLOCK);
    c.damage(builder);
    const std::vector<BlockResult> blocks = parse(synced(builder, c.end));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].state, c.expected);
    EXPECT_EQ(blocks[0].length, 5);
    EXPECT_DOUBLE_EQ(blocks[0].failure, c.failure(builder.frame));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockDamage,
    ::testing::Values(
        DamageCase{"one_bit_lost", BlockState::MissingBits,
                   [](FrameBuilder& b) { b.frame.periods.erase(b.frame.periods.begin() + 20); },
                   FrameEnd::Sync, [](const Frame& f) { return end_of(f, 46); }},
        DamageCase{"one_bit_too_many", BlockState::ExtraBits,
                   [](FrameBuilder& b) { b.period(PeriodKind::Zero, NOMINAL_ZERO); },
                   FrameEnd::Sync, [](const Frame& f) { return start_of(f, 48); }},
        DamageCase{"a_doubtful_bit", BlockState::DoubtfulBits,
                   [](FrameBuilder& b) { b.frame.periods[30].kind = PeriodKind::Doubtful; },
                   FrameEnd::Sync, [](const Frame& f) { return start_of(f, 30); }},
        DamageCase{"a_click_inside", BlockState::DoubtfulBits,
                   [](FrameBuilder& b) { b.frame.periods[12].kind = PeriodKind::Short; },
                   FrameEnd::Sync, [](const Frame& f) { return start_of(f, 12); }},
        DamageCase{"silence_after_it", BlockState::NoSyncAfter, [](FrameBuilder&) {},
                   FrameEnd::Silence, [](const Frame& f) { return end_of(f, 47); }},
        DamageCase{"a_dropout_where_the_sync_was", BlockState::NoSyncAfter,
                   [](FrameBuilder& b) { b.period(PeriodKind::Gap, 300); }, FrameEnd::Sync,
                   [](const Frame& f) { return end_of(f, 47); }},
        DamageCase{"the_recording_ends_inside", BlockState::CutByEnd,
                   [](FrameBuilder& b) { b.frame.periods.resize(30); }, FrameEnd::EndOfData,
                   [](const Frame& f) { return end_of(f, 29); }}),
    rescue_test::case_name<DamageCase>);

// After a high-pass, a slow edge evens the halves of the first sync periods
// after the bits (while the levels still follow the bits'): periods of a
// sync's length without its shape, before the sync run that ends the frame,
// are no extra bits. A period too long for a bit but too short for a sync
// is one.
TEST(BlockFraming, SyncLengthPeriodsBeforeTheSyncRunAreNoBits) {
    FrameBuilder before_run;
    before_run.bytes(BLOCK)
        .period(PeriodKind::Long, 0.9f * NOMINAL_SYNC)
        .period(PeriodKind::Long, NOMINAL_SYNC);
    std::vector<BlockResult> blocks = parse(synced(before_run));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].state, BlockState::Ok);
    EXPECT_EQ(blocks[0].bytes, BLOCK);

    FrameBuilder shorter;
    shorter.bytes(BLOCK).period(PeriodKind::Long, 0.75f * NOMINAL_SYNC);
    blocks = parse(synced(shorter));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].state, BlockState::ExtraBits);
}

// A frame that no sync run opens (after a long silence, or at the start of
// a recording) starts no OK block: its bits are reported, without a length,
// only when there are enough of them to be tape signal.
TEST(BlockFraming, NoSyncBeforeIsNeverOk) {
    FrameBuilder whole;
    whole.bytes(BLOCK);
    whole.frame.end = FrameEnd::Sync;
    const std::vector<BlockResult> blocks = parse(whole.frame);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].state, BlockState::NoSyncBefore);
    EXPECT_EQ(blocks[0].length, -1);
    // It failed where it starts, and no sync gave it a length.
    EXPECT_DOUBLE_EQ(blocks[0].failure, blocks[0].start);
    EXPECT_EQ(blocks[0].sync_length, 0);

    FrameBuilder noise;
    noise.bytes({0x12});
    noise.period(PeriodKind::Short, 9);
    noise.frame.end = FrameEnd::Sync;
    EXPECT_TRUE(parse(noise.frame).empty());
}

// What is left of a sync run hit by damage, one sync period, still parts two
// blocks when the first one is OK: its exact end confirms where the second
// starts.
TEST(BlockFraming, AnOkBlockAndOneSyncPeriodConfirmTheNext) {
    FrameBuilder builder;
    builder.bytes(BLOCK).sync().bytes({2, 'O', 'K'});
    const std::vector<BlockResult> blocks = parse(synced(builder));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].state, BlockState::Ok);
    EXPECT_EQ(blocks[1].state, BlockState::Ok);
    EXPECT_EQ(blocks[1].bytes, (Bytes{2, 'O', 'K'}));
}

// After a damaged block, a lone sync period confirms nothing: the bits after
// it are the damaged block's own while it could still be running (a lost
// crossing pair reads as a sync period), and a block of their own, never OK,
// once it cannot.
TEST(BlockFraming, AfterDamageALoneSyncPeriodStartsNoOkBlock) {
    FrameBuilder early;
    early.bytes({40, 1, 2}).sync().bytes({3, 'A', 'B', 'C'});
    const std::vector<BlockResult> inside = parse(synced(early));
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].state, BlockState::MissingBits);
    EXPECT_DOUBLE_EQ(inside[0].end, early.at);

    FrameBuilder late;
    late.bytes({2, 1, 0});
    late.frame.periods.pop_back();
    late.at = late.frame.periods.back().end;
    late.sync().bytes({3, 'A', 'B', 'C'});
    const std::vector<BlockResult> after = parse(synced(late));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].state, BlockState::MissingBits);
    EXPECT_EQ(after[1].state, BlockState::NoSyncBefore);
    EXPECT_EQ(after[1].length, 3);
}
