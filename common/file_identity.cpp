/*
 * Identifies the file behind an open stream or a path by the numbers the system gives it: volume
 * and file index on Windows, device and inode elsewhere. Two hard links to one file therefore give
 * the same pair. path_state looks both at the entry itself and at the file reached through links,
 * each with a time of change. Whatever cannot be looked up is left as an empty optional.
 */
#include "common/file_identity.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "common/utf8.h"
#else
#include <sys/stat.h>
#endif

namespace common {

#ifdef _WIN32

namespace {

// Writes `changed` only on success, so a failed look leaves the caller's value as it was.
std::optional<FileIdentity> identity_of_handle(HANDLE handle, std::int64_t* changed = nullptr) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    if (changed != nullptr) {
        *changed = static_cast<std::int64_t>(
            static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
            info.ftLastWriteTime.dwLowDateTime);
    }
    // The cast comes before the shift because the halves are 32 bits wide: high 1 and low 2 give
    // 4294967298.
    return FileIdentity{info.dwVolumeSerialNumber,
                        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Opened only to be looked at: no right to read or write is asked, so a file
// the user may not read, a folder (backup semantics) or a file that another
// program holds open can be told too. `entry` looks at a link itself.
std::optional<FileIdentity> identity_at(const std::string& path, bool entry,
                                        std::int64_t* changed = nullptr) {
    const std::wstring wide = path_to_wide(path);
    if (wide.empty()) {
        return std::nullopt;
    }
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (entry ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // Sharing all three rights lets other programs go on writing, renaming or deleting the file
    // while this handle is open.
    HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::optional<FileIdentity> identity = identity_of_handle(handle, changed);
    CloseHandle(handle);
    return identity;
}

} // namespace

std::optional<FileIdentity> identity_of_file(std::FILE* file) {
    if (file == nullptr) {
        return std::nullopt;
    }
    // The handle still belongs to the stream, so it is not closed here as identity_at closes its
    // own.
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

std::optional<FileIdentity> identity_of_path(const std::string& path) {
    return identity_at(path, false);
}

PathState path_state(const std::string& path) {
    PathState state;
    state.entry = identity_at(path, true, &state.entry_changed);
    state.file = identity_at(path, false, &state.file_changed);
    return state;
}

#else

namespace {

FileIdentity identity_of_stat(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

constexpr std::int64_t NANOSECONDS = 1000000000;

// st_ctim also moves when permissions or the link count change, unlike the last write time read on
// Windows. 2 s and 5 ns give 2000000005.
std::int64_t change_time(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_ctim.tv_sec) * NANOSECONDS + info.st_ctim.tv_nsec;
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
    state.entry_changed = change_time(info);
    // lstat has already described anything that is not a link, so a second look is needed only for
    // links. A link whose target is missing keeps its `entry` and leaves `file` empty.
    if (!S_ISLNK(info.st_mode)) {
        state.file = state.entry;
        state.file_changed = state.entry_changed;
    } else if (stat(path.c_str(), &info) == 0) {
        state.file = identity_of_stat(info);
        state.file_changed = change_time(info);
    }
    return state;
}

#endif

} // namespace common
