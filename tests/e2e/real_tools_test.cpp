// Recordings as people prepare them: the project's own K7-to-WAV recording,
// converted by the real sox and ffmpeg into the layouts they write (other
// sample widths, floats, rates, channels, extra chunks), must give back the
// original K7 image byte for byte in both programs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "console/analysis.h"
#include "console/decoding.h"
#include "console/recording_stream.h"
#include "decoder/wav_to_k7.h"
#include "synth/k7_to_wav.h"
#include "tests/support/file_bytes.h"
#include "tests/support/recording_io.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_folder.h"

using namespace bobinalix;
using namespace console;
using namespace decoder;
using namespace synth;
using test_support::Bytes;
using test_support::CurrentScratchFolder;
using test_support::read_bytes;
using test_support::RecordingIo;
using test_support::run_tool;
using test_support::text_of;
using test_support::write_bytes;

namespace {

namespace fs = std::filesystem;

// Full blocks of random bytes, enough 0 and 1 bits for each to outnumber the
// 6000 periods of the leading sync tone (magnetrix takes the two most
// frequent periods as its bits), then the 5-byte block ending in 0xFE and the
// 1-byte block that gets the long sync, and a short last block.
Bytes tape_image() {
    std::mt19937 random(12);
    Bytes image;
    for (int block = 0; block < 7; ++block) {
        image.push_back(0);
        for (int i = 0; i < 256; ++i) {
            image.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    image.insert(image.end(), {5, 'H', 'E', 'C', 'T', 0xFE, 1, 0x42, 3, 0x10, 0x20, 0x30});
    return image;
}

// bobinalix's WAV-to-K7 run, with its default settings, on `wav`.
Bytes bobinalix_k7(const std::string& wav, const std::string& k7) {
    BobinalixState state;
    state.settings.input_path = wav;
    RecordingIo io;
    const int status = run_wav_to_k7(state, io);
    state.wav_file.close();
    state.k7_file.close();
    EXPECT_EQ(status, STATUS_END_OF_DATA) << (io.lines.empty() ? "" : io.lines.back());
    Bytes image = read_bytes(k7);
    fs::remove(k7);
    return image;
}

// magnetrix's analysis, decoding and K7 writer on `wav`, in the current folder.
Bytes magnetrix_k7(const std::string& wav, const std::string& k7) {
    std::FILE* console = std::tmpfile();
    MagnetrixState state;
    state.out = console;
    state.recording_name = wav;
    EXPECT_EQ(analyse_recording(state), AnalysisOutcome::Done);
    decode_bytes(state);
    write_k7_file(state);
    close_recording(state);
    std::fclose(console);
    Bytes image = read_bytes(k7);
    fs::remove(k7);
    return image;
}

struct ToolCase {
    const char* name;
    std::vector<std::string> command; // "IN" and "OUT" stand for the recordings
};

const std::vector<ToolCase>& tool_cases() {
    const auto ffmpeg_with = test_support::ffmpeg_command;
    // Resampling without dither: sox would otherwise turn the silences into a
    // noise that magnetrix, which has no noise gate, reads as bits.
    static const std::vector<ToolCase> cases = {
        {"sox 16-bit", {"sox", "IN", "-b", "16", "OUT"}},
        {"sox 24-bit (extensible)", {"sox", "IN", "-b", "24", "OUT"}},
        {"sox 32-bit", {"sox", "IN", "-b", "32", "OUT"}},
        {"sox 32-bit float", {"sox", "IN", "-e", "floating-point", "-b", "32", "OUT"}},
        {"sox -t wavpcm 24-bit", {"sox", "IN", "-b", "24", "-t", "wavpcm", "OUT"}},
        {"sox 22,050 Hz", {"sox", "-D", "IN", "-r", "22050", "OUT"}},
        {"sox 48,000 Hz", {"sox", "-D", "IN", "-r", "48000", "OUT"}},
        {"sox 96,000 Hz", {"sox", "-D", "IN", "-r", "96000", "OUT"}},
        {"ffmpeg s16 with its LIST chunk", ffmpeg_with({})},
        {"ffmpeg -metadata title=", ffmpeg_with({"-metadata", "title=Face A"})},
        {"ffmpeg s24", ffmpeg_with({"-c:a", "pcm_s24le"})},
        {"ffmpeg s32", ffmpeg_with({"-c:a", "pcm_s32le"})},
        {"ffmpeg f32", ffmpeg_with({"-c:a", "pcm_f32le"})},
        {"ffmpeg f64", ffmpeg_with({"-c:a", "pcm_f64le"})},
        {"ffmpeg u8", ffmpeg_with({"-c:a", "pcm_u8"})},
        {"ffmpeg -rf64 auto (JUNK first)", ffmpeg_with({"-rf64", "auto"})},
        // "-ac 3" would lay the tape out as 2.1, with a silent last channel.
        {"ffmpeg 3 channels", ffmpeg_with({"-af", "pan=3c|c0=c0|c1=c0|c2=c0"})},
        {"ffmpeg -fflags +bitexact", ffmpeg_with({"-fflags", "+bitexact"})},
        {"stereo, the left channel inverted", {"sox", "IN", "OUT", "remix", "1v-1", "1"}},
        {"stereo, both channels the same", {"sox", "IN", "OUT", "remix", "1", "1"}},
    };
    return cases;
}

} // namespace

TEST(RealTools, BothProgramsGiveBackTheTapeFromWhatSoxAndFfmpegWrite) {
    CurrentScratchFolder folder;
    const Bytes image = tape_image();
    write_bytes("tape.k7", image);
    BobinalixState synth;
    synth.settings.direction = Direction::K7ToWav;
    synth.settings.input_path = "tape.k7";
    RecordingIo synth_io;
    ASSERT_EQ(run_k7_to_wav(synth, synth_io), STATUS_END_OF_DATA);
    fs::remove("tape.k7");

    int row = 0;
    for (const ToolCase& c : tool_cases()) {
        SCOPED_TRACE(c.name);
        const std::string stem = "row" + std::to_string(row++);
        const std::vector<std::string> command =
            test_support::on_files(c.command, "tape.wav", stem + ".wav");
        const std::string log = stem + ".log";
        ASSERT_EQ(run_tool(command, log), 0)
            << command[0] << " failed (is it installed?): " << text_of(log);
        EXPECT_EQ(bobinalix_k7(stem + ".wav", stem + ".k7"), image);
        EXPECT_EQ(magnetrix_k7(stem + ".wav", stem + ".k7"), image);
        fs::remove(stem + ".wav");
    }
}
