/*
 * Checks the tape signal from the bottom up: the samples of one byte, then sync periods, then
 * blocks with their log lines, then whole recordings of random images. Expected samples are built
 * from level runs and compared with what a memory writer received. The block tests pass one
 * TapeSignal to the block writer, whose cursor moves through the image, and compare the written
 * sample count with count_tape_samples, which works from the image alone.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bobinalix/status.h"
#include "common/k7.h"
#include "run_fixture.h"
#include "signal_test_support.h"
#include "synth/tape_signal.h"

using namespace bobinalix;
using namespace common;
using namespace synth;

namespace {

// The signal of a byte whose bits have the given first-part lengths.
Bytes bit_signal(std::vector<int> first_parts, int first_level, int second_level) {
    Bytes samples;
    // Only the first part tells a 1 (30 samples) from a 0 (15); the second part lasts 14 samples
    // for both.
    for (int first : first_parts) {
        Bytes bit = runs({{first_level, first}, {second_level, 14}});
        samples.insert(samples.end(), bit.begin(), bit.end());
    }
    return samples;
}

Bytes byte_samples(std::uint8_t byte, bool phase_inversion) {
    // A new writer for each call, so the result holds this byte's samples and nothing written
    // earlier.
    MemoryWav wav;
    write_byte_signal(wav.writer, byte, phase_inversion);
    return wav.contents();
}

// A K7 image of one block per entry, each block's length byte taken from the
// size of its data (256 written as 0).
Bytes k7_image_of(const std::vector<Bytes>& blocks) {
    Bytes image;
    for (const Bytes& data : blocks) {
        // The cast wraps 256 to 0. An empty entry would give 0 too and be taken as announcing 256
        // bytes, so entries must hold 1 to 256 bytes.
        image.push_back(static_cast<std::uint8_t>(data.size()));
        image.insert(image.end(), data.begin(), data.end());
    }
    return image;
}

Bytes block_ending(std::size_t size, std::uint8_t last) {
    // The filler differs from 0xFE, so only `last` can bring that value in. `size` must be at
    // least 1, since back() on an empty vector is undefined.
    Bytes data(size, 0x11);
    data.back() = last;
    return data;
}

} // namespace

TEST(ByteSignal, BitsGoLeastSignificantFirstWithTheirLevels) {
    const std::vector<int> a5 = {30, 15, 30, 15, 15, 30, 15, 30};
    EXPECT_EQ(byte_samples(0xA5, false), bit_signal(a5, 240, 16));
    EXPECT_EQ(byte_samples(0xA5, true), bit_signal(a5, 16, 240));
    // Four 1 bits of 30 + 14 samples and four 0 bits of 15 + 14: 176 + 116 = 292.
    EXPECT_EQ(byte_samples(0xA5, false).size(), 292u);
    EXPECT_EQ(byte_samples(0x00, false), bit_signal(std::vector<int>(8, 15), 240, 16));
    EXPECT_EQ(byte_samples(0xFF, true), bit_signal(std::vector<int>(8, 30), 16, 240));
    // 0xA5, 0x00 and 0xFF read the same from either end, so this is the case that pins the bit
    // order: the single 1 must come out first.
    EXPECT_EQ(byte_samples(0x01, false), bit_signal({30, 15, 15, 15, 15, 15, 15, 15}, 240, 16));
}

TEST(SyncSignal, PeriodsOf60And15SamplesWithTheirLevels) {
    MemoryWav plain;
    write_sync(plain.writer, 4, false);
    Bytes period = runs({{224, 60}, {32, 15}});
    Bytes four;
    for (int i = 0; i < 4; ++i) {
        four.insert(four.end(), period.begin(), period.end());
    }
    EXPECT_EQ(plain.contents(), four);

    MemoryWav inverted;
    write_sync(inverted.writer, 2, true);
    // Inversion swaps the levels but not the durations: the 60-sample part still comes first, now
    // at 32.
    EXPECT_EQ(inverted.contents(), runs({{32, 60}, {224, 15}, {32, 60}, {224, 15}}));
}

// `name` becomes the end of the generated test's name, so it must be unique and made of characters
// googletest accepts there.
struct BlockSequenceCase {
    const char* name;
    std::vector<Bytes> blocks;
    std::vector<std::string> lines;
};

class BlockSequence : public ::testing::TestWithParam<BlockSequenceCase> {};

// The long sync follows a 1-byte block only right after a 5-byte block that
// ends in 0xFE; the logged length counts 256 for a length byte 0.
TEST_P(BlockSequence, LogsEachBlockWithItsSync) {
    const BlockSequenceCase& c = GetParam();
    Bytes image = k7_image_of(c.blocks);
    MemoryWav wav;
    RecordingIo io;
    TapeSignal tape;
    tape.k7_image = image;
    int status = STATUS_OK;
    while (status == STATUS_OK) {
        // The same `tape` goes into each call: it carries the cursor, and the sync after a 1-byte
        // block depends on the block before it.
        status = write_block_signal(tape, wav.writer, io);
    }
    EXPECT_EQ(status, STATUS_END_OF_DATA);
    EXPECT_EQ(io.lines, c.lines);
    // The count covers the whole recording, while only blocks were written here, so both silences
    // and the leader's 6000 periods of 75 samples are added. For OneFirst, the length byte takes
    // 247 samples, 0xFE takes 337 and the sync 300: 884 written, 627,284 counted.
    EXPECT_EQ(tape.k7_cursor, image.size());
    // The counting pass must agree with what was written.
    EXPECT_EQ(count_tape_samples(image), wav.writer.samples + 2 * 88200 + 450000);
}

// The cases change one condition of the long sync at a time: the last byte, a length just below or
// above 5, or a block in between. The 256-byte block also ends in 0xFE, so its length alone must
// rule the long sync out. The last case uses lengths that would turn negative if read as signed
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockSequence,
    ::testing::Values(BlockSequenceCase{"FiveEndingFEThenOne",
                                        {block_ending(5, 0xFE), {0x42}},
                                        {"Bloc long=5 synchro=4", "Bloc long=1 synchro=150"}},
                      BlockSequenceCase{"FiveEndingFDThenOne",
                                        {block_ending(5, 0xFD), {0x42}},
                                        {"Bloc long=5 synchro=4", "Bloc long=1 synchro=4"}},
                      BlockSequenceCase{"OneFirst", {{0xFE}}, {"Bloc long=1 synchro=4"}},
                      BlockSequenceCase{"FourEndingFEThenOne",
                                        {block_ending(4, 0xFE), {0x42}},
                                        {"Bloc long=4 synchro=4", "Bloc long=1 synchro=4"}},
                      BlockSequenceCase{"SixEndingFEThenOne",
                                        {block_ending(6, 0xFE), {0x42}},
                                        {"Bloc long=6 synchro=4", "Bloc long=1 synchro=4"}},
                      BlockSequenceCase{"FiveEndingFEThenTwoThenOne",
                                        {block_ending(5, 0xFE), {1, 2}, {0x42}},
                                        {"Bloc long=5 synchro=4", "Bloc long=2 synchro=4",
                                         "Bloc long=1 synchro=4"}},
                      BlockSequenceCase{"FiveFEThenFiveOtherThenOne",
                                        {block_ending(5, 0xFE), block_ending(5, 0x00), {0x42}},
                                        {"Bloc long=5 synchro=4", "Bloc long=5 synchro=4",
                                         "Bloc long=1 synchro=4"}},
                      BlockSequenceCase{"FiveOtherThenFiveFEThenOne",
                                        {block_ending(5, 0x00), block_ending(5, 0xFE), {0x42}},
                                        {"Bloc long=5 synchro=4", "Bloc long=5 synchro=4",
                                         "Bloc long=1 synchro=150"}},
                      BlockSequenceCase{"FiveFEThenOneThenOne",
                                        {block_ending(5, 0xFE), {0x42}, {0x42}},
                                        {"Bloc long=5 synchro=4", "Bloc long=1 synchro=150",
                                         "Bloc long=1 synchro=4"}},
                      BlockSequenceCase{"FiveFEThen256ThenOne",
                                        {block_ending(5, 0xFE), Bytes(256, 0xFE), {0x42}},
                                        {"Bloc long=5 synchro=4", "Bloc long=256 synchro=4",
                                         "Bloc long=1 synchro=4"}},
                      BlockSequenceCase{"LengthBytes128To255CountInFull",
                                        {Bytes(128, 0xFF), Bytes(200, 0x01), Bytes(255, 0x80)},
                                        {"Bloc long=128 synchro=4", "Bloc long=200 synchro=4",
                                         "Bloc long=255 synchro=4"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// An image that stops where a length byte would stand is complete, even with no block in it; one
// that stops inside a block is premature.
TEST(BlockSignal, EmptyImageWritesNothing) {
    MemoryWav wav;
    RecordingIo io;
    TapeSignal tape;
    EXPECT_EQ(write_block_signal(tape, wav.writer, io), STATUS_END_OF_DATA);
    EXPECT_EQ(wav.writer.samples, 0u);
    EXPECT_TRUE(io.lines.empty());
}

// A cut block keeps every byte that is there in the signal, with no sync
// after it and no block line.
TEST(BlockSignal, CutBlockWritesItsBytesAndStops) {
    // The first image stops right after its length byte, the second after one of its three data
    // bytes.
    const std::vector<Bytes> images = {{0x03}, {0x03, 0xAA}};
    for (const Bytes& image : images) {
        MemoryWav wav;
        RecordingIo io;
        TapeSignal tape;
        tape.k7_image = image;
        // Inverted here, so the comparison also shows that the tape's phase setting reaches the
        // signal of the bytes.
        tape.phase_inversion = true;
        EXPECT_EQ(write_block_signal(tape, wav.writer, io), ERR_PREMATURE_END);
        Bytes expected;
        for (std::uint8_t byte : image) {
            Bytes b = byte_samples(byte, true);
            expected.insert(expected.end(), b.begin(), b.end());
        }
        EXPECT_EQ(wav.contents(), expected);
        EXPECT_TRUE(io.lines.empty());
        EXPECT_EQ(tape.k7_cursor, image.size());
        // Only the opening silence is added, as a cut recording has no closing one. For the image
        // {0x03}, that is 262 + 88,200 + 450,000 = 538,462.
        EXPECT_EQ(count_tape_samples(image), expected.size() + 88200 + 450000);
    }
}

// The counting pass that guards the 32-bit length fields must match the
// writer sample for sample, on whole and on cut images.
TEST(TapeSignalCount, MatchesTheWrittenRecordingOnRandomImages) {
    // The fixed seed gives the same images on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        Bytes image;
        int blocks = static_cast<int>(random() % 12);
        for (int b = 0; b < blocks; ++b) {
            // Length 5 is made frequent here, 0xFE is a likely data byte and a 1-byte block often
            // follows, so that the rare long sync turns up in the random images.
            std::uint8_t length = static_cast<std::uint8_t>(random() % 8 == 0 ? 5 : random());
            image.push_back(length);
            for (int i = 0; i < k7_data_count(length); ++i) {
                image.push_back(random() % 3 == 0 ? 0xFE : static_cast<std::uint8_t>(random()));
            }
            if (random() % 4 == 0) {
                image.push_back(1);
                image.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        if (round % 2 == 1 && !image.empty()) {
            // The new size is below the old one, so at least one byte goes and the image may end
            // up empty. The check for an empty image avoids a remainder by zero.
            image.resize(random() % image.size());
        }
        MemoryWav wav;
        RecordingIo io;
        TapeSignal tape;
        tape.k7_image = image;
        int status = write_tape_signal(tape, wav.writer, 128, io);
        // Both results are possible, since a cut may fall exactly between two blocks and leave a
        // complete image.
        EXPECT_TRUE(status == STATUS_END_OF_DATA || status == ERR_PREMATURE_END);
        // The silences and the leader sync were written this time, so the two totals must match
        // with nothing added.
        EXPECT_EQ(count_tape_samples(image), wav.writer.samples) << "round " << round;
    }
}
