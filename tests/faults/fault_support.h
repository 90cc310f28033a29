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

#include "common/run_io.h"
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

// Names the cases of a parameterised test after their `name` field.
template <typename Case> std::string case_name(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

} // namespace faults
