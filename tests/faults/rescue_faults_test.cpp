// magnetrix --rescue under faults of its own: a long recording read in
// segments with few descriptors left, and reports that cannot be written,
// which are refused before anything is read.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"
#include "tests/support/tape_recording.h"

namespace fs = std::filesystem;
using namespace faults;

// Every segment of a long recording is read through the file opened once:
// with 8 descriptors the rescue once dropped most of its segments without
// a word ("blocs endommages : 0", exit status 0). Now the table and the K7
// file are those of a run without the limit.
TEST(RescueFaults, FewDescriptorsLoseNoSegment) {
    const Bytes recording = long_recording();
    ScratchFolder reference;
    ASSERT_TRUE(write_file(reference.file("bande.wav"), recording));
    const ProgramRun whole =
        run_command({MAGNETRIX_PROGRAM, "--rescue", "bande.wav"}, reference.path(), "");
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("bande.wav"), recording));

    const ProgramRun run =
        run_command({MAGNETRIX_PROGRAM, "--rescue", "bande.wav"}, folder.path(), "",
                    Limits{false, std::nullopt, std::nullopt, std::uint64_t{8}});

    EXPECT_EQ(run.exit_status, whole.exit_status);
    EXPECT_EQ(run.output, whole.output);
    EXPECT_EQ(read_file(folder.file("bande.k7")), read_file(reference.file("bande.k7")));
}

// The recording cut while the rescue reads it: the recording is an error,
// said in its own line, and the old K7 file stays as it was, with no
// temporary file beside it (once the blocks before the cut were written as
// if they were the whole tape).
TEST(RescueFaults, RecordingCutWhileReadKeepsTheOldK7File) {
    ScratchFolder folder;
    const Bytes recording = tape::recording_of(one_byte_blocks(600));
    ASSERT_TRUE(write_file(folder.file("bande.wav"), recording));
    ASSERT_TRUE(write_file(folder.file("bande.k7"), {'o', 'l', 'd'}));

    // The K7 file is under way from the first block; the table fills the
    // pipe soon after, and the rest is read after the cut.
    const PendingRun pending = act_while_pending(
        {MAGNETRIX_PROGRAM, "--rescue", "bande.wav"}, folder.path(), "",
        [&](int) { fs::resize_file(folder.file("bande.wav"), recording.size() / 2); });

    ASSERT_TRUE(pending.acted);
    EXPECT_EQ(pending.run.exit_status, 1);
    EXPECT_NE(pending.run.output.find("\nErreur de lecture du fichier bande.wav"),
              std::string::npos)
        << pending.run.output;
    EXPECT_EQ(pending.run.output.find("Image K7 ecrite"), std::string::npos);
    EXPECT_EQ(read_file(folder.file("bande.k7")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

namespace {

enum class Report { Folder, Fifo, Device, OptionAfterIt, MissingFolder, TheRecording };

struct ReportCase {
    const char* name;
    Report kind;
    std::vector<std::string> arguments; // after "--rescue"
    const char* message;
};

const ReportCase REPORT_CASES[] = {
    {"Folder",
     Report::Folder,
     {"--report", "dossier", "bande.wav"},
     "magnetrix : le rapport dossier est un dossier\n"},
    {"Fifo",
     Report::Fifo,
     {"--report", "tube", "bande.wav"},
     "magnetrix : le rapport tube est un tube (FIFO), pas un fichier\n"},
    {"LinkToADevice",
     Report::Device,
     {"--report", "nul.csv", "bande.wav"},
     "magnetrix : le rapport nul.csv est un peripherique, pas un fichier\n"},
    {"OptionAfterIt",
     Report::OptionAfterIt,
     {"--report", "--keep-damaged", "bande.wav"},
     "magnetrix : valeur manquante pour --report : --keep-damaged est une option\n"},
    {"MissingFolder",
     Report::MissingFolder,
     {"--report", "absent/rapport.csv", "bande.wav"},
     "magnetrix : impossible de creer le rapport absent/rapport.csv\n"},
    {"TheRecording",
     Report::TheRecording,
     {"--report", "bande.wav", "bande.wav"},
     "magnetrix : le rapport bande.wav remplacerait bande.wav ou son image K7\n"},
};

class ReportRefused : public ::testing::TestWithParam<ReportCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(RescueFaults, ReportRefused, ::testing::ValuesIn(REPORT_CASES),
                         case_name<ReportCase>);

// A report that cannot be written is refused before anything is read, each
// with its own line and exit status 2: nothing is decoded, printed or
// written (a folder, a FIFO or /dev/null once failed only after the whole
// batch, and "--report --keep-damaged" wrote a report of that name).
TEST_P(ReportRefused, BeforeAnythingIsRead) {
    const ReportCase& c = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("bande.wav"), tape::recording_of(tape::sample_k7())));
    switch (c.kind) {
    case Report::Folder:
        fs::create_directory(folder.file("dossier"));
        break;
    case Report::Fifo:
        ASSERT_EQ(mkfifo(folder.file("tube").c_str(), 0666), 0);
        break;
    case Report::Device:
        fs::create_symlink("/dev/null", folder.file("nul.csv"));
        break;
    case Report::OptionAfterIt:
    case Report::MissingFolder:
    case Report::TheRecording:
        break;
    }
    const Snapshot before = snapshot(folder.path());
    std::vector<std::string> command = {MAGNETRIX_PROGRAM, "--rescue"};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());

    const ProgramRun run = run_command(command, folder.path(), "");

    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.output.rfind(c.message, 0), 0u) << run.output;
    EXPECT_EQ(run.output.find("MAGNETRIX   Sauvetage"), std::string::npos) << run.output;
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}
