/*
 * Checks that bytes come back the same through a file, a mapping of it or memory. A known pattern
 * is written to a temporary file and flushed, then sources over that file, and in one test over
 * the vector too, are read at chosen offsets and compared with the pattern. The sinks get the same
 * writes in turn, and their contents are compared at the end. The file stays open while a source
 * or sink uses it, and each test closes it itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/mapped_file.h"

using namespace common;

namespace {

// Adding i / 256 keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 1792 + 1,
// whose low 8 bits are 1. A read that is off by 256 bytes therefore shows up.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

} // namespace

// A file read through its stream, the same file read by offsets (as the
// rescue's readers share it) and memory give the same bytes.
TEST(ByteSource, FileAndMemoryGiveTheSameBytesForEveryRead) {
    const std::vector<std::uint8_t> bytes = pattern(20000);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // The bytes must leave the stream's buffer before a reader that does not go through the stream
    // can see them.
    ASSERT_EQ(std::fflush(file), 0);
    FileSource through_file(file);
    SharedFileSource by_offsets(file);
    MemorySource in_memory(bytes.data(), bytes.size());
    EXPECT_EQ(through_file.size(), 20000);
    EXPECT_EQ(by_offsets.size(), 20000);
    EXPECT_EQ(in_memory.size(), 20000);
    // Small reads (through the file's window) and large ones (straight into
    // the caller's memory), forward, backward, across the window's end and
    // past the end of the bytes.
    struct Read {
        std::int64_t offset;
        std::size_t count;
    };
    // Some reads follow on from the one before, as 100 + 4096 = 4196, and others jump back. Near
    // the end, 100 bytes asked for at 19990 give 10 and 5000 at 19999 give 1; the offsets 20000,
    // 25000 and -1 give none.
    for (Read read :
         {Read{0, 12}, Read{12, 8}, Read{4090, 12}, Read{100, 4096}, Read{4196, 9000}, Read{50, 3},
          Read{19990, 100}, Read{19999, 5000}, Read{20000, 1}, Read{25000, 10}, Read{-1, 10},
          Read{0, 20000}, Read{7, 0}, Read{13000, 4095}}) {
        // One byte more than is asked for, all preset to 0xEE, so that a guard byte remains even
        // after a full read or a read of 0 bytes.
        std::vector<std::uint8_t> from_file(read.count + 1, 0xEE);
        std::vector<std::uint8_t> from_memory(read.count + 1, 0xEE);
        std::vector<std::uint8_t> from_offsets(read.count + 1, 0xEE);
        const std::size_t file_got =
            through_file.read_at(read.offset, from_file.data(), read.count);
        ASSERT_EQ(by_offsets.read_at(read.offset, from_offsets.data(), read.count), file_got);
        // The whole buffers are compared, so the two readers must also agree on the bytes they
        // leave untouched after a short read.
        ASSERT_EQ(from_offsets, from_file) << read.offset << " " << read.count;
        const std::size_t memory_got =
            in_memory.read_at(read.offset, from_memory.data(), read.count);
        // The sign is tested before the cast, because a negative offset turned into an unsigned
        // size would become huge.
        const std::size_t expected =
            read.offset < 0 || read.offset >= 20000
                ? 0
                : std::min<std::size_t>(read.count, 20000 - static_cast<std::size_t>(read.offset));
        ASSERT_EQ(file_got, expected) << read.offset << " " << read.count;
        ASSERT_EQ(memory_got, expected) << read.offset << " " << read.count;
        ASSERT_EQ(from_file, from_memory) << read.offset << " " << read.count;
        for (std::size_t i = 0; i < expected; ++i) {
            ASSERT_EQ(from_file[i], bytes[static_cast<std::size_t>(read.offset) + i]);
        }
        EXPECT_EQ(from_file[expected], 0xEE) << "nothing written past what was read";
    }
    // Memory is seen where it lies; a file is read into the scratch space.
    std::vector<std::uint8_t> scratch(300);
    const auto view = in_memory.view_at(1000, 300, scratch.data());
    EXPECT_EQ(view.data(), bytes.data() + 1000);
    EXPECT_EQ(view.size(), 300u);
    const auto read = through_file.view_at(1000, 300, scratch.data());
    EXPECT_EQ(read.data(), scratch.data());
    EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.begin() + 1000));
    std::fclose(file);
}

TEST(ByteSource, MappedFileViewsAreTheFilesBytes) {
    // Longer than one window, so that views cross from one to the next.
    const std::size_t size = MAPPED_WINDOW + 300000;
    const std::vector<std::uint8_t> bytes = pattern(size);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fflush(file), 0);
    MappedFileSource mapped(file);
    EXPECT_EQ(mapped.size(), static_cast<std::int64_t>(size));
    struct View {
        std::int64_t offset;
        std::size_t count;
    };
    const auto end = static_cast<std::int64_t>(size);
    const auto window = static_cast<std::int64_t>(MAPPED_WINDOW);
    // Longer than the largest count asked for below, so there is room even if a view had to be
    // copied here.
    std::vector<std::uint8_t> scratch(MAPPED_WINDOW + 1);
    // The first two views adjoin, as 48 + 262144 = 262192. The third has 100 bytes before the
    // window's end and 900 after it. The fourth starts where 299995 bytes are left, so it gets no
    // more than that.
    for (View view : {View{48, 262144}, View{262192, 262144}, View{window - 100, 1000},
                      View{window + 5, MAPPED_WINDOW}, View{17, 3}, View{end - 10, 100},
                      View{end, 10}, View{end + 4096, 10}, View{-1, 10}, View{5, 0}}) {
        const std::span<const std::uint8_t> seen =
            mapped.view_at(view.offset, view.count, scratch.data());
        const std::size_t expected =
            view.offset < 0 || view.offset >= end
                ? 0
                : std::min<std::size_t>(view.count, size - static_cast<std::size_t>(view.offset));
        ASSERT_EQ(seen.size(), expected) << view.offset << " " << view.count;
        if (expected > 0) {
            EXPECT_NE(seen.data(), scratch.data()) << "a view of the mapping, not a copy";
            ASSERT_TRUE(std::equal(seen.begin(), seen.end(),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(view.offset)))
                << view.offset << " " << view.count;
        }
    }
    // Reads go through the file as they always did.
    std::uint8_t header[12] = {};
    EXPECT_EQ(mapped.read_at(4, header, sizeof header), sizeof header);
    EXPECT_TRUE(std::equal(header, header + sizeof header, bytes.begin() + 4));
    std::fclose(file);
}

TEST(ByteSink, FileAndMemoryHoldTheSameBytes) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    FileSink to_file(file);
    MemorySink to_memory;
    const std::vector<std::uint8_t> bytes = pattern(5000);
    const std::uint8_t patch[4] = {1, 2, 3, 4};
    // Both sinks go through the same calls by way of the base class; the casts give the list a
    // single element type.
    for (ByteSink* sink : {static_cast<ByteSink*>(&to_file), static_cast<ByteSink*>(&to_memory)}) {
        EXPECT_EQ(sink->length(), 0);
        ASSERT_TRUE(sink->write(bytes.data(), 3000));
        ASSERT_TRUE(sink->write_at(10, patch, sizeof patch));
        ASSERT_TRUE(sink->write(bytes.data() + 3000, 2000)); // appended at the end
        // The patch replaces 4 bytes and must not move the place where appending goes on: the
        // length is 3000 + 2000, with nothing added for the patch.
        EXPECT_EQ(sink->length(), 5000);
        ASSERT_TRUE(sink->flush());
    }
    // Memory holds only what was written: nothing past it can be written over.
    EXPECT_FALSE(to_memory.write_at(4998, patch, sizeof patch));
    EXPECT_FALSE(to_memory.write_at(-1, patch, 1));
    std::vector<std::uint8_t> expected = bytes;
    std::copy(patch, patch + 4, expected.begin() + 10);
    // This also shows that the refused write at 4998, which would have ended at 5002, did not
    // leave its first two bytes behind.
    EXPECT_EQ(to_memory.bytes, expected);
    std::vector<std::uint8_t> on_disk(5000);
    // The stream stands where the sink left it, and C requires a flush or a repositioning between
    // writing to a stream and reading from it.
    std::rewind(file);
    ASSERT_EQ(std::fread(on_disk.data(), 1, on_disk.size(), file), on_disk.size());
    EXPECT_EQ(on_disk, expected);
    std::fclose(file);
}
