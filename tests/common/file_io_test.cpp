/*
 * Checks the opening and closing of files on a real file system, in a scratch folder made for each
 * test. Links, a FIFO, devices and a folder are set against regular files in reading and writing
 * modes. A refusal shows as a null pointer, and a file that does open is closed before its
 * contents are checked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/file_io.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

using namespace common;

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::read_bytes;
using test_support::ScratchFolder;
using test_support::write_bytes;

// Closing an empty slot counts as success, so a caller may close again without asking whether the
// slot is open.
TEST(FileSlot, ClosesOnceAndEmptiesItself) {
    ScratchFolder folder;
    FileSlot slot;
    ASSERT_TRUE(slot.open(folder.file("slot.bin"), "wb"));
    EXPECT_TRUE(slot.is_open());
    EXPECT_TRUE(slot.close());
    EXPECT_FALSE(slot.is_open());
    EXPECT_TRUE(slot.close()); // nothing left to close
}

// Only a regular file is opened, whatever a link leads to, and a FIFO with
// no writer is refused at once instead of waiting for one.
TEST(OpenUtf8, RefusesWhatIsNotARegularFileWithoutWaiting) {
    ScratchFolder folder;
    // Nothing opens the other end, so a plain blocking open for reading would hang the test here
    // rather than fail it.
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    fs::create_symlink(folder.file("fifo"), folder.file("to_fifo"));
    fs::create_symlink("/dev/zero", folder.file("to_zero"));
    const char* const refused[] = {"fifo", "to_fifo", "to_zero", ""};
    for (const char* name : refused) {
        for (const char* mode : {"rb", "wb", "w+b"}) {
            std::FILE* file = open_utf8(name[0] == '\0' ? "" : folder.file(name), mode);
            EXPECT_EQ(file, nullptr) << name << " " << mode;
            if (file != nullptr) {
                std::fclose(file);
            }
        }
    }
    EXPECT_EQ(open_utf8(folder.file("missing"), "rb"), nullptr);
    // A folder needs its own check, since on Linux fopen can open one for reading and only the
    // reads then fail.
    EXPECT_EQ(open_utf8(folder.path().string(), "rb"), nullptr);
    EXPECT_EQ(open_utf8("/dev/null", "wb"), nullptr);
    // The writing modes must not have replaced the FIFO with a regular file.
    EXPECT_TRUE(fs::is_fifo(folder.file("fifo")));
}

TEST(OpenUtf8, ReadsThroughALinkAndWritesAfterTheChecks) {
    ScratchFolder folder;
    write_bytes(folder.file("real.k7"), {1, 2, 3});
    fs::create_symlink(folder.file("real.k7"), folder.file("link.k7"));
    std::FILE* file = open_utf8(folder.file("link.k7"), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char bytes[4] = {};
    // Four bytes are asked for and three come back, so the file ends where it should.
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 3u);
    std::fclose(file);

    // "x" refuses a file that is there; "w" empties it and writes anew.
    EXPECT_EQ(open_utf8(folder.file("real.k7"), "wbx"), nullptr);
    file = open_utf8(folder.file("real.k7"), "w+b");
    ASSERT_NE(file, nullptr);
    std::fputc(9, file);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(read_bytes(folder.file("real.k7")), Bytes{9});
}
