#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/file_identity.h"
#include "common/file_io.h"
#include "common/signals.h"

namespace common {

// What every output of both programs is written through. The new content
// goes into a temporary file beside the target, and only a complete file is
// moved over the target at the end (rename on POSIX, MoveFileExW on
// Windows). So a run that fails, is killed or loses power leaves the old
// file as it was; at worst a temporary file is left behind, named
// "<target>.incomplet-XXXXXX" so that whoever finds it knows what it is. No
// run ever takes such a file for an output or, since it never ends in
// ".wav", for a recording. An interrupt (Ctrl+C, SIGTERM, SIGHUP) removes it
// (common/signals).
inline constexpr const char* TEMPORARY_MARK = ".incomplet-";

// The name under which a new file is kept when it may not take the old
// one's place: "<stem>-nouveau-XXXXXX<extension>", beside the target
// (jeu.k7 gives jeu-nouveau-3f9k2a.k7), a finished file of the same kind.
inline constexpr const char* KEPT_MARK = "-nouveau-";

// How the creation of an output went.
enum class OutputOpening {
    Created,
    Refused,   // the target is no regular file, or may not be written, or no
               // temporary file can be made beside it
    IsAnInput, // the target is (or leads to) a file the run reads
    Changed,   // the target is not what it was when the run asked about it
};

// How the commit went.
enum class CommitResult {
    Done,          // the new file is in the target's place
    WriteFailed,   // nothing of the new file is left; the target is as it was
    TargetChanged, // the target changed since it was asked about: it is as
                   // it is now, and the new file is kept under kept_path()
};

// One output being written. The open temporary file lives in the file slot
// given at construction, where the run writes to it; commit() or discard()
// closes it and empties the slot. An output neither committed nor discarded
// is discarded when this object goes.
//
// The file replaced is the file the run asked about: the state of the
// target's entry (common/file_identity) is taken when the run asks its
// question, or when the output is created if there is no question, and the
// commit replaces the entry only if it is still in that state. A target
// that was missing must still be missing: the new file never takes the
// place of one created meanwhile.
class OutputFile {
  public:
    explicit OutputFile(FileSlot& slot) : slot_(slot) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // A file the run reads, which this output must never replace, whatever
    // name leads to it. Given before open().
    void never_replace(const std::optional<FileIdentity>& input);

    // Creates the temporary file for `target` into the slot, opened with
    // `mode` ("wb" or "w+b"). A link is followed, and the file it names is
    // the one replaced. The target must be in the state `asked` (what the
    // run's question was about; without it, whatever stands there now).
    OutputOpening open(const std::string& target, const char* mode,
                       const std::optional<PathState>& asked = std::nullopt);
    // open() without a question, true when Created.
    bool create(const std::string& target, const char* mode) {
        return open(target, mode) == OutputOpening::Created;
    }

    // Writes out and syncs the temporary file, closes it and moves it over
    // the target (or to it, when it was missing).
    CommitResult commit();

    // Writes out the temporary file and keeps it beside the target under a
    // name of its own, without touching the target: for a run that ended in
    // an error, whose partial output must not replace an older file. False
    // when that failed; nothing of the new file is left then.
    bool keep_beside();

    // Closes and removes the temporary file; the target is as it was.
    void discard();

    // True when a file stood at the target when the output was created: a
    // commit replaces it.
    bool replaces_a_file() const { return expected_.exists(); }
    // Where the new file was kept by keep_beside(), or by a commit that
    // found the target changed.
    const std::string& kept_path() const { return kept_; }
    // The temporary file is moved over the target, not removed, if the
    // program is interrupted (see common/signals).
    void commit_on_interrupt();

  private:
    bool finish_writing();
    bool keep_as_new_file();

    FileSlot& slot_;
    std::vector<FileIdentity> inputs_;
    std::string asked_path_; // the target as named by the run
    std::string target_;     // the file replaced: the link's file for a link
    PathState expected_;
    std::string temporary_; // empty when nothing is pending
    std::string kept_;
    int pending_ = -1; // its place in the interrupt handler's list
};

} // namespace common
