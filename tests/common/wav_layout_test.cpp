// The WAV layout both programs read: the chunk walk on small hand-built
// headers, the formats that can be read, where the frames start and end, and
// the level of each frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/wav_layout.h"
#include "tests/support/wav_chunks.h"

using namespace common;
using namespace wav_chunks;

namespace {

// The walk is given the real size of the file as well as its bytes, which lets it tell a declared
// chunk size that fits from one that runs past the end.
WavChunks walk(const Bytes& file) {
    MemorySource bytes(file.data(), file.size());
    return walk_wav_chunks(bytes, static_cast<std::int64_t>(file.size()));
}

// The data is 100 bytes long, so where its declared size is used, the expected end is the data
// offset plus 100.
const Bytes DATA(100, 0x80);
// The arguments of fmt are the format tag, channels, sample rate, bytes per frame and bits per
// sample.
const Bytes PCM8_MONO = fmt(PCM, 1, 44100, 1, 8);
const Bytes PCM16_MONO = fmt(PCM, 1, 44100, 2, 16);

// One file and what the walk must find in it. When found is false the two offsets keep their
// defaults and are not compared.
struct WalkCase {
    const char* name;
    Bytes file;
    bool found;
    // Counted from the start of the file to the first byte after the data chunk's own 8-byte
    // header. The plain case is 12 bytes of RIFF header, 24 of format chunk and 8 of data header:
    // 44.
    std::int64_t data_offset = 0;
    std::int64_t data_end = 0; // -1: the end of the file
};

std::vector<WalkCase> walk_cases() {
    const Bytes ffmpeg_list = list_info("Lavf59.27.100"); // 34 bytes
    // Each chunk put before the data moves the expected offset from 44 by its 8-byte header, its
    // payload and its padding. The JUNK chunk adds 8 + 28 and gives 80; the LIST adds 34 and gives
    // 78; the odd chunk adds 8 + 3 and one pad byte and gives 56; the early data chunk adds 8 + 10
    // and gives 62.
    return {
        {"plain 44-byte header", riff(PCM8_MONO + chunk("data", DATA)), true, 44, 144},
        // ffmpeg -rf64 auto: room for a ds64 chunk kept as JUNK.
        {"JUNK first", riff(chunk("JUNK", Bytes(28, 0)) + PCM16_MONO + chunk("data", DATA)), true,
         80, 180},
        {"LIST before the data", riff(PCM16_MONO + ffmpeg_list + chunk("data", DATA)), true, 78,
         178},
        {"LIST after the data is not sound",
         riff(PCM16_MONO + chunk("data", DATA) + list_info("id3 and more")), true, 44, 144},
        {"an odd chunk and its pad byte",
         riff(PCM8_MONO + chunk("odd ", {1, 2, 3}) + chunk("data", DATA)), true, 56, 156},
        {"a data chunk before the format is skipped",
         riff(chunk("data", Bytes(10, 0)) + PCM8_MONO + chunk("data", DATA)), true, 62, 162},
        {"the walk stops at the first data chunk after the format",
         riff(PCM8_MONO + chunk("data", DATA) + chunk("data", Bytes(50, 1))), true, 44, 144},
        {"ds64 gives the data size of an RF64 file",
         riff(ds64(100) + PCM8_MONO + chunk_sized("data", 0xFFFFFFFF, DATA) + ffmpeg_list, "RF64"),
         true, 80, 180},
        {"ds64 counts only in an RF64 file",
         riff(ds64(10) + PCM8_MONO + chunk_sized("data", 0xFFFFFFFF, DATA)), true, 80, -1},
        {"an RF64 file without ds64 reads to the end",
         riff(PCM8_MONO + chunk_sized("data", 0xFFFFFFFF, DATA), "RF64"), true, 44, -1},
        {"a data size of 0 reads to the end", riff(PCM8_MONO + chunk_sized("data", 0, DATA)), true,
         44, -1},
        {"a data size past the file reads to the end",
         riff(PCM8_MONO + chunk_sized("data", 1000, DATA)), true, 44, -1},
        {"a data chunk header that just fits", riff(PCM8_MONO + chunk_sized("data", 0, {})), true,
         44, -1},
        // Each of these is read at the fixed offsets instead.
        {"a chunk header cut by the end of the file",
         riff(PCM8_MONO + Bytes{'d', 'a', 't', 'a', 100, 0}), false},
        {"a chunk header cut before the format",
         riff(chunk("JUNK", Bytes(4, 0)) + Bytes{'f', 'm', 't'}), false},
        {"a size that runs past the file before the data",
         riff(PCM8_MONO + chunk_sized("LIST", 5000, Bytes(20, 0)) + chunk("data", DATA)), false},
        {"a format of fewer than 16 bytes",
         riff(chunk("fmt ", Bytes(14, 1)) + PCM8_MONO + chunk("data", DATA)), false},
        {"a format cut by the end of the file", riff(chunk_sized("fmt ", 16, Bytes(10, 1))), false},
        {"no data chunk", riff(PCM8_MONO + list_info("x")), false},
        {"RIFX is not RIFF", riff(PCM8_MONO + chunk("data", DATA), "RIFX"), false},
        {"no chunks at all", Bytes(8, 0), false},
    };
}

} // namespace

