#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::read_bytes;
using test_support::ScratchFolder;
using test_support::write_bytes;

namespace {

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void write_through(FileSlot& slot, const Bytes& bytes) {
    ASSERT_TRUE(slot.is_open());
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), slot.get()), bytes.size());
}

} // namespace

// Until the commit the old file is whole and the new content sits in a file
// beside it, named after it; the commit puts the new content in its place
// with the old file's rights, and leaves nothing else.
TEST(OutputFile, OldFileStaysWholeUntilTheCommit) {
    ScratchFolder folder;
    const std::string target = folder.file("jeu.k7");
    write_bytes(target, {'o', 'l', 'd'});
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    FileSlot slot;
    OutputFile output(slot);
    ASSERT_TRUE(output.create(target, "w+b"));
    write_through(slot, {1, 0x42});
    std::fflush(slot.get());

    EXPECT_EQ(read_bytes(target), (Bytes{'o', 'l', 'd'}));
    const std::vector<std::string> during = names_in(folder.path());
    ASSERT_EQ(during.size(), 2u);
    const std::string pending = during[0] == "jeu.k7" ? during[1] : during[0];
    EXPECT_EQ(pending.rfind(std::string("jeu.k7") + TEMPORARY_MARK, 0), 0u) << pending;
    EXPECT_EQ(pending.size(), std::strlen("jeu.k7") + std::strlen(TEMPORARY_MARK) + 6);

    ASSERT_EQ(output.commit(), CommitResult::Done);
    EXPECT_FALSE(slot.is_open());
    EXPECT_EQ(read_bytes(target), (Bytes{1, 0x42}));
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"jeu.k7"});
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// An output given up, or never committed, leaves the folder as it was.
TEST(OutputFile, DiscardedOutputLeavesNothing) {
    ScratchFolder folder;
    const std::string target = folder.file("jeu.wav");
    write_bytes(target, {'o', 'l', 'd'});
    FileSlot slot;
    {
        OutputFile output(slot);
        ASSERT_TRUE(output.create(target, "wb"));
        write_through(slot, {1, 2, 3});
        output.discard();
        EXPECT_FALSE(slot.is_open());
    }
    {
        OutputFile forgotten(slot);
        ASSERT_TRUE(forgotten.create(folder.file("new.wav"), "wb"));
    }
    EXPECT_FALSE(slot.is_open());
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"jeu.wav"});
    EXPECT_EQ(read_bytes(target), (Bytes{'o', 'l', 'd'}));
}

// What is not a regular file is never replaced: a folder, a FIFO, a device
// reached through a link. Nothing is created beside them.
TEST(OutputFile, RefusesToReplaceWhatIsNotARegularFile) {
    ScratchFolder folder;
    fs::create_directory(folder.file("folder.k7"));
    ASSERT_EQ(mkfifo(folder.file("fifo.k7").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", folder.file("null.k7"));
    const std::vector<std::string> before = names_in(folder.path());
    for (const char* name : {"folder.k7", "fifo.k7", "null.k7"}) {
        FileSlot slot;
        OutputFile output(slot);
        EXPECT_FALSE(output.create(folder.file(name), "w+b")) << name;
        EXPECT_FALSE(slot.is_open());
    }
    EXPECT_EQ(names_in(folder.path()), before);
}

// Writing through a link replaces the file that it names, in that file's own
// folder; the link stays a link.
TEST(OutputFile, LinkedTargetIsReplacedWhereItLies) {
    ScratchFolder folder;
    fs::create_directory(folder.file("elsewhere"));
    const std::string real = folder.file("elsewhere/jeu.k7");
    write_bytes(real, {'o', 'l', 'd'});
    fs::create_symlink(real, folder.file("jeu.k7"));
    FileSlot slot;
    OutputFile output(slot);
    ASSERT_TRUE(output.create(folder.file("jeu.k7"), "wb"));
    write_through(slot, {1, 7});
    ASSERT_EQ(output.commit(), CommitResult::Done);
    EXPECT_TRUE(fs::is_symlink(folder.file("jeu.k7")));
    EXPECT_EQ(read_bytes(real), (Bytes{1, 7}));
    EXPECT_EQ(names_in(folder.file("elsewhere")), std::vector<std::string>{"jeu.k7"});
}

// A name near the file system's limit still gets its temporary file: the
// name in it is shortened, at a character boundary.
TEST(OutputFile, LongestNamesStillGetATemporaryFile) {
    ScratchFolder folder;
    std::string name;
    while (name.size() < 250) {
        name += "é";
    }
    name += ".k7";
    FileSlot slot;
    OutputFile output(slot);
    ASSERT_TRUE(output.create(folder.file(name), "wb"));
    write_through(slot, {1, 1});
    ASSERT_EQ(output.commit(), CommitResult::Done);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{name});
}
