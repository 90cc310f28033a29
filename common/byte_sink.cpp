/*
 * Appends and overwrites bytes in a C stream or in a vector, with every failure told as false. The
 * file sink relies on its position standing at the end between calls.
 */
#include "common/byte_sink.h"

#include <cstring>
#include <new>

#include "common/file_io.h"

namespace common {

bool FileSink::write(const std::uint8_t* data, std::size_t count) {
    return count == 0 || std::fwrite(data, 1, count, file_) == count;
}

bool FileSink::write_at(std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    // The seek back to the end keeps the next write an append, and keeps length, which reads the
    // position, correct.
    return seek_to(file_, offset, SEEK_SET) == 0 && write(data, count) &&
           seek_to(file_, 0, SEEK_END) == 0;
}

std::int64_t FileSink::length() {
    return tell_position(file_);
}

bool FileSink::flush() {
    return std::fflush(file_) == 0;
}

bool MemorySink::write(const std::uint8_t* data, std::size_t count) {
    try {
        bytes.insert(bytes.end(), data, data + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Subtracting avoids an overflowing offset + count: with 10 bytes held, 3 at offset 8 are refused
// because 3 > 2.
bool MemorySink::write_at(std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    // Only what was written can be written over.
    if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes.size() ||
        count > bytes.size() - static_cast<std::size_t>(offset)) {
        return false;
    }
    std::memcpy(bytes.data() + offset, data, count);
    return true;
}

} // namespace common
