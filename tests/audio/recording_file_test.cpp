#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/live_line.h"
#include "audio/recording_file.h"
#include "common/byte_source.h"
#include "rescue/wav_input.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_folder.h"

using namespace audio;
using namespace common;
using namespace rescue;
using test_support::Bytes;
using test_support::read_bytes;

namespace {

namespace fs = std::filesystem;

std::uint32_t u32_at(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset] | bytes[offset + 1] << 8 |
                                      bytes[offset + 2] << 16 |
                                      static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// The temporary file beside `target`, the only one there.
fs::path temporary_of(const fs::path& target) {
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        if (entry.path().filename().string().find(".incomplet-") != std::string::npos) {
            return entry.path();
        }
    }
    return {};
}

// At every moment of a recording its temporary file is a WAV file whose
// lengths count the frames written, and the target appears only at the end,
// holding every frame in the order given.
TEST(RecordingFile, IsAValidRecordingWhileItIsWritten) {
    test_support::ScratchFolder folder;
    const std::string target = folder.file("face.wav");
    const AudioFormat format{22050, 2, 16};
    RecordingFile file;
    ASSERT_TRUE(create_recording_file(file, target, format));
    std::vector<std::int16_t> frames;
    for (int chunk = 0; chunk < 3; ++chunk) {
        std::vector<std::int16_t> samples(2 * 100);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<std::int16_t>(chunk * 1000 + static_cast<int>(i) - 100);
        }
        ASSERT_TRUE(append_recording(file, samples.data(), 100));
        ASSERT_TRUE(update_recording_lengths(file));
        frames.insert(frames.end(), samples.begin(), samples.end());
        const Bytes now = read_bytes(temporary_of(target));
        ASSERT_EQ(now.size(), 44 + frames.size() * 2);
        EXPECT_EQ(u32_at(now, 4), now.size() - 8);
        EXPECT_EQ(u32_at(now, 40), now.size() - 44);
        EXPECT_FALSE(fs::exists(target));
    }
    ASSERT_EQ(finish_recording_file(file), CommitResult::Done);
    EXPECT_TRUE(temporary_of(target).empty());
    const Bytes written = read_bytes(target);
    MemorySource source(written.data(), written.size());
    RecordingFormat read;
    ASSERT_EQ(read_recording_format(source, static_cast<std::int64_t>(written.size()), read),
              RecordingStatus::Ok);
    EXPECT_EQ(read.layout.sample_rate, 22050u);
    EXPECT_EQ(read.channels, 2);
    EXPECT_EQ(read.container_bytes, 2);
    ASSERT_EQ(written.size(), 44 + frames.size() * 2);
    EXPECT_EQ(0, std::memcmp(written.data() + 44, frames.data(), frames.size() * 2));
}

// A full disk stops the recording, and what was written before stays: the
// file is finished with the frames written whole (here the disk takes 1000
// bytes: the header, three chunks of 150 frames and 28 frames of the
// fourth).
TEST(RecordingFile, KeepsWhatWasWrittenWhenTheDiskIsFull) {
    test_support::ScratchFolder folder;
    const std::string target = folder.file("face.wav");
    EXPECT_TRUE(test_support::holds_under_file_size_limit(1000, [&] {
        RecordingFile file;
        if (!create_recording_file(file, target, AudioFormat{44100, 1, 16})) {
            return false;
        }
        const std::vector<std::int16_t> samples(150, 1234);
        int chunks = 0;
        while (append_recording(file, samples.data(), samples.size())) {
            ++chunks;
        }
        if (chunks != 3 || finish_recording_file(file) != CommitResult::Done) {
            return false;
        }
        const Bytes written = read_bytes(target);
        return written.size() == 1000 && u32_at(written, 40) == 1000 - 44 &&
               u32_at(written, 4) == 1000 - 8;
    }));
}

// On a terminal the live line is rewritten in place, and a lasting line
// takes its place and pushes it down; elsewhere only lasting lines show.
TEST(LiveLine, RewritesInPlaceOnATerminal) {
    for (const bool terminal : {true, false}) {
        std::FILE* out = std::tmpfile();
        LiveLine line;
        line.out = out;
        line.terminal = terminal;
        show_live(line, "Niveau -6 dB");
        show_live(line, "Niveau -12 dB");
        show_live(line, "Niveau -9 dB");
        print_lasting(line, "\n   1  OK\n   2  OK");
        show_live(line, "Fin");
        keep_live(line);
        print_lasting(line, "\nArret");
        std::rewind(out);
        std::string text;
        for (int c; (c = std::fgetc(out)) != EOF;) {
            text.push_back(static_cast<char>(c));
        }
        std::fclose(out);
        EXPECT_EQ(text, terminal ? "\nNiveau -6 dB\rNiveau -12 dB\rNiveau -9 dB \r            \r"
                                   "   1  OK\n   2  OK\nNiveau -9 dB\rFin         \nArret"
                                 : "\n   1  OK\n   2  OK\nArret");
    }
}

} // namespace
