#include "common/output_file.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/paths.h"
#include "common/utf8.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace common {

namespace {

// The longest file name of the file systems in use (ext4, NTFS), in bytes. A
// UTF-8 name has at least as many bytes as UTF-16 units, so a name that fits
// here fits on Windows too.
constexpr std::size_t MAX_NAME_BYTES = 255;
// The temporary name ends in this many characters chosen at random, so that
// a file left by a killed run never stands in the way of the next one.
constexpr std::size_t TAG_CHARS = 6;
constexpr std::string_view TAG_ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int NAME_ATTEMPTS = 16;

enum class Target { Missing, Replaceable, Refused };
enum class MoveNew { Moved, Taken, Failed };

// splitmix64: spreads the bits of the clock and the process id over the tag.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

#ifdef _WIN32

std::uint64_t process_id() {
    return GetCurrentProcessId();
}

// Windows writes through no link here: the target is the path itself.
std::string replaced_path(const std::string& target) {
    return target;
}

// Whether `path` may be replaced by a file opened with `update` (reading
// too) or not: opening it as the run would open it in place tells, without
// changing it. A folder cannot be opened so, and only a disk file counts. A
// read-only file is refused by its attribute, which Windows would refuse to
// open for writing (Wine run by root does not).
Target examine_target(const std::string& path, bool update, unsigned&) {
    std::wstring wide = path_to_wide(path);
    if (wide.empty()) {
        return Target::Refused;
    }
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Target::Refused;
    }
    DWORD access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
    HANDLE handle =
        CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Target::Missing : Target::Refused;
    }
    bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    return disk ? Target::Replaceable : Target::Refused;
}

void keep_rights(std::FILE*, unsigned) {}

bool sync_file(std::FILE* file) {
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        return false;
    }
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

bool move_over(const std::string& from, const std::string& to) {
    std::wstring wide_from = path_to_wide(from);
    std::wstring wide_to = path_to_wide(to);
    return MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
MoveNew move_new(const std::string& from, const std::string& to) {
    std::wstring wide_from = path_to_wide(from);
    std::wstring wide_to = path_to_wide(to);
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        return MoveNew::Moved;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveNew::Taken
                                                                       : MoveNew::Failed;
}

void sync_folder(const std::string&) {}

void remove_file(const std::string& path) {
    DeleteFileW(path_to_wide(path).c_str());
}

#else

std::uint64_t process_id() {
    return static_cast<std::uint64_t>(getpid());
}

// A write in place through a link reaches the file that the link names:
// that file is the one replaced, in its own folder, and the link stays. A
// dangling link is replaced itself.
std::string replaced_path(const std::string& target) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return target;
    }
    char* real = realpath(target.c_str(), nullptr);
    if (real == nullptr) {
        return target;
    }
    std::string path(real);
    std::free(real);
    return path;
}

// Whether `path` may be replaced, and its rights for the new file. Only a
// regular file is ever replaced, and only one that the user could open in
// place as the run would (writing, and reading too with `update`): a file
// the user may not write stays as it is, as it always did.
Target examine_target(const std::string& path, bool update, unsigned& rights) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? Target::Missing : Target::Refused;
    }
    const int wanted = W_OK | (update ? R_OK : 0);
    if (!S_ISREG(info.st_mode) || faccessat(AT_FDCWD, path.c_str(), wanted, AT_EACCESS) != 0) {
        return Target::Refused;
    }
    rights = static_cast<unsigned>(info.st_mode & 0777);
    return Target::Replaceable;
}

// The new file keeps the old one's rights. Where the file system cannot
// set them, the new file keeps the usual rights of a new file.
void keep_rights(std::FILE* file, unsigned rights) {
    fchmod(fileno(file), static_cast<mode_t>(rights));
}

bool sync_file(std::FILE* file) {
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        return false;
    }
    // A file system that cannot sync at all says EINVAL: nothing more can be
    // done there. Any other error means the data may not be on the disk.
    return fsync(fileno(file)) == 0 || errno == EINVAL;
}

bool move_over(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// RENAME_NOREPLACE moves in one step and fails when `to` exists. A file
// system without it takes a hard link, which fails alike, and the
// temporary name is removed after; one without hard links either (FAT)
// leaves only a look before the move.
MoveNew move_new(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return MoveNew::Moved;
    }
    if (errno == EEXIST) {
        return MoveNew::Taken;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return MoveNew::Failed;
    }
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return MoveNew::Moved;
    }
    if (errno == EEXIST) {
        return MoveNew::Taken;
    }
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0) {
        return MoveNew::Taken;
    }
    return move_over(from, to) ? MoveNew::Moved : MoveNew::Failed;
}

// The rename reaches the disk with its folder. The file's data are already
// there, so a folder that cannot be synced costs nothing but that.
void sync_folder(const std::string& path) {
    std::string folder = path.substr(0, file_name_start(path));
    int descriptor =
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

void remove_file(const std::string& path) {
    std::remove(path.c_str());
}

#endif

std::string unique_tag(int attempt) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::uint64_t bits = mix(static_cast<std::uint64_t>(now) ^ (process_id() << 32) ^
                             static_cast<std::uint64_t>(attempt));
    std::string tag;
    for (std::size_t i = 0; i < TAG_CHARS; ++i) {
        tag += TAG_ALPHABET[bits % TAG_ALPHABET.size()];
        bits /= TAG_ALPHABET.size();
    }
    return tag;
}

