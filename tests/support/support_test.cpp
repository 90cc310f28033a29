// The shared test helpers whose faults would hide others: a golden text read
// wrongly would let a test pass against the wrong expectation.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/golden_text.h"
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

} // namespace
