#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace common {

// Opens a regular file by its whole UTF-8 path. `mode` is an fopen mode such
// as "rb", "wb" or "w+b"; an "x" in it creates the file and fails when it
// exists already. Anything that is not a regular file once links are
// followed (a folder, a FIFO, a device) is refused, and opening it never
// waits: a FIFO without a writer cannot hang the program, and a device such
// as /dev/zero is never read as a recording or a tape. A "w" mode empties the
// file only once it is known to be a regular file. POSIX: open with
// O_NONBLOCK, fstat, then the descriptor made blocking again; Windows:
// CreateFileW with the whole path, and only what GetFileType calls a disk
// file is kept.
std::FILE* open_utf8(const std::string& path, const char* mode);

// 64-bit seeking and telling, so recordings over 2 GiB are measured right.
int seek_to(std::FILE* file, std::int64_t offset, int whence);
std::int64_t tell_position(std::FILE* file);

// Makes a write beyond the process's file size limit (ulimit -f) fail like
// any other write, so the program reports it, instead of being killed by
// SIGXFSZ. Each program calls it once at start; a no-op on Windows.
void report_file_size_limit_as_write_error();

// True when the two UTF-8 paths name one existing file: the same file
// spelt two ways ("a.k7", "./a.k7"), reached through a link, or named in
// another case where the file system ignores case. False when either is
// missing.
bool same_existing_file(const std::string& a, const std::string& b);

// True when something (a file, a folder, a link) stands at `path`.
bool path_exists(const std::string& path);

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

} // namespace common
