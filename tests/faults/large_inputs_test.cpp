// A K7 image of 200,000 one-byte blocks: a recording of some 170 MB, a log of
// 200,002 lines, a PulseList of millions of entries and, for magnetrix, four
// times more decoded bytes than it reserves room for. The recording must be
// whole (its length fields equal its sizes) and both decoders must give the
// image back byte for byte.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "decoder/wav_to_k7.h"
#include "synth/k7_to_wav.h"
#include "tests/faults/fault_support.h"

using namespace bobinalix;
using namespace decoder;
using namespace faults;
using namespace synth;

namespace {

constexpr int BLOCKS = 200'000;

// Silences, leader sync; then per block the length byte 1 (one 1 bit), the
// data byte, and 4 sync periods of 75 samples.
std::uint64_t expected_recording_size(const Bytes& k7) {
    std::uint64_t samples = 2 * 88'200 + 6000 * 75;
    for (std::uint8_t byte : k7) {
        samples += 8 * 29 + 15 * static_cast<std::uint64_t>(__builtin_popcount(byte));
    }
    return 44 + samples + static_cast<std::uint64_t>(BLOCKS) * 4 * 75;
}

Bytes many_one_byte_blocks() {
    Bytes k7;
    k7.reserve(2 * BLOCKS);
    for (int i = 0; i < BLOCKS; ++i) {
        k7.push_back(1);
        k7.push_back(static_cast<std::uint8_t>(i * 37));
    }
    return k7;
}

} // namespace

TEST(LargeInputs, TwoHundredThousandOneByteBlocksGoThereAndBack) {
    ScratchFolder folder;
    const Bytes k7 = many_one_byte_blocks();
    ASSERT_TRUE(write_file(folder.file("tape.k7"), k7));

    BobinalixState synth;
    synth.settings.direction = Direction::K7ToWav;
    synth.settings.input_path = folder.file("tape.k7");
    RecordingIo synth_io;
    ASSERT_EQ(run_k7_to_wav(synth, synth_io), STATUS_END_OF_DATA);
    synth.wav_file.close();

    ASSERT_EQ(synth_io.lines.size(), 2u + BLOCKS);
    EXPECT_EQ(synth_io.lines[1], "Synchro=6000");
    EXPECT_TRUE(
        std::all_of(synth_io.lines.begin() + 2, synth_io.lines.end(),
                    [](const std::string& line) { return line == "Bloc long=1 synchro=4"; }));
    // Only the header is read back: the recording is some 170 MB.
    const std::uint64_t size = std::filesystem::file_size(folder.file("tape.wav"));
    const Bytes header = read_file(folder.file("tape.wav"), 44);
    ASSERT_EQ(size, expected_recording_size(k7));
    EXPECT_EQ(read_le32(header, 4), size - 8);
    EXPECT_EQ(read_le32(header, 40), size - 44);

    // bobinalix reads it back into tape.k7, replacing the image after its
    // question (answered Yes), which the test still holds in memory.
    BobinalixState decoder;
    decoder.settings.input_path = folder.file("tape.wav");
    RecordingIo decoder_io;
    ASSERT_EQ(run_wav_to_k7(decoder, decoder_io), STATUS_END_OF_DATA);
    decoder.k7_file.close();
    ASSERT_EQ(decoder_io.questions.size(), 2u); // overwrite, then start
    EXPECT_EQ(read_file(folder.file("tape.k7")), k7);

    // magnetrix as well, in the recording's own folder.
    std::filesystem::remove(folder.file("tape.k7"));
    ProgramRun run = run_program(MAGNETRIX_PROGRAM, folder.path(), "tape\no\n");
    EXPECT_EQ(run.exit_status, 0);
    std::size_t block_lines = 0;
    for (std::size_t at = run.output.find("\nBloc taille = "); at != std::string::npos;
         at = run.output.find("\nBloc taille = ", at + 1)) {
        block_lines += run.output.compare(at, 17, "\nBloc taille = 1\n") == 0 ? 1 : 0;
    }
    EXPECT_EQ(block_lines, static_cast<std::size_t>(BLOCKS));
    EXPECT_EQ(read_file(folder.file("tape.k7")), k7);
}
