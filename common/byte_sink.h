#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace common {

// Where the writers put their bytes: a K7 image or a recording, written into
// an open file or into memory by one and the same writer. The runs write
// their files through FileSink; the tests and the fuzz targets give the
// writers MemorySink.
class ByteSink {
  public:
    virtual ~ByteSink() = default;

    // Appends `count` bytes; false when they could not all be written.
    virtual bool write(const std::uint8_t* data, std::size_t count) = 0;

    // Writes `count` bytes over those at `offset`, then goes on appending at
    // the end; false when that failed.
    virtual bool write_at(std::int64_t offset, const std::uint8_t* data, std::size_t count) = 0;

    // How long the output is: every byte appended so far. -1 when it cannot
    // be told.
    virtual std::int64_t length() = 0;

    // Hands what is buffered to the system; false when that failed.
    virtual bool flush() = 0;
};

// An open file, which stays the caller's.
class FileSink : public ByteSink {
  public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    bool write(const std::uint8_t* data, std::size_t count) override;
    bool write_at(std::int64_t offset, const std::uint8_t* data, std::size_t count) override;
    std::int64_t length() override;
    bool flush() override;

  private:
    std::FILE* file_;
};

// Bytes kept in memory, in `bytes`.
class MemorySink : public ByteSink {
  public:
    bool write(const std::uint8_t* data, std::size_t count) override;
    bool write_at(std::int64_t offset, const std::uint8_t* data, std::size_t count) override;
    std::int64_t length() override { return static_cast<std::int64_t>(bytes.size()); }
    bool flush() override { return true; }

    std::vector<std::uint8_t> bytes;
};

} // namespace common
