/*
 * Streams bytes into a temporary file, then renames it over the target. A ReplacingFile carries
 * the state between calls: one open, any number of writes, then a commit or an abandon, each
 * leaving the file pointer null. A write error is only remembered there, and makes the later
 * commit fail.
 */
#include "rescue/output_file.h"

#include "common/file_io.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

std::wstring wide(const std::string& utf8) {
    // The first call only measures; with the size given explicitly, no terminator is counted.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    return text;
}

bool replace_file(const std::string& from, const std::string& to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const std::string& path) {
    return DeleteFileW(wide(path).c_str()) != 0;
}

long process_id() {
    return static_cast<long>(_getpid());
}

#else

bool replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

long process_id() {
    return static_cast<long>(getpid());
}

#endif

} // namespace

bool open_replacing(ReplacingFile& output, const std::string& target) {
    output = ReplacingFile{};
    output.target = target;
    // Beside the target, the rename needs no copy across file systems; the process id keeps
    // simultaneous runs apart.
    output.temporary = target + ".tmp-" + std::to_string(process_id());
    output.file = open_utf8(output.temporary, "wb");
    return output.file != nullptr;
}

void write_replacing(ReplacingFile& output, const void* bytes, std::size_t count) {
    if (output.file == nullptr || output.failed || count == 0) {
        return;
    }
    output.failed = std::fwrite(bytes, 1, count, output.file) != count;
}

bool commit_replacing(ReplacingFile& output) {
    if (output.file == nullptr) {
        return false;
    }
    // Closing flushes what is still buffered, so a full disk may show only here.
    const bool closed = std::fclose(output.file) == 0;
    output.file = nullptr;
    if (closed && !output.failed && replace_file(output.temporary, output.target)) {
        return true;
    }
    remove_file(output.temporary);
    return false;
}

// Does nothing after a commit or a failed open, whose pointer is null.
void abandon_replacing(ReplacingFile& output) {
    if (output.file != nullptr) {
        std::fclose(output.file);
        output.file = nullptr;
        remove_file(output.temporary);
    }
}
