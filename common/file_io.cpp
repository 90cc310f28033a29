#include "common/file_io.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/utf8.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace common {

namespace {

// What an fopen mode asks for: "r" or "w", then any of "+", "b" and "x".
struct OpenMode {
    bool valid = false;
    bool write = false;      // "w": created when missing, emptied once opened
    bool update = false;     // "+": both reading and writing
    bool exclusive = false;  // "x": only a file that does not exist yet
    std::string stream_mode; // the mode for the stream, without "x"
};

OpenMode parse_mode(const char* mode) {
    OpenMode parsed;
    std::string_view text = mode == nullptr ? std::string_view() : std::string_view(mode);
    if (text.empty() || (text[0] != 'r' && text[0] != 'w')) {
        return parsed;
    }
    parsed.write = text[0] == 'w';
    for (char c : text) {
        if (c == 'x') {
            parsed.exclusive = true;
        } else {
            parsed.update = parsed.update || c == '+';
            parsed.stream_mode += c;
        }
    }
    parsed.valid = !parsed.exclusive || parsed.write;
    return parsed;
}

} // namespace

#ifdef _WIN32

std::FILE* open_utf8(const std::string& path, const char* mode) {
    const OpenMode parsed = parse_mode(mode);
    std::wstring wide_path = path_to_wide(path);
    if (!parsed.valid || wide_path.empty()) {
        return nullptr;
    }
    DWORD access = parsed.write ? GENERIC_WRITE : GENERIC_READ;
    if (parsed.update) {
        access = GENERIC_READ | GENERIC_WRITE;
    }
    DWORD disposition = OPEN_EXISTING;
    if (parsed.write) {
        disposition = parsed.exclusive ? CREATE_NEW : OPEN_ALWAYS;
    }
    // A file made new ("x": an output's temporary file) may be deleted while
    // it is open, so that an interrupt can remove it (common/signals).
    const DWORD share =
        FILE_SHARE_READ | FILE_SHARE_WRITE | (parsed.exclusive ? FILE_SHARE_DELETE : 0);
    HANDLE handle = CreateFileW(wide_path.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Only a file on a disk: never a console, a serial port, NUL or a pipe.
    if (GetFileType(handle) != FILE_TYPE_DISK || (parsed.write && !SetEndOfFile(handle))) {
        CloseHandle(handle);
        return nullptr;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                     parsed.write || parsed.update ? 0 : _O_RDONLY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, parsed.stream_mode.c_str());
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

int seek_to(std::FILE* file, std::int64_t offset, int whence) {
    return _fseeki64(file, offset, whence);
}

std::int64_t tell_position(std::FILE* file) {
    return _ftelli64(file);
}

void report_file_size_limit_as_write_error() {}

bool path_exists(const std::string& path) {
    const std::wstring wide = path_to_wide(path);
    return !wide.empty() && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

#else

std::FILE* open_utf8(const std::string& path, const char* mode) {
    const OpenMode parsed = parse_mode(mode);
    if (!parsed.valid || path.empty()) {
        return nullptr;
    }
    int flags = parsed.update ? O_RDWR : (parsed.write ? O_WRONLY : O_RDONLY);
    if (parsed.write) {
        flags |= O_CREAT | (parsed.exclusive ? O_EXCL : 0);
    }
    // O_NONBLOCK: a FIFO or a device is opened at once, whatever is or is not
    // at its other end, so that it can be looked at and refused.
    int descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat info {};
    bool usable = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    int status = usable ? fcntl(descriptor, F_GETFL) : -1;
    usable = status >= 0 && fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) == 0;
    if (usable && parsed.write) {
        usable = ftruncate(descriptor, 0) == 0;
    }
    std::FILE* file = usable ? fdopen(descriptor, parsed.stream_mode.c_str()) : nullptr;
    if (file == nullptr) {
        ::close(descriptor);
    }
    return file;
}

int seek_to(std::FILE* file, std::int64_t offset, int whence) {
    return fseeko(file, static_cast<off_t>(offset), whence);
}

std::int64_t tell_position(std::FILE* file) {
    return static_cast<std::int64_t>(ftello(file));
}

void report_file_size_limit_as_write_error() {
    std::signal(SIGXFSZ, SIG_IGN);
}

bool path_exists(const std::string& path) {
    struct stat info {};
    // lstat: a dangling link is something there too.
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

#endif

bool FileSlot::open(const std::string& path, const char* mode) {
    close();
    file_ = open_utf8(path, mode);
    return file_ != nullptr;
}

bool FileSlot::close() {
    if (file_ == nullptr) {
        return true;
    }
    std::FILE* file = file_;
    file_ = nullptr;
    return std::fclose(file) == 0;
}

bool same_existing_file(const std::string& a, const std::string& b) {
    // A name that is not UTF-8 names no file (on Windows, std::filesystem
    // would throw on it).
#ifdef _WIN32
    const std::filesystem::path first(path_to_wide(a));
    const std::filesystem::path second(path_to_wide(b));
#else
    const std::filesystem::path first(a);
    const std::filesystem::path second(b);
#endif
    std::error_code error;
    return !first.empty() && !second.empty() && std::filesystem::equivalent(first, second, error);
}

} // namespace common