TEST(WavChunkWalk, FindsTheFormatAndTheDataAsRecordingToolsLayThemOut) {
    for (const WalkCase& c : walk_cases()) {
        SCOPED_TRACE(c.name);
        const WavChunks chunks = walk(c.file);
        EXPECT_EQ(chunks.found, c.found);
        if (c.found) {
            EXPECT_EQ(chunks.data_offset, c.data_offset);
            // The mark -1 becomes the whole file size here, which is how a case says that the
            // declared data size is not to be used.
            EXPECT_EQ(chunks.data_end,
                      c.data_end < 0 ? static_cast<std::int64_t>(c.file.size()) : c.data_end);
        }
    }
    // Byte 8 is the W of "WAVE", after the 4-byte mark and the 4-byte size. The file is otherwise
    // the plain case, so only the changed letter can make the walk fail.
    Bytes lower_case = riff(PCM8_MONO + chunk("data", DATA));
    lower_case[8] = 'w';
    EXPECT_FALSE(walk(lower_case).found);
}

TEST(WavChunkWalk, ReadsTheFormatFields) {
    // The fields all hold different values, so one read from another's place would show.
    const WavChunks plain = walk(riff(fmt(PCM, 2, 96000, 4, 16) + chunk("data", DATA)));
    EXPECT_EQ(plain.format_tag, PCM);
    EXPECT_EQ(plain.channels, 2);
    EXPECT_EQ(plain.sample_rate, 96000u); // all four bytes
    EXPECT_EQ(plain.block_align, 4);
    // Four different bytes also prove their order: a swapped or dropped byte cannot give the same
    // number.
    EXPECT_EQ(walk(riff(fmt(PCM, 1, 0x01020304, 1, 8) + chunk("data", DATA))).sample_rate,
              0x01020304u);

    // WAVE_FORMAT_EXTENSIBLE names its coding in the sub-format; one too short
    // to hold it keeps 0xFFFE.
    const WavChunks extensible =
        walk(riff(fmt_extensible(IEEE_FLOAT, 2, 48000, 8, 32) + chunk("data", DATA)));
    EXPECT_EQ(extensible.format_tag, IEEE_FLOAT);
    // 12 bytes of RIFF header, the extensible format chunk of 8 + 40 bytes, then the 8-byte header
    // of the data chunk.
    EXPECT_EQ(extensible.data_offset, 12 + 48 + 8);
    // The 16 common bytes and the 2 added below make a payload of 18, which ends before the place
    // of the sub-format. The walk must report the outer tag rather than read into the data chunk
    // that follows.
    Bytes short_extensible = fmt_payload(EXTENSIBLE, 1, 44100, 3, 24);
    short_extensible.insert(short_extensible.end(), {0, 0});
    EXPECT_EQ(walk(riff(chunk("fmt ", short_extensible) + chunk("data", DATA))).format_tag,
              EXTENSIBLE);
}

