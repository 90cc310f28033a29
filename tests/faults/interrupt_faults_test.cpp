// Both programs interrupted while they write (Ctrl+C, SIGTERM, SIGHUP),
// and writing to an output that fails (a reader gone away, a full disk, a
// closed descriptor). An interrupt leaves the old output whole and no
// temporary file, and the program ends as killed by that signal; a failed
// standard output is said on the standard error and ends with status 1,
// once the K7 files are finished.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "tests/faults/fault_support.h"
#include "tests/support/tape_recording.h"

using namespace bobinalix;

namespace fs = std::filesystem;
using namespace faults;

namespace {

const Bytes OLD = {'o', 'l', 'd'};

struct Interrupted {
    const char* name;
    std::vector<std::string> command;
    std::string input;  // the dialog_driver script, or nothing
    const char* source; // what the folder gets, under the name `source`
    bool source_is_k7;  // a K7 image rather than its recording
    const char* output; // where the old output stands
    int blocks;
};

const Interrupted PROGRAMS[] = {
    {"MagnetrixRescue",
     {MAGNETRIX_PROGRAM, "--rescue", "bande.wav"},
     "",
     "bande.wav",
     false,
     "bande.k7",
     600},
    {"BobinalixK7ToWav",
     {DIALOG_DRIVER_PROGRAM},
     dialog_script("bande.k7", Direction::K7ToWav, {true}),
     "bande.k7",
     true,
     "bande.wav",
     20000},
    {"BobinalixWavToK7",
     {DIALOG_DRIVER_PROGRAM},
     dialog_script("bande.wav", Direction::WavToK7, {true, true}),
     "bande.wav",
     false,
     "bande.k7",
     20000},
};

struct SignalCase {
    const char* name;
    int signal;
};

const SignalCase SIGNALS[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

class Interrupt : public ::testing::TestWithParam<std::tuple<Interrupted, SignalCase>> {};

std::string
interrupt_name(const ::testing::TestParamInfo<std::tuple<Interrupted, SignalCase>>& info) {
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(InterruptFaults, Interrupt,
                         ::testing::Combine(::testing::ValuesIn(PROGRAMS),
                                            ::testing::ValuesIn(SIGNALS)),
                         interrupt_name);

// Interrupted while its new output is half written: the temporary file is
// removed (it once stayed, up to 1.6 GB for k7>wav), the old output is as it
// was, and the program ends as that signal ends it.
TEST_P(Interrupt, TemporaryFileIsRemovedAndTheOldOutputKept) {
    const Interrupted& p = std::get<0>(GetParam());
    const int signal = std::get<1>(GetParam()).signal;
    ScratchFolder folder;
    const Bytes k7 = one_byte_blocks(p.blocks);
    ASSERT_TRUE(write_file(folder.file(p.source), p.source_is_k7 ? k7 : tape::recording_of(k7)));
    ASSERT_TRUE(write_file(folder.file(p.output), OLD));
    const Snapshot before = snapshot(folder.path());

    const PendingRun pending = act_while_pending(p.command, folder.path(), p.input,
                                                 [signal](int process) { kill(process, signal); });

    ASSERT_TRUE(pending.acted) << pending.run.output;
    EXPECT_EQ(pending.run.signal, signal) << pending.run.exit_status;
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

namespace {

struct BrokenCase {
    const char* name;
    std::vector<std::string> command;
    bool writes_k7; // the K7 file bande.k7 of bande.wav
    const char* message;
};

const BrokenCase BROKEN_PROGRAMS[] = {
    {"MagnetrixFiles",
     {MAGNETRIX_PROGRAM, "bande.wav"},
     true,
     "magnetrix : erreur d'ecriture sur la sortie standard\n"},
    {"MagnetrixRescue",
     {MAGNETRIX_PROGRAM, "--rescue", "bande.wav"},
     true,
     "magnetrix : erreur d'ecriture sur la sortie standard\n"},
    {"BobinalixHelp",
     {BOBINALIX_PROGRAM, "--help"},
     false,
     "bobinalix : erreur d'écriture sur la sortie standard\n"},
};

struct OutputCase {
    const char* name;
    BrokenOutput output;
};

const OutputCase OUTPUTS[] = {{"PipeClosedEarly", BrokenOutput::PipeClosedEarly},
                              {"FullDisk", BrokenOutput::FullDisk},
                              {"Closed", BrokenOutput::Closed}};

using BrokenPair = std::tuple<BrokenCase, OutputCase>;

class BrokenStandardOutput : public ::testing::TestWithParam<BrokenPair> {};

std::string broken_name(const ::testing::TestParamInfo<BrokenPair>& info) {
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

// Every program with every output, but for bobinalix's usage in a pipe:
// it fits the pipe whole, so no write of it needs to fail.
std::vector<BrokenPair> broken_pairs() {
    std::vector<BrokenPair> pairs;
    for (const BrokenCase& program : BROKEN_PROGRAMS) {
        for (const OutputCase& output : OUTPUTS) {
            if (program.writes_k7 || output.output != BrokenOutput::PipeClosedEarly) {
                pairs.emplace_back(program, output);
            }
        }
    }
    return pairs;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(InterruptFaults, BrokenStandardOutput, ::testing::ValuesIn(broken_pairs()),
                         broken_name);

// magnetrix | head -c 100 once died of SIGPIPE with no K7 file written and
// a temporary file left; > /dev/full and a closed output gave status 0 with
// the table lost. Now the K7 file is finished all the same, the failure is
// said on the standard error, and the status is 1.
TEST_P(BrokenStandardOutput, FailureIsSaidAndTheK7FileFinished) {
    const BrokenCase& p = std::get<0>(GetParam());
    const BrokenOutput output = std::get<1>(GetParam()).output;
    // More than a pipe's page of text: the table, or the block lines.
    const Bytes recording = tape::recording_of(one_byte_blocks(400));
    // What the program writes when its output works.
    ScratchFolder reference;
    ASSERT_TRUE(write_file(reference.file("bande.wav"), recording));
    // (0, or 3 when magnetrix's check finds blocks that differ from the rescue's.)
    const int whole_status = run_command(p.command, reference.path(), "").exit_status;
    ASSERT_TRUE(whole_status == 0 || whole_status == 3) << whole_status;
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("bande.wav"), recording));
    const Snapshot before = snapshot(folder.path());

    const ProgramRun run = run_with_broken_output(p.command, folder.path(), output);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, p.message);
    const std::vector<std::string> changed = changed_entries(before, snapshot(folder.path()));
    if (p.writes_k7) {
        EXPECT_EQ(changed, std::vector<std::string>{"bande.k7"});
        EXPECT_EQ(read_file(folder.file("bande.k7")), read_file(reference.file("bande.k7")));
    } else {
        EXPECT_TRUE(changed.empty());
    }
}
