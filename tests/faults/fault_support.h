#pragma once

// What the fault tests share: a scratch folder per test, snapshots of a
// folder to prove what changed on disk, the recorder of what a bobinalix run
// shows the user, and a way to run a program under a fault that a test
// cannot cause in its own process (no rights, a full disk, little memory).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bobinalix/run_io.h"
#include "bobinalix/state.h"
#include "tests/support/recording_io.h"
#include "tests/support/scratch_folder.h"

namespace faults {

using Bytes = std::vector<std::uint8_t>;

// A folder of its own for one test, removed (rights restored first) at the end.
using test_support::ScratchFolder;

bool write_file(const std::string& path, const Bytes& bytes);
// The whole file, or its first `limit` bytes.
Bytes read_file(const std::string& path, std::size_t limit = SIZE_MAX);
std::uint32_t read_le32(const Bytes& bytes, std::size_t offset);

// Every entry of a folder, with the content of each regular file (a mark
// for a folder, a FIFO or a device, and a link's target for a link), so a
// test can prove that nothing else was touched.
using Snapshot = std::map<std::string, Bytes>;
Snapshot snapshot(const std::filesystem::path& folder);

// The names whose content differs between two snapshots, or that appear or
// disappear.
std::vector<std::string> changed_entries(const Snapshot& before, const Snapshot& after);

// A RunIo that keeps every line and question and answers Yes unless told
// otherwise; its `on_line` lets a test act at a given moment of the run.
using test_support::RecordingIo;

// How a child process is held down before it runs.
struct Limits {
    bool as_nobody = false;                     // give up root for the user nobody
    std::optional<std::uint64_t> max_file_size; // RLIMIT_FSIZE; SIGXFSZ as the shell leaves it
    std::optional<std::uint64_t> max_memory;    // RLIMIT_AS: address space in bytes
    std::optional<std::uint64_t> max_files;     // RLIMIT_NOFILE: open descriptors
};

// True when the process can take another user's rights (it runs as root), so
// the tests of missing rights can be made at all.
bool can_drop_privileges();

// A program run with its standard input given in full and its output kept.
struct ProgramRun {
    int exit_status = -1; // -1 when the program did not exit by itself
    int signal = 0;
    std::string output;
};
// More input, typed only once the program has shown `after` and `act` has
// run (with the output so far): for a change made while the program waits.
struct LaterInput {
    std::string after;
    std::function<void(const std::string& output)> act;
    std::string input;
};

ProgramRun run_program(const std::string& program, const std::filesystem::path& folder,
                       const std::string& input, const Limits& limits = {},
                       const LaterInput* later = nullptr);
// The same with arguments: `command` is the program and its arguments.
ProgramRun run_command(const std::vector<std::string>& command, const std::filesystem::path& folder,
                       const std::string& input, const Limits& limits = {},
                       const LaterInput* later = nullptr);

// `command` run in `folder` with `input`, its output left unread (in a pipe
// of one page), so that it stops once the pipe is full; as soon as a
// temporary output file (TEMPORARY_MARK) is made in the folder (inotify
// tells), `act` runs
// with the program's process id (it may send it a signal, or change the
// folder), and then the output is read to its end. The signals the test
// process ignores are set back to their defaults in the program, as a
// shell starts it. `acted` is false when no temporary file came within a
// minute (the program is then killed).
struct PendingRun {
    bool acted = false;
    ProgramRun run;
};
PendingRun act_while_pending(const std::vector<std::string>& command,
                             const std::filesystem::path& folder, const std::string& input,
                             const std::function<void(int process)>& act);

// Where a program's standard output goes in a case of a failing output.
enum class BrokenOutput {
    PipeClosedEarly, // a pipe whose reader goes away after 100 bytes (| head -c 100)
    FullDisk,        // /dev/full
    Closed,          // no descriptor at all (>&-)
};
// `command` run in `folder` with its output so, and SIGPIPE as a shell
// leaves it; `output` of the result is its standard error.
ProgramRun run_with_broken_output(const std::vector<std::string>& command,
                                  const std::filesystem::path& folder, BrokenOutput output);

// bobinalix's dialog through dialog_driver: presses execute once on `input`
// (a path in `folder`, where the dialog starts, so the start line shows bare
// names), then quit; `answers` are the answers to the questions, in order.
// What the user sees of the run: the log and the questions ("log: ...",
// "ask: ... -> yes"), without the window title and the end of the dialog.
std::vector<std::string> run_dialog(const ScratchFolder& folder, const std::string& input,
                                    bobinalix::Direction direction,
                                    const std::vector<bool>& answers, const Limits& limits = {});
// The dialog_driver script of that run.
std::string dialog_script(const std::string& path, bobinalix::Direction direction,
                          const std::vector<bool>& answers);

std::vector<std::string> last_lines(const std::vector<std::string>& lines, std::size_t count);
// The last three lines of a run that failed with `message` ("log: ...").
std::vector<std::string> error_tail(const std::string& message);

// Recordings of tapes made for a case. A long one: `blocks` blocks of 256
// bytes (170 make five minutes, more than the rescue reads in one piece).
Bytes long_recording(int blocks = 170);
// A K7 image of `count` one-byte blocks: a long table for the rescue, and
// long runs of lines for the other programs.
Bytes one_byte_blocks(int count);

// Names the cases of a parameterised test after their `name` field.
template <typename Case> std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

} // namespace faults