TEST(WavChunkWalk, SameThroughAFileAsInMemory) {
    // A LIST larger than the file reader's window, and many small chunks.
    Bytes many;
    // A chunk without payload is only its 8-byte header, so 20000 of them put 160000 bytes of
    // headers before the format. The walk must advance past each header even when the declared
    // size is 0.
    const Bytes empty = chunk("JUNK", {});
    for (int i = 0; i < 20000; ++i) {
        many.insert(many.end(), empty.begin(), empty.end());
    }
    // The first file makes the walk skip far in one step, the second makes it take many short
    // steps; both have to give the same result from either source.
    for (const Bytes& file :
         {riff(PCM16_MONO + chunk("LIST", Bytes(10000, 7)) + chunk("data", DATA)),
          riff(many + PCM8_MONO + chunk("data", DATA) + list_info("after"))}) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        // The write has left the stream at its end, so the walk can succeed only if the source
        // moves the stream to the offsets it reads.
        FileSource from_file(f);
        const WavChunks through_file =
            walk_wav_chunks(from_file, static_cast<std::int64_t>(file.size()));
        // Closing also deletes the temporary file. It is done before the checks because a failed
        // ASSERT returns from the test at once.
        std::fclose(f);
        const WavChunks in_memory = walk(file);
        // Without this, two walks that both found nothing could agree on their default fields and
        // pass.
        ASSERT_TRUE(in_memory.found);
        EXPECT_TRUE(through_file.found);
        EXPECT_EQ(through_file.data_offset, in_memory.data_offset);
        EXPECT_EQ(through_file.data_end, in_memory.data_end);
        EXPECT_EQ(through_file.block_align, in_memory.block_align);
    }
}

