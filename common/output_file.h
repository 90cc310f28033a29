#pragma once

#include <string>

#include "common/file_io.h"

// What every output of both programs is written through. The new content
// goes into a temporary file beside the target, and only a complete file is
// moved over the target at the end (rename on POSIX, MoveFileExW on
// Windows). So a run that fails, is killed or loses power leaves the old
// file as it was; at worst a temporary file is left behind, named
// "<target>.incomplet-XXXXXX" so that whoever finds it knows what it is. No
// run ever takes such a file for an output or, since it never ends in
// ".wav", for a recording.
inline constexpr const char* TEMPORARY_MARK = ".incomplet-";

// One output being written. The open temporary file lives in the file slot
// given at construction, where the run writes to it; commit() or discard()
// closes it and empties the slot. An output neither committed nor discarded
// is discarded when this object goes.
class OutputFile {
  public:
    explicit OutputFile(FileSlot& slot) : slot_(slot) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Creates the temporary file for `target` into the slot, opened with
    // `mode` ("wb" or "w+b"). A link is followed, and the file it names is
    // the one replaced. False when the target must not be replaced: it is
    // not a regular file (a folder, a FIFO, a device), or it is a file that
    // could not be opened with `mode` (no rights), or the temporary file
    // cannot be made (a read-only folder).
    bool create(const std::string& target, const char* mode);

    // Writes out and syncs the temporary file, closes it and moves it over
    // the target. False when any of that failed; the temporary file is then
    // removed and the target is as it was.
    bool commit();

    // Closes and removes the temporary file; the target is as it was.
    void discard();

  private:
    FileSlot& slot_;
    std::string target_;
    std::string temporary_; // empty when nothing is pending
};
