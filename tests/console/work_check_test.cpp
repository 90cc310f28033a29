// The check of a named recording's K7 file against the rescue's reading:
// which blocks differ, which are missing, and the lines that say so.

#include "console_test_support.h"

#include "console/work_check.h"

using namespace console;
using namespace rescue;

namespace {

// A block: its length byte and `size` data bytes, all `fill`.
Bytes block(int size, std::uint8_t fill) {
    // One byte more than the data, for the length byte that then replaces the first fill byte.
    Bytes bytes(static_cast<std::size_t>(size) + 1, fill);
    // A length of 256 does not fit in a byte and is written as 0; block(5, 'a') is the byte 5 and
    // then five 'a'.
    bytes[0] = static_cast<std::uint8_t>(size == 256 ? 0 : size);
    return bytes;
}

Bytes joined_blocks(const std::vector<Bytes>& blocks) {
    Bytes k7;
    for (const Bytes& b : blocks) {
        // Nothing is put between blocks, so their length bytes alone tell where the next one
        // starts.
        k7.insert(k7.end(), b.begin(), b.end());
    }
    return k7;
}

// The rescue's reading, in tape order; a block marked damaged is numbered
// in its place.
RescueBlocks reading(const std::vector<std::pair<Bytes, bool>>& blocks) {
    RescueBlocks rescue;
    int number = 0;
    for (const auto& [bytes, ok] : blocks) {
        // Numbers start at 1 and advance for damaged blocks too: good, damaged, good gives
        // ok_numbers 1, 3 and damaged_numbers 2.
        ++number;
        if (ok) {
            // ok and ok_numbers grow together, so the same index in both is the same block.
            rescue.ok.push_back(bytes);
            rescue.ok_numbers.push_back(number);
        } else {
            // Only the number of a damaged block is kept, not its bytes, so no K7 block can be
            // matched with it.
            rescue.damaged_numbers.push_back(number);
        }
    }
    return rescue;
}

std::string printed(const WorkCheck& check) {
    CapturedFile out;
    // The expected lines in the tests below contain these two file names.
    print_work_check(out.get(), check, "t.k7", "t.wav");
    return out.text();
}

} // namespace