TEST(WavLayout, FormatsThatCanBeRead) {
    struct Case {
        const char* name;
        Bytes format;
        SampleCoding coding;
    };
    // The coding follows from the tag and from the bytes per channel, the frame size divided by
    // the channels: one byte is unsigned, wider integers are signed, and floats are told apart by
    // 4 or 8 bytes. The 8-bit stereo frame has two bytes but one per channel, so it stays
    // unsigned.
    const Case cases[] = {
        {"8-bit mono", PCM8_MONO, SampleCoding::Unsigned8},
        {"8-bit stereo: unsigned, no 128 added", fmt(PCM, 2, 44100, 2, 8), SampleCoding::Unsigned8},
        {"16-bit mono", PCM16_MONO, SampleCoding::SignedHigh},
        {"24-bit stereo", fmt(PCM, 2, 44100, 6, 24), SampleCoding::SignedHigh},
        {"32-bit, 3 channels", fmt_extensible(PCM, 3, 44100, 12, 32), SampleCoding::SignedHigh},
        {"float", fmt(IEEE_FLOAT, 1, 44100, 4, 32), SampleCoding::Float32},
        {"double stereo", fmt(IEEE_FLOAT, 2, 44100, 16, 64), SampleCoding::Float64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = riff(c.format + chunk("data", DATA));
        MemorySource bytes(file.data(), file.size());
        WavLayout layout;
        ASSERT_EQ(read_wav_layout(bytes, static_cast<std::int64_t>(file.size()), layout),
                  WavReading::Chunks);
        EXPECT_EQ(layout.coding, c.coding);
        EXPECT_EQ(layout.sample_rate, 44100u);
        // The end is that of the data, not of the last whole frame: with 6-byte frames from byte
        // 50, the end at 144 leaves a part frame.
        EXPECT_EQ(layout.end, static_cast<std::int64_t>(file.size()));
    }
}

TEST(WavLayout, FormatsThatAreRefused) {
    // Again 18 bytes of payload, too short for a sub-format. The tag stays EXTENSIBLE, which names
    // no coding that can be read.
    Bytes short_extensible = fmt_payload(EXTENSIBLE, 1, 44100, 2, 16);
    short_extensible.insert(short_extensible.end(), {0, 0});
    struct Case {
        const char* name;
        Bytes format;
    };
    // The refusals have three grounds: a tag that is neither PCM nor float, even when it comes
    // from the sub-format; a frame that is empty or cannot be shared equally among the channels,
    // such as 3 bytes for 2; and a sample width that the coding does not have, such as 5-byte
    // integers or floats of 2 and 3 bytes.
    const Case cases[] = {
        {"IMA ADPCM", fmt(0x11, 1, 44100, 256, 4)},
        {"MS ADPCM", fmt(2, 1, 44100, 256, 4)},
        {"A-law", fmt(6, 1, 8000, 1, 8)},
        {"mu-law", fmt(7, 1, 8000, 1, 8)},
        {"MPEG layer 3", fmt(0x55, 2, 44100, 1, 0)},
        {"extensible without its sub-format", chunk("fmt ", short_extensible)},
        {"extensible ADPCM", fmt_extensible(2, 1, 44100, 2, 16)},
        {"no channel", fmt(PCM, 0, 44100, 2, 16)},
        {"frames the channels do not divide", fmt(PCM, 2, 44100, 3, 8)},
        {"frames of 0 bytes", fmt(PCM, 1, 44100, 0, 8)},
        {"5-byte integers", fmt(PCM, 1, 44100, 5, 40)},
        {"16-bit float", fmt(IEEE_FLOAT, 1, 44100, 2, 16)},
        {"24-bit float", fmt(IEEE_FLOAT, 1, 44100, 3, 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = riff(c.format + chunk("data", DATA));
        MemorySource bytes(file.data(), file.size());
        WavLayout layout;
        // Unsupported differs from FixedOffsets: the chunks were found and understood, so the file
        // must not be read at fixed offsets as if it had none.
        EXPECT_EQ(read_wav_layout(bytes, static_cast<std::int64_t>(file.size()), layout),
                  WavReading::Unsupported);
    }
}

TEST(WavLayout, FramesStartAtTheFirstFrameBoundaryFromByte48) {
    struct Case {
        const char* name;
        Bytes before_data; // the chunks between "WAVE" and "data"
        std::int64_t start;
    };
    // The start is the first of D, D + frame, D + 2 frames and so on that is not below 48. From
    // 44, frames of 3 bytes go 44, 47, 50 and frames of 8 go 44, 52, while 4 lands on 48 itself. A
    // D of 78 is already past 48 and is kept. Starting at 48 regardless would split frames and
    // take the wrong byte as the level.
    const Case cases[] = {
        {"8-bit, D = 44", PCM8_MONO, 48},
        {"16-bit, D = 44", PCM16_MONO, 48},
        {"16-bit stereo, D = 44", fmt(PCM, 2, 44100, 4, 16), 48},
        {"24-bit mono, D = 44", fmt(PCM, 1, 44100, 3, 24), 50},
        {"24-bit stereo, D = 44", fmt(PCM, 2, 44100, 6, 24), 50},
        {"float stereo, D = 44", fmt(IEEE_FLOAT, 2, 44100, 8, 32), 52},
        {"16-bit, D = 78", PCM16_MONO + list_info("Lavf59.27.100"), 78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = riff(c.before_data + chunk("data", DATA));
        MemorySource bytes(file.data(), file.size());
        WavLayout layout;
        ASSERT_EQ(read_wav_layout(bytes, static_cast<std::int64_t>(file.size()), layout),
                  WavReading::Chunks);
        EXPECT_EQ(layout.start, c.start);
    }
    // A file without chunks: the caller reads the fixed offsets.
    const Bytes plain(100, 0);
    MemorySource bytes(plain.data(), plain.size());
    WavLayout layout;
    // A hundred zero bytes hold no RIFF mark. This result means that no chunks describe the file,
    // not that its format is refused.
    EXPECT_EQ(read_wav_layout(bytes, 100, layout), WavReading::FixedOffsets);
}

TEST(WavLayout, FixedOffsetsAdd128ToEveryFrameOfTwoBytesOrMore) {
    struct Case {
        int bytes_per_frame;
        SampleCoding coding;
        std::size_t frame;
    };
    // A frame size of 0 counts as 1, which keeps the frame count from dividing by zero. From 2
    // bytes on the coding is SignedHigh, the one that adds 128.
    for (Case c :
         {Case{0, SampleCoding::Unsigned8, 1}, Case{1, SampleCoding::Unsigned8, 1},
          Case{2, SampleCoding::SignedHigh, 2}, Case{255, SampleCoding::SignedHigh, 255}}) {
        const WavLayout layout = fixed_offset_layout(22050, c.bytes_per_frame, 1000);
        EXPECT_EQ(layout.coding, c.coding) << c.bytes_per_frame;
        EXPECT_EQ(frame_size(layout), c.frame);
        EXPECT_EQ(layout.start, 48);
        EXPECT_EQ(layout.end, 1000);
        // Bytes 48 to 1000 leave 952 for the frames. The division drops a part frame: 255-byte
        // frames give 3, with 187 bytes left over.
        EXPECT_EQ(frame_count(layout), static_cast<std::int64_t>(952 / c.frame));
    }
}

TEST(FrameLevel, IntegerFramesGiveTheirLastByte) {
    WavLayout stereo8 = fixed_offset_layout(44100, 2, 0);
    // A fixed-offset layout takes 2-byte frames for signed 16-bit samples, so the coding has to be
    // set by hand to describe 8-bit stereo.
    stereo8.coding = SampleCoding::Unsigned8;
    const WavLayout mono16 = fixed_offset_layout(44100, 2, 0);
    const WavLayout mono24 = fixed_offset_layout(44100, 3, 0);
    struct Case {
        const WavLayout* layout;
        Bytes frame;
        int level;
    };
    // A signed byte gets 128 added modulo 256, which puts silence at 128: 0x7F gives 255, 0x80
    // gives 0, 0xFF gives 127, and 0x90 gives 0x110, kept as 0x10. The other bytes of each frame
    // are there to show that they do not count.
    const Case cases[] = {
        {&stereo8, {0xFF, 0x10}, 0x10},                               // the right channel, as it is
        {&stereo8, {0x00, 0xF0}, 0xF0}, {&mono16, {0xFF, 0x00}, 128}, // the high byte, signed
        {&mono16, {0x00, 0x7F}, 255},   {&mono16, {0xFF, 0x80}, 0},
        {&mono16, {0x00, 0xFF}, 127},   {&mono24, {0x12, 0x34, 0x90}, 0x10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_level(*c.layout, c.frame.data()), c.level);
        std::uint8_t level = 0;
        // The bulk function must agree with the single one even for one frame; its result is the
        // number of levels written.
        EXPECT_EQ(frame_levels(*c.layout, c.frame.data(), c.frame.size(), &level), 1u);
        EXPECT_EQ(level, c.level);
    }
    // A part frame at the end gives no level.
    std::uint8_t levels[2] = {};
    const Bytes one_and_a_half = {0x00, 0x7F, 0x00};
    // Three bytes hold one 2-byte frame and half of another, so the count is 1.
    EXPECT_EQ(frame_levels(mono16, one_and_a_half.data(), one_and_a_half.size(), levels), 1u);
}

TEST(FrameLevel, BulkIntegerLevelsAreTheLastBytesOfEveryFrameSize) {
    // Frames of 2 and 4 bytes go 16 at a time, the others one by one: every
    // size, both codings, and counts around the 16 frames of a vector.
    std::mt19937 random(4);
    for (SampleCoding coding : {SampleCoding::Unsigned8, SampleCoding::SignedHigh}) {
        for (int frame : {1, 2, 3, 4, 5, 6, 7, 8, 16, 255}) {
            for (std::size_t frames : {0u, 1u, 15u, 16u, 17u, 33u, 250u}) {
                WavLayout layout = fixed_offset_layout(44100, frame, 0);
                // Setting the coding apart from the size also covers pairs that the fixed offsets
                // do not give, such as signed frames of one byte and unsigned frames of 255.
                layout.coding = coding;
                // And a part frame, for frames of more than one byte.
                Bytes bytes(frames * static_cast<std::size_t>(frame) + (frame > 1 ? 1 : 0));
                for (std::uint8_t& byte : bytes) {
                    byte = static_cast<std::uint8_t>(random());
                }
                // One byte more than the levels need, filled with a known value, so that a vector
                // store running past the last frame is seen.
                std::vector<std::uint8_t> levels(frames + 1, 0xAA);
                ASSERT_EQ(frame_levels(layout, bytes.data(), bytes.size(), levels.data()), frames);
                for (std::size_t i = 0; i < frames; ++i) {
                    // Frame i ends just before byte (i + 1) * frame: with 3-byte frames, frame 1
                    // covers bytes 3 to 5 and its level comes from byte 5.
                    const std::uint8_t last = bytes[(i + 1) * static_cast<std::size_t>(frame) - 1];
                    const int expected =
                        coding == SampleCoding::Unsigned8 ? last : (last + 128) % 256;
                    ASSERT_EQ(levels[i], expected) << frame << " bytes, frame " << i;
                }
                EXPECT_EQ(levels[frames], 0xAA) << "nothing written past the frames";
            }
        }
    }
}

// A read from memory past the end gives an empty view with no address at
// all; found by the magnetrix fuzz target (a null pointer offset).
TEST(FrameLevel, EmptyReadWithNoBytesGivesNoLevel) {
    std::uint8_t level = 0xAA;
    for (SampleCoding coding : {SampleCoding::Unsigned8, SampleCoding::SignedHigh,
                                SampleCoding::Float32, SampleCoding::Float64}) {
        // Frames of 8 bytes suit all four codings: eight or four integer samples, two floats or
        // one double would fill them.
        WavLayout layout = fixed_offset_layout(44100, 8, 0);
        layout.coding = coding;
        EXPECT_EQ(frame_levels(layout, nullptr, 0, &level), 0u);
    }
    // The mark is intact, so no call wrote a level for the empty read.
    EXPECT_EQ(level, 0xAA);
}

// floor(v * 128) + 128 with the clamps, by the library.
int plain_float_level(double v) {
    // NaN has to be handled first: fmax returns its other argument when one is NaN, so the clamp
    // below would turn it into -1 and the level into 0.
    if (std::isnan(v)) {
        return 128;
    }
    v = std::fmin(1.0, std::fmax(-1.0, v));
    // The upper clamp is needed for 1.0 alone, where floor(128) + 128 is 256 and does not fit in a
    // byte.
    return static_cast<int>(std::fmin(255.0, std::floor(v * 128) + 128));
}

TEST(FrameLevel, FloatsAreClampedAndFloored) {
    const double inf = std::numeric_limits<double>::infinity();
    // The smallest step away from zero shows that the level is floored, not truncated: -tiny * 128
    // floors to -1 and gives 127, where truncation would give 128.
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        double v;
        int level;
    };
    const Case cases[] = {
        {std::nan(""), 128}, {-inf, 0},   {-2.0, 0},  {-1.0, 0},   {-0.999, 0}, {-1.0 / 128, 127},
        {-tiny, 127},        {-0.0, 128}, {0.0, 128}, {tiny, 128}, {0.5, 192},  {127.0 / 128, 255},
        {0.99999, 255},      {1.0, 255},  {3.5, 255}, {inf, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_level<double>(c.v), c.level) << c.v;
        // The plain version is held to the same table because the bulk test below takes its
        // expected levels from it.
        EXPECT_EQ(plain_float_level(c.v), c.level) << c.v;
        // As a float the value may round (the smallest double becomes 0).
        const auto single = static_cast<float>(c.v);
        // The expected level comes from the rounded value, not from the table: -tiny becomes -0.0
        // as a float and gives 128 instead of 127.
        EXPECT_EQ(float_level<float>(single), plain_float_level(single)) << c.v;
    }
}

TEST(FrameLevel, FloatFramesInBulkMatchFrameByFrame) {
    // Frames of float and double samples in one, two and three channels
    // (the sizes read as vectors, and one read value by value), whose last
    // channel runs over every kind of value; enough frames for the levels to
    // be converted several at once, and an odd count for the rest.
    std::mt19937 random(12);
    const double specials[] = {std::nan(""), -std::numeric_limits<double>::infinity(),
                               -1.0,         -0.0078125,
                               -1e-40,       0.0,
                               1e-300,       0.9921875,
                               1.0,          2.0};
    for (SampleCoding coding : {SampleCoding::Float32, SampleCoding::Float64}) {
        const std::size_t value_size = coding == SampleCoding::Float32 ? 4 : 8;
        for (int channels : {1, 2, 3}) {
            WavLayout layout =
                fixed_offset_layout(44100, channels * static_cast<int>(value_size), 0);
            layout.coding = coding;
            const std::size_t frame = frame_size(layout);
            const std::size_t frames = 1001;
            // The channels before the last keep this fill. Read as a float or a double it is a
            // tiny negative number, level 127, so reading the wrong channel shows up against most
            // values.
            Bytes bytes(frames * frame, 0xAA);
            std::vector<double> values;
            for (std::size_t i = 0; i < frames; ++i) {
                // About one value in five is a special one; the others run from -2 to 2 in steps
                // of 0.001, so both clamps are reached. The cast comes before the subtraction
                // because the random numbers are unsigned and would wrap below 2000.
                double v = random() % 5 == 0 ? specials[random() % 10]
                                             : (static_cast<double>(random() % 4001) - 2000) / 1000;
                if (coding == SampleCoding::Float32) {
                    const auto single = static_cast<float>(v);
                    // The expected level must come from the value that the frame really holds,
                    // after rounding to a float: 1e-300 is stored as 0.
                    v = single;
                    // The sample goes into the last 4 bytes of frame i, its last channel. Copying
                    // bytes avoids any demand on the alignment of the buffer.
                    std::memcpy(bytes.data() + (i + 1) * frame - 4, &single, 4);
                } else {
                    std::memcpy(bytes.data() + (i + 1) * frame - 8, &v, 8);
                }
                values.push_back(v);
            }
            std::vector<std::uint8_t> levels(frames);
            ASSERT_EQ(frame_levels(layout, bytes.data(), bytes.size(), levels.data()), frames);
            for (std::size_t i = 0; i < frames; ++i) {
                ASSERT_EQ(levels[i], plain_float_level(values[i])) << values[i];
                // The level of a frame must not depend on whether it is converted alone or among
                // others.
                ASSERT_EQ(frame_level(layout, bytes.data() + i * frame), levels[i]);
            }
        }
    }
}
