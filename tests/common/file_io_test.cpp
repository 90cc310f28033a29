#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_io.h"

namespace fs = std::filesystem;

TEST(FileSlot, ClosesOnceAndEmptiesItself) {
    fs::path path = fs::temp_directory_path() / "bobinalix_slot_test.bin";
    FileSlot slot;
    ASSERT_TRUE(slot.open(path.string(), "wb"));
    EXPECT_TRUE(slot.is_open());
    EXPECT_TRUE(slot.close());
    EXPECT_FALSE(slot.is_open());
    EXPECT_TRUE(slot.close()); // nothing left to close
    fs::remove(path);
}

TEST(OpenUtf8, RefusesAFolderAndAMissingFile) {
    EXPECT_EQ(open_utf8(fs::temp_directory_path().string(), "rb"), nullptr);
    EXPECT_EQ(open_utf8("/nonexistent/bobinalix/none.wav", "rb"), nullptr);
    EXPECT_EQ(open_utf8("", "rb"), nullptr);
}