TEST(WorkCheck, BlocksThatDifferAndBlocksMissing) {
    const Bytes a = block(5, 'a');
    const Bytes b = block(256, 'b');
    const Bytes c = block(1, 'c');
    const Bytes stray = block(3, 'x');
    // The length byte 0 announces 256 data bytes, but only 99 follow it.
    const Bytes b_cut(b.begin(), b.begin() + 100);
    struct Case {
        const char* name;
        Bytes k7;
        RescueBlocks rescue;
        // Block numbers counted in the K7 file, from 1.
        std::vector<int> differing;
        // Block numbers counted in the rescue's reading, damaged blocks included, so they can
        // differ from the K7 file's numbers for the same block.
        std::vector<int> rescue_missing;
        // Counts only blocks the rescue read well: a damaged one is listed in rescue_missing but
        // adds nothing here.
        int ok_missing;
    };
    // Blocks pair up in order. For the K7 blocks b, a, c against the reading a, b, c, the pairs
    // are a and c; b is left over on both sides, as block 1 of the K7 file and block 2 of the
    // reading.
    const Case cases[] = {
        {"the same blocks",
         joined_blocks({a, b, c}),
         reading({{a, true}, {b, true}, {c, true}}),
         {},
         {},
         0},
        {"nothing read by either", {}, reading({}), {}, {}, 0},
        {"a stray block: only it differs",
         joined_blocks({a, stray, b, c}),
         reading({{a, true}, {b, true}, {c, true}}),
         {2},
         {},
         0},
        {"a block lost",
         joined_blocks({a, c}),
         reading({{a, true}, {b, true}, {c, true}}),
         {},
         {2},
         1},
        {"a block the rescue found damaged",
         joined_blocks({a, b, c}),
         reading({{a, true}, {b, false}, {c, true}}),
         {2},
         {2},
         0},
        {"a damaged block that neither has",
         joined_blocks({a, c}),
         reading({{a, true}, {b, false}, {c, true}}),
         {},
         {2},
         0},
        {"the last block cut short",
         joined_blocks({a, c, b_cut}),
         reading({{a, true}, {c, true}, {b, true}}),
         {3},
         {3},
         1},
        {"the blocks in another order",
         joined_blocks({b, a, c}),
         reading({{a, true}, {b, true}, {c, true}}),
         {1},
         {2},
         1},
        {"an empty K7 file", {}, reading({{a, true}, {b, true}}), {}, {1, 2}, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const WorkCheck check = check_k7_blocks(row.k7, row.rescue);
        EXPECT_EQ(check.differing, row.differing);
        EXPECT_EQ(check.rescue_missing, row.rescue_missing);
        EXPECT_EQ(check.ok_missing, row.ok_missing);
        // One leftover block on either side is enough to refuse confirmation, even when it is a
        // damaged one and ok_missing is 0.
        EXPECT_EQ(check.confirmed(), row.differing.empty() && row.rescue_missing.empty());
    }
}

// A tape of many equal blocks, and garbage in the middle of it: the equal
// blocks pair up around the garbage, and only the garbage differs.
TEST(WorkCheck, ManyEqualBlocksPairAroundTheGarbage) {
    std::vector<Bytes> tape(600, block(256, 0));
    std::vector<std::pair<Bytes, bool>> blocks;
    for (const Bytes& b : tape) {
        blocks.push_back({b, true});
    }
    std::vector<Bytes> written = tape;
    // This replaces the tape's block 301, and the insertion after it adds block 302, so 599 of the
    // 600 tape blocks still have a partner and the file holds 601.
    written[300] = block(7, 1);
    written.insert(written.begin() + 301, block(9, 2));
    const WorkCheck check = check_k7_blocks(joined_blocks(written), reading(blocks));
    EXPECT_EQ(check.differing, (std::vector<int>{301, 302}));
    // Only the count is checked for the lost block: the tape's blocks are all equal, so which
    // number is reported missing depends on how they were paired.
    EXPECT_EQ(check.ok_missing, 1);
    EXPECT_EQ(check.k7_blocks, 601);
}

TEST(WorkCheck, Lines) {
    EXPECT_EQ(block_numbers_text({4}), "bloc 4");
    EXPECT_EQ(block_numbers_text({2, 3, 5}), "blocs 2, 3, 5");
    // A long run of numbers is shortened to its ends, while the 2, 3 of the line above stays
    // written out.
    EXPECT_EQ(block_numbers_text({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}), "blocs 1 a 10, 12");

    const Bytes a = block(5, 'a');
    const Bytes b = block(256, 'b');
    const RescueBlocks rescue = reading({{a, true}, {b, true}});
    // A K7 file that agrees with the reading prints nothing at all.
    EXPECT_EQ(printed(check_k7_blocks(joined_blocks({a, b}), rescue)), "");
    // One block of each kind checks the singular forms, "differe" and "absent"; the next case has
    // two and checks the plurals.
    EXPECT_EQ(printed(check_k7_blocks(joined_blocks({a, block(3, 'x')}), rescue)),
              "\nVerification : 1 bloc de t.k7 sur 2 differe de la lecture de sauvetage (bloc 2)"
              " ; essayez magnetrix --rescue t.wav"
              "\nLa lecture de sauvetage lit 2 blocs OK, dont 1 absent de t.k7");
    EXPECT_EQ(printed(check_k7_blocks(joined_blocks({block(3, 'x'), block(3, 'y')}), rescue)),
              "\nVerification : 2 blocs de t.k7 sur 2 different de la lecture de sauvetage "
              "(blocs 1, 2) ; essayez magnetrix --rescue t.wav"
              "\nLa lecture de sauvetage lit 2 blocs OK, dont 2 absents de t.k7");
    // No K7 block differs here, so the line names the missing block instead. That block is
    // damaged, so the line about blocks read OK is not printed.
    EXPECT_EQ(printed(check_k7_blocks(joined_blocks({a}), reading({{a, true}, {b, false}}))),
              "\nVerification : il manque a t.k7 le bloc 2 de la lecture de sauvetage ; "
              "essayez magnetrix --rescue t.wav");
}

// The rescue's blocks as it gives them: an echo of the tape's signal in the
// silence after it (print-through) is no block of the tape. It takes no
// number, and a K7 file without it is the tape; a damaged block keeps its
// number, and the block after it the next one.
TEST(WorkCheck, EchoesTakeNoNumber) {
    const Bytes a = block(5, 'a');
    const Bytes b = block(256, 'b');
    const Bytes c = block(1, 'c');
    // Passes the blocks one by one, in tape order, to add_rescue_block, which does the numbering
    // that reading() does by hand for the other tests.
    auto taken = [](const std::vector<std::pair<Bytes, BlockState>>& blocks) {
        RescueBlocks rescue;
        for (const auto& [bytes, state] : blocks) {
            BlockResult result;
            result.bytes = bytes;
            result.state = state;
            add_rescue_block(rescue, result);
        }
        return rescue;
    };
    // a takes number 1, the damaged c number 2 and the second b number 3; neither echo shifts
    // them.
    const RescueBlocks rescue = taken({{a, BlockState::Ok},
                                       {b, BlockState::EchoProbable},
                                       {c, BlockState::NoSyncAfter},
                                       {b, BlockState::Ok},
                                       {b, BlockState::EchoProbable}});
    EXPECT_EQ(rescue.ok, (std::vector<Bytes>{a, b}));
    EXPECT_EQ(rescue.ok_numbers, (std::vector<int>{1, 3}));
    EXPECT_EQ(rescue.damaged_numbers, (std::vector<int>{2}));
    // The K7 file does hold c, but the rescue's block 2 is damaged and cannot confirm it, so it
    // counts as differing. Both OK blocks are found, hence no second line.
    EXPECT_EQ(printed(check_k7_blocks(joined_blocks({a, c, b}), rescue)),
              "\nVerification : 1 bloc de t.k7 sur 3 differe de la lecture de sauvetage (bloc 2)"
              " ; essayez magnetrix --rescue t.wav");
    // Here the echoes repeat good blocks byte for byte; counted as blocks, they would be reported
    // missing from a K7 file that holds a and b once.
    const RescueBlocks echoed = taken({{a, BlockState::Ok},
                                       {b, BlockState::Ok},
                                       {a, BlockState::EchoProbable},
                                       {b, BlockState::EchoProbable}});
    EXPECT_EQ(printed(check_k7_blocks(joined_blocks({a, b}), echoed)), "");
}