// `name` cut at a character boundary so that `room` bytes more fit the
// file system's longest name.
std::string shortened_for(std::string name, std::size_t room) {
    if (name.size() + room > MAX_NAME_BYTES) {
        std::size_t keep = MAX_NAME_BYTES - room;
        while (keep > 0 && is_utf8_continuation(name[keep])) {
            --keep;
        }
        name.resize(keep);
    }
    return name;
}

// Beside the target: its name, shortened when the mark and the tag would
// make it too long for the file system, then both.
std::string temporary_path(const std::string& target, const std::string& tag) {
    const std::size_t name_start = file_name_start(target);
    const std::size_t suffix = std::strlen(TEMPORARY_MARK) + tag.size();
    return target.substr(0, name_start) + shortened_for(target.substr(name_start), suffix) +
           TEMPORARY_MARK + tag;
}

// Beside the target too, its extension (from the last point of its name,
// never its first character) kept at the end so that the file stays of its
// kind: jeu.k7 gives jeu-nouveau-XXXXXX.k7.
std::string kept_path_for(const std::string& target, const std::string& tag) {
    const std::size_t name_start = file_name_start(target);
    std::size_t dot = target.rfind('.');
    if (dot == std::string::npos || dot <= name_start) {
        dot = target.size();
    }
    const std::string extension = target.substr(dot);
    const std::size_t suffix = std::strlen(KEPT_MARK) + tag.size() + extension.size();
    return target.substr(0, name_start) +
           shortened_for(target.substr(name_start, dot - name_start), suffix) + KEPT_MARK + tag +
           extension;
}

} // namespace

void OutputFile::never_replace(const std::optional<FileIdentity>& input) {
    if (input) {
        inputs_.push_back(*input);
    }
}

OutputOpening OutputFile::open(const std::string& target, const char* mode,
                               const std::optional<PathState>& asked) {
    discard();
    kept_.clear();
    const PathState now = path_state(target);
    for (const FileIdentity& input : inputs_) {
        if (now.file == input) {
            return OutputOpening::IsAnInput;
        }
    }
    const std::string path = replaced_path(target);
    const bool update = std::string_view(mode).find('+') != std::string_view::npos;
    unsigned rights = 0;
    const Target found = examine_target(path, update, rights);
    if (found == Target::Refused) {
        return OutputOpening::Refused;
    }
    if (asked && *asked != now) {
        return OutputOpening::Changed;
    }
    // "x": the temporary file is always a new one, never a file that was there.
    const std::string new_file_mode = std::string(mode) + "x";
    asked_path_ = target;
    target_ = path;
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string temporary = temporary_path(path, unique_tag(attempt));
        // Registered before it is made: an interrupt that comes as the file
        // is made (on any thread) finds it in the table, and removes it.
        const int pending = register_pending_output(temporary, path, OnInterrupt::Remove);
        if (slot_.open(temporary, new_file_mode.c_str())) {
            // Nothing from here on can fail (a move takes no memory), so the
            // file just made is always the one pending, removed if need be.
            temporary_ = std::move(temporary);
            pending_ = pending;
            if (found == Target::Replaceable) {
                keep_rights(slot_.get(), rights);
            }
            expected_ = now;
            return OutputOpening::Created;
        }
        forget_pending_output(pending);
    }
    return OutputOpening::Refused;
}

bool OutputFile::finish_writing() {
    const bool written = slot_.is_open() && sync_file(slot_.get());
    const bool closed = slot_.close();
    return written && closed;
}

// Moves the finished temporary file to a new name beside the target; if no
// such name can be taken, it stays where it is, under its temporary name.
bool OutputFile::keep_as_new_file() {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string kept = kept_path_for(target_, unique_tag(attempt));
        const MoveNew moved = move_new(temporary_, kept);
        if (moved == MoveNew::Moved) {
            kept_ = std::move(kept);
            break;
        }
        if (moved == MoveNew::Failed) {
            break;
        }
    }
    forget_pending_output(pending_);
    pending_ = -1;
    if (kept_.empty()) {
        kept_.swap(temporary_);
    }
    temporary_.clear();
    sync_folder(target_);
    return true;
}

CommitResult OutputFile::commit() {
    if (temporary_.empty()) {
        return CommitResult::WriteFailed;
    }
    if (!finish_writing()) {
        discard();
        return CommitResult::WriteFailed;
    }
    const PathState now = path_state(asked_path_);
    if (now.exists() && now != expected_) {
        keep_as_new_file();
        return CommitResult::TargetChanged;
    }
    // The file asked about is replaced; where there is none (there was
    // none, or it went meanwhile), the new file only takes a free name.
    if (now.exists()) {
        if (!move_over(temporary_, target_)) {
            discard();
            return CommitResult::WriteFailed;
        }
    } else {
        const MoveNew moved = move_new(temporary_, target_);
        if (moved == MoveNew::Taken) {
            keep_as_new_file();
            return CommitResult::TargetChanged;
        }
        if (moved == MoveNew::Failed) {
            discard();
            return CommitResult::WriteFailed;
        }
    }
    forget_pending_output(pending_);
    pending_ = -1;
    temporary_.clear();
    sync_folder(target_);
    return CommitResult::Done;
}

bool OutputFile::keep_beside() {
    if (temporary_.empty()) {
        return false;
    }
    if (!finish_writing()) {
        discard();
        return false;
    }
    return keep_as_new_file();
}

void OutputFile::commit_on_interrupt() {
    set_on_interrupt(pending_, OnInterrupt::Commit);
}

void OutputFile::discard() {
    if (temporary_.empty()) {
        return;
    }
    slot_.close();
    remove_file(temporary_);
    forget_pending_output(pending_);
    pending_ = -1;
    temporary_.clear();
}

} // namespace common
