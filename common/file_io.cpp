#include "common/file_io.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

} // namespace

std::FILE* open_utf8(const std::string& path, const char* mode) {
    // An empty path or one that does not survive conversion opens nothing.
    std::wstring wide_path = widen(path);
    if (wide_path.empty()) {
        return nullptr;
    }
    std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

int seek_to(std::FILE* file, std::int64_t offset, int whence) {
    return _fseeki64(file, offset, whence);
}

std::int64_t tell_position(std::FILE* file) { return _ftelli64(file); }

#else

std::FILE* open_utf8(const std::string& path, const char* mode) {
    if (path.empty()) {
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), mode);
    // POSIX lets a folder be opened for reading; Windows does not. Refuse it
    // here too, so a folder is never taken for a recording or a K7 file.
    struct stat info {};
    if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

int seek_to(std::FILE* file, std::int64_t offset, int whence) {
    return fseeko(file, static_cast<off_t>(offset), whence);
}

std::int64_t tell_position(std::FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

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
