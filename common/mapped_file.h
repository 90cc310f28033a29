#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "common/byte_source.h"

namespace common {

// A recording read where it lies in the page cache, instead of copied out of
// it: an open file whose views (view_at, the frames in chunks) lie in a
// mapping of the file, one window of MAPPED_WINDOW bytes at a time, so that
// the memory in use stays the same however long the file is. Its reads
// (read_at: the header, the chunk walk) go through the file as FileSource
// reads them.
//
// A mapped file that another program cuts short raises SIGBUS when the pages
// that are gone are read. run_reading catches that fault inside the current
// window and ends the work there, as a read error ends a read. Only Linux
// and the other POSIX systems map; on Windows, and wherever a file cannot be
// mapped (a special file, no address space left), the views are read into
// the caller's scratch space as FileSource reads them.

constexpr std::size_t MAPPED_WINDOW = std::size_t{8} << 20;

class MappedFileSource : public ByteSource {
  public:
    // The file stays the caller's, as with FileSource.
    explicit MappedFileSource(std::FILE* file) : file_(file), reader_(file) {}
    MappedFileSource(const MappedFileSource&) = delete;
    MappedFileSource& operator=(const MappedFileSource&) = delete;
    ~MappedFileSource() override { unmap(); }

    std::int64_t size() override { return reader_.size(); }
    std::size_t read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) override {
        return reader_.read_at(offset, out, count);
    }
    // A view into the window that holds bytes `offset` to `offset + count`,
    // mapped anew when they pass the current one, cut at the end of the file
    // as its size stands then. Read into `scratch` when the file cannot be
    // mapped.
    std::span<const std::uint8_t> view_at(std::int64_t offset, std::size_t count,
                                          std::uint8_t* scratch) override;
    bool run_reading(void (*work)(void*), void* context) override;

  private:
    bool map_window(std::int64_t offset, std::size_t count);
    void unmap();

    std::FILE* file_;
    FileSource reader_;
    std::uint8_t* window_ = nullptr;
    std::int64_t window_start_ = 0; // the file offset of the window's first byte
    std::size_t window_size_ = 0;
    bool unmappable_ = false; // a mapping was refused: read from then on
};

} // namespace common
