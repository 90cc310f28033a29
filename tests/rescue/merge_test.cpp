#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/k7.h"
#include "rescue/merge.h"
#include "tests/rescue/rescue_test_support.h"

using namespace common;
using namespace rescue;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t RATE = 44100;
constexpr int BLOCKS = 10;

// A tape: a 5-byte header, a 1-byte block, then blocks of 256 bytes, the
// data drawn from `seed`. Tape B shares its first block with tape A's third,
// as two programs share a loader.
std::vector<Bytes> make_tape(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Bytes> tape;
    for (int b = 0; b < BLOCKS; ++b) {
        const int length = b == 0 ? 5 : (b == 1 ? 1 : 256);
        Bytes block = {k7_length_byte(length)};
        for (int i = 0; i < length; ++i) {
            block.push_back(static_cast<std::uint8_t>(random()));
        }
        tape.push_back(block);
    }
    return tape;
}

const std::vector<Bytes> TAPE_A = make_tape(1);
const std::vector<Bytes> TAPE_B = [] {
    std::vector<Bytes> tape = make_tape(2);
    tape[0] = TAPE_A[2];
    return tape;
}();

// A take described block by block: "3o" is block 3 of tape A read OK, "*3o"
// block 3 of tape B. After the number: o OK; x OK but one bit wrong; m bits
// missing (the first 20 bytes at most); c cut by the end (the first 40 at
// most); a no
// sync after (all bits); f the tail of the block whose start was lost; w
// bits missing after a length byte read wrong; dN doubtful bits, bit N read
// wrong.
TakeBlocks take_of(const std::string& layout) {
    TakeBlocks take;
    std::istringstream tokens(layout);
    double time = 0.5;
    for (std::string token; tokens >> token;) {
        const bool other = token[0] == '*';
        const std::size_t digits = other ? 1 : 0;
        std::size_t used = 0;
        const std::size_t number = std::stoul(token.substr(digits), &used);
        const std::size_t at = digits + used;
        const Bytes& truth = (other ? TAPE_B : TAPE_A)[number - 1];
        BlockResult block;
        block.length = k7_data_count(truth[0]);
        block.bytes = truth;
        block.start = time * RATE;
        block.end = (time + 1.5) * RATE;
        time += 2;
        switch (token[at]) {
        case 'o':
            block.state = BlockState::Ok;
            break;
        case 'x':
            block.state = BlockState::Ok;
            block.bytes.back() ^= 0x04;
            break;
        case 'm':
            block.state = BlockState::MissingBits;
            block.bytes.resize(std::min<std::size_t>(20, block.bytes.size() - 1));
            break;
        case 'c':
            block.state = BlockState::CutByEnd;
            block.bytes.resize(std::min<std::size_t>(40, block.bytes.size() - 1));
            break;
        case 'a':
            block.state = BlockState::NoSyncAfter;
            break;
        case 'w':
            block.state = BlockState::MissingBits;
            block.length = 7 + static_cast<int>(number);
            block.bytes.resize(5);
            block.bytes[0] = static_cast<std::uint8_t>(block.length);
            break;
        case 'f':
            block.state = BlockState::NoSyncBefore;
            block.length = -1;
            block.bytes.erase(block.bytes.begin(),
                              block.bytes.begin() + static_cast<long>(block.bytes.size() / 2));
            break;
        case 'd': {
            block.state = BlockState::DoubtfulBits;
            const std::size_t bit = std::stoul(token.substr(at + 1)) % (8 * block.bytes.size());
            block.bytes[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
            break;
        }
        default:
            ADD_FAILURE() << "no such block: " << token;
        }
        take.blocks.push_back(block);
    }
    return take;
}

// The merged tape in short: per block O<take> for OK from that take, C for
// a conflict, V for a vote, M for missing; then "|", and per take "1" when
// it took part, "0" when it was left out.
std::string summary_of(const MergeResult& merged) {
    std::string text;
    for (const MergedBlock& block : merged.blocks) {
        text += text.empty() ? "" : " ";
        switch (block.state) {
        case MergedState::Ok:
            text += 'O';
            text += std::to_string(block.from_take + 1);
            break;
        case MergedState::Conflict:
            text += "C";
            break;
        case MergedState::Vote:
            text += "V";
            break;
        case MergedState::Missing:
            text += "M";
            break;
        }
    }
    text += " |";
    for (bool aligned : merged.aligned) {
        text += aligned ? "1" : "0";
    }
    return text;
}

struct Case {
    const char* name;
    std::vector<const char*> takes;
    const char* merged;
};

class MergeCases : public ::testing::TestWithParam<Case> {};

// The merged tape's blocks, and every OK or voted block is a block of tape
// A, in the tape's order.
TEST_P(MergeCases, MergedTape) {
    const Case& c = GetParam();
    std::vector<TakeBlocks> takes;
    for (const char* layout : c.takes) {
        takes.push_back(take_of(layout));
    }
    const MergeResult merged = merge_takes(takes);
    EXPECT_EQ(summary_of(merged), c.merged);
    auto next = TAPE_A.begin();
    for (const MergedBlock& block : merged.blocks) {
        EXPECT_EQ(block.number, &block - merged.blocks.data() + 1);
        if (block.state == MergedState::Ok || block.state == MergedState::Vote) {
            const auto found = std::find(next, TAPE_A.end(), block.bytes);
            EXPECT_NE(found, TAPE_A.end()) << block.number;
            next = found == TAPE_A.end() ? next : found + 1;
        }
    }
}

const Case CASES[] = {
    {"ThreeTakesEachWithOtherDamage",
     {"1o 2o 3o 4m 5o 6o 7m 8o", "1o 2o 3m 4o 5o 6o 7o 8m", "3f 4o 5o 6o 7o 8o"},
     "O1 O1 O1 O2 O1 O1 O2 O1 |111"},
    // A take of one stretch: its first block is the tail of the block before.
    {"ReRecordedStretch", {"1o 2o 3o 4m 5o 6o 7o", "3f 4o 5c"}, "O1 O1 O1 O2 O1 O1 O1 |11"},
    // A damaged block keeps its place, whatever length it read.
    {"ADamagedBlockWithAWrongLength", {"1o 2o 3o 4m 5o 6o 7o", "3o 4w"}, "O1 O1 O1 M O1 O1 O1 |11"},
    // The first take started late: the second one's blocks come first.
    {"TakeThatStartsBeforeTheFirst", {"4o 5o 6m", "1o 2o 3o 4o 5m 6o"}, "O2 O2 O2 O1 O1 O2 |11"},
    // A long dropout took block 5 away from the first take, with no trace.
    {"BlockThatTheFirstTakeLost", {"1o 2o 3o 4o 6o 7o", "3o 4o 5o 6a"}, "O1 O1 O1 O1 O2 O1 O1 |11"},
    // Two 1-byte blocks or two zero blocks may be equal; the order decides.
    {"TakesOfAnotherTape",
     {"1o 2o 3o 4m 5o", "*2o *3o *4o *5o", "3o 4o 5o"},
     "O1 O1 O1 O3 O1 |101"},
    {"AnotherTapeGivenFirst", {"*2o *3o *4o", "1o 2o 3m 4o", "2o 3o 4a"}, "O2 O2 O3 O2 |011"},
    // Tape B starts with tape A's third block: one block in common, and all
    // the others differ.
    {"AnotherTapeThatSharesABlock",
     {"1o 2o 3o 4o 5m 6o", "*1o *2o *3o *4o"},
     "O1 O1 O1 O1 M O1 |10"},
    {"TwoOKCopiesThatDiffer", {"1o 2o 3o 4o", "1o 2o 3x 4o"}, "O1 O1 C O1 |11"},
    {"ThreeDoubtfulCopiesVote", {"1o 2o 3d100 4o", "2o 3d900 4o", "3d17 4o"}, "O1 O1 V O1 |111"},
    {"TwoDoubtfulCopiesDoNotVote", {"1o 2o 3d100 4o", "2o 3d900 4o"}, "O1 O1 M O1 |11"},
    // A copy with bits missing does not line up with the others.
    {"ACopyWithBitsMissingDoesNotVote", {"1o 3d100 4o", "1o 3d900 4o", "1o 3m 4o"}, "O1 M O1 |111"},
    // Four copies, two against two on bit 100: no majority.
    {"ATieIsNoMajority",
     {"2o 3d100 4o", "2o 3d100 4o", "2o 3d900 4o", "2o 3d900 4o"},
     "O1 M O1 |1111"},
    {"CopiesWithNoSyncAfterVote", {"1o 3a 4o", "1o 3a 4o", "1o 3d5 4o"}, "O1 V O1 |111"},
    // Blocks of 256 bytes that agree by their length alone, after a length
    // byte read wrong: the blocks stay at their places rather than shift to
    // pair lengths.
    {"LengthsDoNotShiftTheBlocks",
     {"1m 2o 3w 4o 5o 6w 7a 8w 9d598 10o", "1w 2d1679 3w 4d1376 5a 6o 7w 8a 9w", "7o 8a 9d323"},
     "M O1 M O1 O1 O2 O3 M M O1 |111"},
    {"ABlockLostWholeCostsMoreThanAPlace",
     {"1o 2m 3o 4a 5a 6c 7w 8w 9w 10d340", "7o 8a 9o 10o", "1d1836 2m 3m 4o 5o 6a 7m 8w"},
     "O1 M O1 O3 O3 M O2 M O2 O2 |111"},
    {"NothingInCommon", {"1o 2o 3o", "6o 7o 8o"}, "O1 O1 O1 |10"},
    {"TakesWithNoBlock", {"", "1o 2o", ""}, "O2 O2 |010"},
};

INSTANTIATE_TEST_SUITE_P(Merge, MergeCases, ::testing::ValuesIn(CASES),
                         rescue_test::case_name<Case>);

} // namespace

