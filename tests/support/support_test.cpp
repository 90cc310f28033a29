// The shared test helpers whose faults would hide others: a golden text read
// wrongly, or a K7 image split into the wrong blocks, would let a test pass
// against the wrong expectation.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/golden_text.h"
#include "tests/support/k7_blocks.h"
#include "tests/support/scratch_folder.h"

namespace {

using test_support::Bytes;
using test_support::golden_text;

TEST(GoldenText, IsTheFileByteForByte) {
    test_support::ScratchFolder folder;
    // Accents, a CRLF, a lone CR, a NUL and no newline at the end.
    const std::string text = std::string("Fen\xc3\xaatre\r\n\xc2\xab oui \xc2\xbb\rfin\0.", 22);
    test_support::write_bytes(folder.path() / "text.txt", Bytes(text.begin(), text.end()));
    EXPECT_EQ(golden_text(folder.path(), "text.txt"), text);
    // Longer than one read.
    const std::string long_text(10000, 'x');
    test_support::write_bytes(folder.path() / "long.txt",
                              Bytes(long_text.begin(), long_text.end()));
    EXPECT_EQ(golden_text(folder.path(), "long.txt"), long_text);
}

TEST(GoldenText, AMissingUnreadableOrEmptyFileFailsTheTestThatAsks) {
    test_support::ScratchFolder folder;
    std::filesystem::create_directory(folder.path() / "folder.txt");
    test_support::write_bytes(folder.path() / "empty.txt", {});
    for (const char* name : {"absent.txt", "folder.txt", "empty.txt"}) {
        SCOPED_TRACE(name);
        try {
            golden_text(folder.path(), name);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            // The message names the file, so the failure says what to mend.
            EXPECT_NE(std::string(error.what()).find(folder.file(name)), std::string::npos)
                << error.what();
        }
    }
}

TEST(K7Blocks, SplitsAnImageAtItsLengthBytes) {
    using Blocks = std::vector<Bytes>;
    Bytes full = {0};
    for (int i = 0; i < 256; ++i) {
        full.push_back(static_cast<std::uint8_t>(i + 1));
    }
    Bytes full_then_one = full;
    full_then_one.insert(full_then_one.end(), {1, 0x42});
    const Bytes full_cut(full.begin(), full.end() - 1);
    struct Case {
        const char* name;
        Bytes image;
        Blocks blocks;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"blocks of 1 and 2 bytes", {1, 0, 2, 0xFE, 0}, {{1, 0}, {2, 0xFE, 0}}},
        {"a length byte of 0 announces 256 bytes", full_then_one, {full, {1, 0x42}}},
        {"256 bytes announced, 255 there", full_cut, {full_cut}},
        {"a last block cut short", {2, 7, 7, 3, 8}, {{2, 7, 7}, {3, 8}}},
        {"a length byte alone at the end", {1, 9, 5}, {{1, 9}, {5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::k7_blocks(c.image), c.blocks);
    }
}

} // namespace
