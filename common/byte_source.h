#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace common {

// Where the readers take their bytes: a recording or a K7 image, read from
// an open file or from a block of memory by one and the same reader (as
// dr_wav's readers run over a file or over memory). The runs read their
// files through FileSource; the tests and the fuzz targets give the readers
// MemorySource.
class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // The number of bytes; -1 when it cannot be found (a file that cannot
    // be measured).
    virtual std::int64_t size() = 0;

    // Copies up to `count` bytes from `offset` into `out` and returns how
    // many it copied: fewer at the end of the bytes or on a read error, none
    // from an offset outside them.
    virtual std::size_t read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) = 0;

    // The same bytes, seen where they lie when they are in memory (nothing
    // is copied); otherwise read into `scratch`, which has room for `count`.
    virtual std::span<const std::uint8_t> view_at(std::int64_t offset, std::size_t count,
                                                  std::uint8_t* scratch) {
        return {scratch, read_at(offset, scratch, count)};
    }

    // True when view_at never writes to its scratch space, so that a reader
    // need not take any.
    virtual bool views_in_place() const { return false; }

    // Runs work(context), which reads the views that view_at gives. A source
    // whose views can fail as memory does (a mapped file that another
    // program cuts short) catches that fault and ends the work there:
    // false when it ended early so, as a read error would end a read.
    virtual bool run_reading(void (*work)(void*), void* context) {
        work(context);
        return true;
    }
};

// Bytes held by the caller, who keeps them alive while they are read.
class MemorySource : public ByteSource {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::int64_t size() override { return static_cast<std::int64_t>(size_); }
    std::size_t read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) override;
    std::span<const std::uint8_t> view_at(std::int64_t offset, std::size_t count,
                                          std::uint8_t* scratch) override;
    bool views_in_place() const override { return true; }

  private:
    std::span<const std::uint8_t> bytes_at(std::int64_t offset, std::size_t count) const;

    const std::uint8_t* data_;
    std::size_t size_;
};

// An open file, which stays the caller's (it is neither closed nor kept
// past the source's life). Small reads go through a window of a few KiB,
// so that walking many small chunks costs no seek and read per chunk;
// large ones go straight into the caller's memory, and reads that follow
// one another cost no seek. Moves the file position.
class FileSource : public ByteSource {
  public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    std::int64_t size() override;
    std::size_t read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) override;

  private:
    std::size_t read_through_window(std::int64_t offset, std::uint8_t* out, std::size_t count);
    std::size_t read_directly(std::int64_t offset, std::uint8_t* out, std::size_t count);

    std::FILE* file_;
    std::vector<std::uint8_t> window_;
    std::int64_t window_start_ = 0;
    std::int64_t position_ = -1; // where the file stands after the last read; -1: unknown
};

// An open file read by offset, without moving any position the readers
// share (pread on POSIX, ReadFile at an offset on Windows): several readers,
// one per thread, each with a source of its own over one open file, read it
// at once. So every part of a recording is read from the file opened once,
// whatever becomes of its name meanwhile. The file stays the caller's.
class SharedFileSource : public ByteSource {
  public:
    explicit SharedFileSource(std::FILE* file) : file_(file) {}
    std::int64_t size() override;
    std::size_t read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) override;

  private:
    std::FILE* file_;
};

} // namespace common