// A block that is not OK is to be recorded again in the take that came
// nearest to reading it, at that take's times; a conflict shows both takes
// and keeps the first take's copy for --keep-damaged.
TEST(Merge, WhatABlockThatIsNotOKTells) {
    const MergeResult merged = merge_takes(
        {take_of("1o 2o 3m 4o 5o 6m"), take_of("2o 3a 4o 5x 6c"), take_of("2o 3c 4o 5o 6f")});
    ASSERT_EQ(merged.blocks.size(), 6u);
    const MergedBlock& missing = merged.blocks[2];
    EXPECT_EQ(missing.state, MergedState::Missing);
    EXPECT_EQ(missing.take, 1); // no sync after: the bits were all there
    EXPECT_EQ(missing.take_state, BlockState::NoSyncAfter);
    EXPECT_DOUBLE_EQ(missing.start, 2.5);
    EXPECT_DOUBLE_EQ(missing.end, 4.0);
    EXPECT_EQ(missing.damaged_takes, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(missing.ok_takes.empty());
    EXPECT_EQ(missing.length, 256);
    EXPECT_EQ(missing.bytes, TAPE_A[2]); // as that copy was read, whole

    const MergedBlock& conflict = merged.blocks[4];
    EXPECT_EQ(conflict.state, MergedState::Conflict);
    EXPECT_EQ(conflict.conflict_takes, (std::vector<int>{0, 1}));
    EXPECT_EQ(conflict.ok_takes, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(conflict.take, 0);
    EXPECT_EQ(conflict.bytes, TAPE_A[4]);

    // Bits missing, cut by the end, a tail: the bits missing came nearest;
    // what is kept of a cut copy is padded with zero bytes to its length.
    const MergedBlock& last = merged.blocks[5];
    EXPECT_EQ(last.state, MergedState::Missing);
    EXPECT_EQ(last.take, 0);
    EXPECT_EQ(last.take_state, BlockState::MissingBits);
    Bytes padded(TAPE_A[5].begin(), TAPE_A[5].begin() + 20);
    padded.resize(257, 0);
    EXPECT_EQ(last.bytes, padded);

    const MergedBlock& ok = merged.blocks[1];
    EXPECT_EQ(ok.state, MergedState::Ok);
    EXPECT_EQ(ok.from_take, 0);
    EXPECT_EQ(ok.ok_takes, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ok.take, 0);
    EXPECT_DOUBLE_EQ(ok.start, 2.5);
}

TEST(Merge, AVoteCountsTheBitsTheCopiesDisagreeOn) {
    const MergeResult merged =
        merge_takes({take_of("1o 3d100 4o"), take_of("1o 3d900 4o"), take_of("1o 3d901 4o")});
    ASSERT_EQ(merged.blocks.size(), 3u);
    EXPECT_EQ(merged.blocks[1].state, MergedState::Vote);
    EXPECT_EQ(merged.blocks[1].vote_copies, 3);
    EXPECT_EQ(merged.blocks[1].disagreeing_bits, 3);
    EXPECT_EQ(merged.blocks[1].length, 256);
    EXPECT_EQ(merged.blocks[1].damaged_takes, (std::vector<int>{0, 1, 2}));
}

TEST(Merge, K7BlockBytes) {
    BlockResult block;
    block.length = 4;
    block.bytes = {9, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(k7_block_bytes(block), (Bytes{4, 1, 2, 3, 4}));
    block.bytes = {};
    EXPECT_EQ(k7_block_bytes(block), (Bytes{4, 0, 0, 0, 0}));
    block.length = 256;
    block.bytes = {0, 7};
    EXPECT_EQ(k7_block_bytes(block).size(), 257u);
    block.length = -1;
    EXPECT_TRUE(k7_block_bytes(block).empty());
}

// Takes of random stretches of a tape, the first one whole, each block read
// OK or damaged in one of the ways the decoder reports: the merge's OK
// blocks are always true blocks in the tape's order, and when every take
// was matched, every block that some take read OK comes out OK. (A take
// that holds no OK block and no damaged one that agrees with a copy gives
// nothing to match it by.)
TEST(Merge, RandomTakesGiveBackEveryBlockSomeTakeReadOK) {
    std::mt19937 random(23);
    const char kinds[] = {'o', 'm', 'c', 'a', 'd', 'w'};
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> layouts;
        std::vector<bool> read_ok(BLOCKS, false);
        for (int t = 0; t < 3; ++t) {
            int first = static_cast<int>(random() % 8) + 1;
            int last = std::min(BLOCKS, first + 2 + static_cast<int>(random() % 8));
            if (t == 0) {
                first = 1;
                last = BLOCKS;
            }
            // Half the takes start inside the block before their first.
            std::string layout;
            if (random() % 2 == 0 && first > 1) {
                layout = std::to_string(first - 1) + "f";
            }
            for (int b = first; b <= last; ++b) {
                const char kind = kinds[random() % sizeof kinds];
                layout += layout.empty() ? "" : " ";
                layout += std::to_string(b);
                layout += kind;
                if (kind == 'd') {
                    layout += std::to_string(random() % 2000);
                }
                read_ok[static_cast<std::size_t>(b - 1)] =
                    read_ok[static_cast<std::size_t>(b - 1)] || kind == 'o';
            }
            layouts.push_back(layout);
        }
        std::vector<TakeBlocks> takes;
        for (const std::string& layout : layouts) {
            takes.push_back(take_of(layout));
        }
        const MergeResult merged = merge_takes(takes);
        const std::string trace = layouts[0] + " / " + layouts[1] + " / " + layouts[2];
        std::vector<bool> merged_ok(BLOCKS, false);
        auto next = TAPE_A.begin();
        for (const MergedBlock& block : merged.blocks) {
            if (block.state != MergedState::Ok) {
                continue;
            }
            const auto found = std::find(next, TAPE_A.end(), block.bytes);
            ASSERT_NE(found, TAPE_A.end()) << trace;
            merged_ok[static_cast<std::size_t>(found - TAPE_A.begin())] = true;
            next = found + 1;
        }
        if (std::count(merged.aligned.begin(), merged.aligned.end(), true) == 3) {
            ++matched;
            EXPECT_EQ(merged_ok, read_ok) << trace;
        }
    }
    EXPECT_GT(matched, 2900);
}
