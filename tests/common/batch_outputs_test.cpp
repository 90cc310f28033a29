#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/batch_outputs.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

using namespace common;

namespace fs = std::filesystem;
using test_support::ScratchFolder;
using test_support::write_bytes;

// What an earlier K7 file of the batch is found by: its own name, or another
// name of the same existing file; never by a name of another file, or a name
// in another case where the file system tells case apart.
TEST(BatchOutputs, FindsTheEarlierK7FileByNameOrByFile) {
    ScratchFolder folder;
    const std::string face = folder.file("face.k7");
    write_bytes(face, {1, 0x42});
    write_bytes(folder.file("autre.k7"), {1, 0x43});
    fs::create_symlink("face.k7", folder.file("lien.k7"));
    BatchOutputs outputs;
    outputs.note(face, "face.A.wav");

    const struct {
        std::string k7_name;
        bool found;
    } cases[] = {
        {face, true},
        {(folder.path() / "." / "face.k7").string(), true}, // another spelling
        {folder.file("lien.k7"), true},                     // a link to it
        {folder.file("autre.k7"), false},
        {folder.file("absent.k7"), false},
#ifndef _WIN32
        {folder.file("FACE.k7"), false}, // another file where case counts
#endif
    };
    for (const auto& c : cases) {
        const BatchOutput* earlier = outputs.written_as(c.k7_name);
        ASSERT_EQ(earlier != nullptr, c.found) << c.k7_name;
        if (earlier != nullptr) {
            EXPECT_EQ(earlier->k7_name, face);
            EXPECT_EQ(earlier->recording_name, "face.A.wav");
        }
    }
}

// A second recording of one K7 file takes the first one's place, so the next
// warning names the recording that wrote the file last.
TEST(BatchOutputs, TheLastRecordingOfAFileIsKept) {
    ScratchFolder folder;
    const std::string face = folder.file("face.k7");
    write_bytes(face, {1, 0x42});
    BatchOutputs outputs;
    outputs.note(face, "face.A.wav");
    outputs.note(face, "face.B.wav");
    outputs.note(folder.file("absent.k7"), "absent.wav");
    ASSERT_NE(outputs.written_as(face), nullptr);
    EXPECT_EQ(outputs.written_as(face)->recording_name, "face.B.wav");
    ASSERT_NE(outputs.written_as(folder.file("absent.k7")), nullptr);
    outputs.clear();
    EXPECT_EQ(outputs.written_as(face), nullptr);
}
