#include "common/byte_source.h"

#include <algorithm>
#include <cstring>

#include "common/file_io.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace common {

namespace {

// Reads smaller than this go through the window.
constexpr std::size_t FILE_WINDOW = 4096;

} // namespace

std::span<const std::uint8_t> MemorySource::bytes_at(std::int64_t offset, std::size_t count) const {
    // An offset outside the bytes (a size field pointing anywhere) reads nothing.
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= size_) {
        return {};
    }
    const auto at = static_cast<std::size_t>(offset);
    return {data_ + at, std::min(count, size_ - at)};
}

std::size_t MemorySource::read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    const std::span<const std::uint8_t> bytes = bytes_at(offset, count);
    if (!bytes.empty()) {
        std::memcpy(out, bytes.data(), bytes.size());
    }
    return bytes.size();
}

std::span<const std::uint8_t> MemorySource::view_at(std::int64_t offset, std::size_t count,
                                                    std::uint8_t*) {
    return bytes_at(offset, count);
}

std::int64_t FileSource::size() {
    position_ = -1; // the seek to the end moves the file
    if (seek_to(file_, 0, SEEK_END) != 0) {
        return -1;
    }
    return tell_position(file_);
}

std::size_t FileSource::read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    // An offset before the file (a caller's mistake) reads nothing.
    if (offset < 0 || count == 0) {
        return 0;
    }
    return count < FILE_WINDOW ? read_through_window(offset, out, count)
                               : read_directly(offset, out, count);
}

std::size_t FileSource::read_through_window(std::int64_t offset, std::uint8_t* out,
                                            std::size_t count) {
    const std::int64_t window_end = window_start_ + static_cast<std::int64_t>(window_.size());
    if (offset < window_start_ || offset + static_cast<std::int64_t>(count) > window_end) {
        // Refill the window from `offset`: the chunk walk moves forward, so
        // the next chunk headers are likely inside it.
        window_.resize(FILE_WINDOW);
        window_start_ = offset;
        window_.resize(read_directly(offset, window_.data(), window_.size()));
    }
    const auto at = static_cast<std::size_t>(offset - window_start_);
    if (at >= window_.size()) {
        return 0; // at or past the end of the file
    }
    const std::size_t n = std::min(count, window_.size() - at);
    std::memcpy(out, window_.data() + at, n);
    return n;
}

std::size_t FileSource::read_directly(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset != position_ && seek_to(file_, offset, SEEK_SET) != 0) {
        position_ = -1;
        return 0;
    }
    std::size_t got = 0;
    while (got < count) {
        const std::size_t n = std::fread(out + got, 1, count - got, file_);
        if (n == 0) {
            break;
        }
        got += n;
    }
    // At the end of the file, or after a read error, the position is
    // found again by the next read.
    position_ = got == count ? offset + static_cast<std::int64_t>(got) : -1;
    return got;
}

#ifdef _WIN32

namespace {

HANDLE handle_of(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// The most one ReadFile is asked for.
constexpr std::size_t LARGEST_READ = 1u << 30;

} // namespace

std::int64_t SharedFileSource::size() {
    LARGE_INTEGER length{};
    return GetFileSizeEx(handle_of(file_), &length) ? length.QuadPart : -1;
}

std::size_t SharedFileSource::read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset < 0) {
        return 0;
    }
    const HANDLE handle = handle_of(file_);
    std::size_t got = 0;
    while (got < count) {
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + got;
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD read = 0;
        const auto wanted = static_cast<DWORD>(std::min(count - got, LARGEST_READ));
        if (!ReadFile(handle, out + got, wanted, &read, &place) || read == 0) {
            break; // the end of the file (ERROR_HANDLE_EOF) or an error
        }
        got += read;
    }
    return got;
}

#else

std::int64_t SharedFileSource::size() {
    struct stat info {};
    if (fstat(fileno(file_), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

std::size_t SharedFileSource::read_at(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset < 0) {
        return 0;
    }
    const int descriptor = fileno(file_);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(descriptor, out + got, count - got,
                                static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the end of the file, or an error
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

#endif

} // namespace common
