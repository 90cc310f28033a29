#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Opens a file by its UTF-8 path: fopen on POSIX, _wfopen after conversion to
// UTF-16 on Windows. `mode` is an fopen mode such as "rb", "wb" or "w+b".
std::FILE* open_utf8(const std::string& path, const char* mode);

// 64-bit seeking and telling, so recordings over 2 GiB are measured right.
int seek_to(std::FILE* file, std::int64_t offset, int whence);
std::int64_t tell_position(std::FILE* file);

// A program-wide file slot: empty, or holding one open file. Whoever closes
// the file empties the slot, so a file can never be closed twice.
class FileSlot {
public:
    FileSlot() = default;
    FileSlot(const FileSlot&) = delete;
    FileSlot& operator=(const FileSlot&) = delete;
    ~FileSlot() { close(); }

    // Opens `path` into the empty slot; false (slot stays empty) on failure.
    bool open(const std::string& path, const char* mode);
    std::FILE* get() const { return file_; }
    bool is_open() const { return file_ != nullptr; }
    // Closes the held file, if any, and empties the slot. Returns false when
    // the close reported an error (buffered data could not be written).
    bool close();

private:
    std::FILE* file_ = nullptr;
};
