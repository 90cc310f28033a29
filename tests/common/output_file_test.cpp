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

using namespace common;

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::names_in;
using test_support::read_bytes;
using test_support::ScratchFolder;
using test_support::write_bytes;

namespace {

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

namespace {

// Everything but the target: the new file kept beside it, if any.
std::vector<std::string> others_than(const fs::path& folder, const std::string& name) {
    std::vector<std::string> names = names_in(folder);
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    return names;
}

bool kept_name_of(const std::string& kept, const std::string& stem, const std::string& extension) {
    const std::string name = fs::path(kept).filename().string();
    return name.rfind(stem + KEPT_MARK, 0) == 0 &&
           name.size() == stem.size() + std::strlen(KEPT_MARK) + 6 + extension.size() &&
           name.substr(name.size() - extension.size()) == extension;
}

} // namespace

// The commit replaces only what stood at the target when the output was
// created. A file put in its place meanwhile, a link to another file, a
// file where there was none: each stays as it is, and the new file is kept
// beside it under a name of its own, its extension kept. A target that
// went meanwhile is simply written.
TEST(OutputFile, TargetChangedSinceItsCreationIsNeverReplaced) {
    enum class Change { OtherFile, LinkToOther, CreatedWhenMissing, Removed };
    for (const Change change :
         {Change::OtherFile, Change::LinkToOther, Change::CreatedWhenMissing, Change::Removed}) {
        SCOPED_TRACE(static_cast<int>(change));
        ScratchFolder folder;
        const std::string target = folder.file("jeu.k7");
        write_bytes(folder.file("autre"), {'a'});
        if (change != Change::CreatedWhenMissing) {
            write_bytes(target, {'o', 'l', 'd'});
        }
        FileSlot slot;
        OutputFile output(slot);
        ASSERT_TRUE(output.create(target, "wb"));
        EXPECT_EQ(output.replaces_a_file(), change != Change::CreatedWhenMissing);
        write_through(slot, {1, 9});
        switch (change) {
        case Change::OtherFile:
            write_bytes(folder.file("nouveau"), {'n'});
            fs::rename(folder.file("nouveau"), target);
            break;
        case Change::LinkToOther:
            fs::remove(target);
            fs::create_symlink("autre", target);
            break;
        case Change::CreatedWhenMissing:
            write_bytes(target, {'n'});
            break;
        case Change::Removed:
            fs::remove(target);
            break;
        }

        const CommitResult result = output.commit();

        EXPECT_EQ(read_bytes(folder.file("autre")), Bytes{'a'});
        if (change == Change::Removed) {
            EXPECT_EQ(result, CommitResult::Done);
            EXPECT_EQ(read_bytes(target), (Bytes{1, 9}));
            EXPECT_EQ(others_than(folder.path(), "jeu.k7"), std::vector<std::string>{"autre"});
            continue;
        }
        EXPECT_EQ(result, CommitResult::TargetChanged);
        EXPECT_TRUE(kept_name_of(output.kept_path(), "jeu", ".k7")) << output.kept_path();
        EXPECT_EQ(read_bytes(output.kept_path()), (Bytes{1, 9}));
        EXPECT_EQ(read_bytes(target), change == Change::LinkToOther ? Bytes{'a'} : Bytes{'n'});
        EXPECT_EQ(others_than(folder.path(), "jeu.k7").size(), 2u); // autre and the kept file
    }
}

// The state the run asked about must still hold when the output is
// created; and no output replaces a file the run reads, whatever name
// leads to it.
TEST(OutputFile, AskedStateAndInputsAreCheckedAtCreation) {
    ScratchFolder folder;
    const std::string target = folder.file("jeu.k7");
    write_bytes(target, {'o', 'l', 'd'});
    const PathState asked = path_state(target);
    write_bytes(folder.file("jeu.wav"), {'r'});
    {
        FileSlot slot;
        OutputFile output(slot);
        EXPECT_EQ(output.open(target, "wb", asked), OutputOpening::Created);
    }
    fs::remove(target);
    write_bytes(target, {'n', 'e', 'w'});
    for (const std::optional<PathState>& expected :
         {std::optional<PathState>(asked), std::optional<PathState>(PathState{})}) {
        FileSlot slot;
        OutputFile output(slot);
        EXPECT_EQ(output.open(target, "wb", expected), OutputOpening::Changed);
        EXPECT_FALSE(slot.is_open());
    }
    for (const bool hard : {false, true}) {
        fs::remove(target);
        if (hard) {
            fs::create_hard_link(folder.file("jeu.wav"), target);
        } else {
            fs::create_symlink("jeu.wav", target);
        }
        FileSlot slot;
        OutputFile output(slot);
        output.never_replace(identity_of_path(folder.file("jeu.wav")));
        EXPECT_EQ(output.open(target, "wb"), OutputOpening::IsAnInput) << hard;
    }
    EXPECT_EQ(read_bytes(folder.file("jeu.wav")), Bytes{'r'});
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"jeu.k7", "jeu.wav"}));
}

// A partial output kept beside the target leaves the target as it was; its
// name keeps the extension, found as derive_output_name finds it.
TEST(OutputFile, KeptBesideTheTargetUnderANameOfItsOwn) {
    struct Case {
        const char* name;
        const char* stem;
        const char* extension;
    };
    ScratchFolder folder;
    for (const Case& c : {Case{"jeu.k7", "jeu", ".k7"}, Case{"bande", "bande", ""},
                          Case{".cache.wav", ".cache", ".wav"}, Case{".k7", ".k7", ""}}) {
        SCOPED_TRACE(c.name);
        const std::string target = folder.file(c.name);
        write_bytes(target, {'o', 'l', 'd'});
        FileSlot slot;
        OutputFile output(slot);
        ASSERT_TRUE(output.create(target, "w+b"));
        write_through(slot, {4, 2});
        ASSERT_TRUE(output.keep_beside());
        EXPECT_FALSE(slot.is_open());
        EXPECT_EQ(read_bytes(target), (Bytes{'o', 'l', 'd'}));
        EXPECT_TRUE(kept_name_of(output.kept_path(), c.stem, c.extension)) << output.kept_path();
        EXPECT_EQ(read_bytes(output.kept_path()), (Bytes{4, 2}));
        fs::remove(output.kept_path());
    }
}
