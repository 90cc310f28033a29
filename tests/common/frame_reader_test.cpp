#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/byte_source.h"
#include "common/frame_reader.h"
#include "common/wav_layout.h"

using namespace common;

namespace {

// Every chunk that a whole pass hands on, one after the other.
std::vector<std::vector<std::uint8_t>> chunks_of(FrameReader& reader) {
    std::vector<std::vector<std::uint8_t>> chunks;
    start_frame_pass(reader);
    for (auto levels = read_level_chunk(reader); !levels.empty();
         levels = read_level_chunk(reader)) {
        chunks.emplace_back(levels.begin(), levels.end());
    }
    return chunks;
}

} // namespace

// The chunks hold whole frames whatever the chunk size, so no frame is ever
// cut in two at a chunk's end; a part frame at the data's end gives no level;
// a second pass gives the same chunks again, and an ended pass none.
TEST(FrameReader, HandsOnTheLevelsOfWholeFramesInChunks) {
    // 48 bytes of header, then frames of 2 bytes whose last byte is the
    // sample (128 added): levels 0x80, 0x81, ... and a lone byte at the end.
    std::vector<std::uint8_t> file(48, 0);
    for (std::uint8_t i = 0; i < 5; ++i) {
        file.push_back(0x11);
        file.push_back(i);
    }
    file.push_back(0x7F);
    MemorySource source(file.data(), file.size());
    std::uint8_t raw[5];
    std::uint8_t levels[5];
    FrameReader reader{&source,
                       fixed_offset_layout(44100, 2, static_cast<std::int64_t>(file.size()))};
    reader.raw = raw;
    reader.levels = levels;
    reader.chunk_bytes = 5; // two whole frames a chunk
    const std::vector<std::vector<std::uint8_t>> expected = {{0x80, 0x81}, {0x82, 0x83}, {0x84}};
    EXPECT_EQ(chunks_of(reader), expected);
    EXPECT_EQ(chunks_of(reader), expected);
    start_frame_pass(reader);
    end_frame_pass(reader);
    EXPECT_TRUE(read_level_chunk(reader).empty());
}

// 8-bit mono bytes are their own levels, seen where they lie in memory; a
// source that comes short ends the frames there.
TEST(FrameReader, EightBitMonoIsSeenInPlaceAndAShortReadEndsTheFrames) {
    std::vector<std::uint8_t> file(48, 0);
    for (int i = 0; i < 10; ++i) {
        file.push_back(static_cast<std::uint8_t>(i));
    }
    MemorySource source(file.data(), file.size());
    FrameReader reader{&source, fixed_offset_layout(44100, 1, 1000)}; // claims more than there is
    std::uint8_t raw[4];
    reader.raw = raw;
    reader.chunk_bytes = 4;
    start_frame_pass(reader);
    const auto first = read_level_chunk(reader);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first.data(), file.data() + 48);
    const auto second = read_level_chunk(reader);
    const auto third = read_level_chunk(reader);
    EXPECT_EQ(std::vector<std::uint8_t>(third.begin(), third.end()),
              (std::vector<std::uint8_t>{8, 9}));
    EXPECT_EQ(second.size(), 4u);
    EXPECT_TRUE(read_level_chunk(reader).empty());
}

// Whole frames as they are, from any frame on: the count is cut at the
// frames' end, and a source that comes short inside a frame ends the frames
// there, its part frame left out and the read marked failed.
TEST(FrameReader, ReadsWholeFramesFromAnyFrameAndMarksAShortRead) {
    std::vector<std::uint8_t> file(48, 0);
    for (std::uint8_t i = 0; i < 7; ++i) {
        file.push_back(i); // frames of 2 bytes: {0,1} {2,3} {4,5} and a part frame {6}
    }
    MemorySource source(file.data(), file.size());
    FrameReader reader{&source, fixed_offset_layout(44100, 2, 48 + 6)};
    std::uint8_t out[8] = {};
    start_frame_pass_at(reader, 1);
    EXPECT_EQ(read_frame_bytes(reader, out, 4), 2u); // frames 1 and 2, the last ones
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{2, 3, 4, 5}));
    EXPECT_EQ(read_frame_bytes(reader, out, 4), 0u);
    EXPECT_FALSE(reader.failed);

    reader.layout = fixed_offset_layout(44100, 2, 48 + 100); // claims more than the source holds
    start_frame_pass_at(reader, 2);
    EXPECT_EQ(read_frame_bytes(reader, out, 4), 1u); // {4,5}; {6} is a part frame
    EXPECT_EQ(out[0], 4);
    EXPECT_TRUE(reader.failed);
    start_frame_pass_at(reader, -5); // before the first frame: the first
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(read_frame_bytes(reader, out, 1), 1u);
    EXPECT_EQ(out[0], 0);
}
