#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace common {

// Which file a path or an open file is, so that a run can tell that two
// names lead to one file (a link, a hard link, the same name spelt twice):
// the device and the inode on POSIX, the volume's serial number and the
// file's index on Windows.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an open file; nothing when the system cannot tell.
std::optional<FileIdentity> identity_of_file(std::FILE* file);

// The identity of the file that `path` leads to, links followed; nothing
// when no file is there.
std::optional<FileIdentity> identity_of_path(const std::string& path);

// What stands at a path: the entry itself (a link is an entry of its own)
// and the file it leads to, each with the time it last changed. Two states
// are equal only when the same entry leads to the same file, unchanged: a
// file replaced by another, or by a link to another, or one created where
// there was none, all differ, and so does a file removed and made again
// under the same inode number, which the change time tells apart (on
// POSIX the status change time, on Windows the last write).
struct PathState {
    std::optional<FileIdentity> entry; // nothing: no entry at that name
    std::optional<FileIdentity> file;  // nothing: it leads nowhere (a dangling link)
    std::int64_t entry_changed = 0;
    std::int64_t file_changed = 0;
    bool exists() const { return entry.has_value(); }
    friend bool operator==(const PathState&, const PathState&) = default;
};

PathState path_state(const std::string& path);

} // namespace common
