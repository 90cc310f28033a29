/*
 * Checks the WAV writer byte by byte against an in-memory sink. A header goes out first with zero
 * lengths, runs of equal samples follow, and a patch step then fills the lengths in. The tests
 * take these stages one at a time, then the size limit, each starting from its own empty writer.
 */
#include <gtest/gtest.h>

#include "bobinalix/status.h"
#include "signal_test_support.h"
#include "synth/wav_writer.h"

using namespace bobinalix;
using namespace synth;

TEST(WavHeader, HoldsThe44BytesWithBothLengthsZero) {
    MemoryWav wav;
    ASSERT_EQ(write_wav_header(wav.writer), STATUS_OK);
    const std::vector<std::uint8_t> expected = {
        0x52, 0x49, 0x46, 0x46, 0x00, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x44, 0xAC,
        0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(wav.contents(), expected);
    EXPECT_EQ(wav.writer.samples, 0u) << "the header is not counted as samples";
}

TEST(WavHeader, PatchFillsBothLengthsAndNothingElse) {
    MemoryWav wav;
    ASSERT_EQ(write_wav_header(wav.writer), STATUS_OK);
    append_run(wav.writer, 7, 3); // an odd count: no pad byte may follow
    ASSERT_EQ(patch_wav_lengths(wav.writer), STATUS_OK);
    std::vector<std::uint8_t> bytes = wav.contents();
    // 44 header bytes plus 3 samples; stopping here on a mismatch keeps the fixed offsets below in
    // range.
    ASSERT_EQ(bytes.size(), 47u);
    // The RIFF length leaves out its first 8 bytes: 47 - 8 = 39. Lengths are little-endian, so a
    // small value sits in the first byte.
    EXPECT_EQ(bytes[4], 39);
    EXPECT_EQ(bytes[40], 3);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()), runs({{7, 3}}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 36, bytes.begin() + 40),
              (std::vector<std::uint8_t>{'d', 'a', 't', 'a'}));
}

// Runs that fill the buffer exactly, straddle its end and span it several
// times must come out whole and in order.
TEST(WavWriter, RunsAcrossBufferBoundariesArriveInOrder) {
    MemoryWav wav;
    const std::uint64_t long_run = 2 * WAV_BUFFER_SIZE + 3;
    // No header is written here, so sample n is byte n and the sample count equals the byte count.
    append_run(wav.writer, 1, WAV_BUFFER_SIZE - 10);
    // Tops the first buffer up to exactly WAV_BUFFER_SIZE, so the long run starts on a boundary.
    append_run(wav.writer, 2, 10);
    append_run(wav.writer, 3, long_run);
    append_run(wav.writer, 4, 5);
    std::vector<std::uint8_t> bytes = wav.contents();
    ASSERT_EQ(bytes.size(), 3 * WAV_BUFFER_SIZE + 8);
    EXPECT_EQ(wav.writer.samples, bytes.size());
    EXPECT_EQ(bytes[WAV_BUFFER_SIZE - 11], 1);
    EXPECT_EQ(bytes[WAV_BUFFER_SIZE - 10], 2);
    EXPECT_EQ(bytes[WAV_BUFFER_SIZE - 1], 2);
    EXPECT_EQ(bytes[WAV_BUFFER_SIZE], 3);
    // Last byte of the long run: WAV_BUFFER_SIZE + (2 * WAV_BUFFER_SIZE + 3) - 1.
    EXPECT_EQ(bytes[3 * WAV_BUFFER_SIZE + 2], 3);
    EXPECT_EQ(bytes[3 * WAV_BUFFER_SIZE + 3], 4);
    EXPECT_EQ(bytes.back(), 4);
}

TEST(WavWriter, LengthFieldsLimitIsExact) {
    // The RIFF size (44 + samples - 8) is the larger field and must fit 32 bits.
    EXPECT_TRUE(wav_fits_length_fields(0xFFFFFFFFull - 36));
    // One sample more gives 0xFFFFFFFF - 35 + 36 = 2^32, which would wrap to 0 in the field.
    EXPECT_FALSE(wav_fits_length_fields(0xFFFFFFFFull - 35));
}
