#include "common/file_identity.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "common/utf8.h"
#else
#include <sys/stat.h>
#endif

#ifdef _WIN32

namespace {

std::optional<FileIdentity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    return FileIdentity{info.dwVolumeSerialNumber,
                        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Opened only to be looked at: no right to read or write is asked, so a file
// the user may not read, a folder (backup semantics) or a file that another
// program holds open can be told too. `entry` looks at a link itself.
std::optional<FileIdentity> identity_at(const std::string& path, bool entry) {
    const std::wstring wide = path_to_wide(path);
    if (wide.empty()) {
        return std::nullopt;
    }
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (entry ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<FileIdentity> identity = identity_of_handle(handle);
    CloseHandle(handle);
    return identity;
}

} // namespace

std::optional<FileIdentity> identity_of_file(std::FILE* file) {
    if (file == nullptr) {
        return std::nullopt;
    }
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

std::optional<FileIdentity> identity_of_path(const std::string& path) {
    return identity_at(path, false);
}

PathState path_state(const std::string& path) {
    return PathState{identity_at(path, true), identity_at(path, false)};
}

#else

namespace {

FileIdentity identity_of_stat(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace

std::optional<FileIdentity> identity_of_file(std::FILE* file) {
    struct stat info {};
    if (file == nullptr || fstat(fileno(file), &info) != 0) {
        return std::nullopt;
    }
    return identity_of_stat(info);
}

std::optional<FileIdentity> identity_of_path(const std::string& path) {
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return identity_of_stat(info);
}

PathState path_state(const std::string& path) {
    PathState state;
    struct stat info {};
    if (path.empty() || lstat(path.c_str(), &info) != 0) {
        return state;
    }
    state.entry = identity_of_stat(info);
    state.file = S_ISLNK(info.st_mode) ? identity_of_path(path) : state.entry;
    return state;
}

#endif
