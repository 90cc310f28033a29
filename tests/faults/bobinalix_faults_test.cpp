// bobinalix under bad input and failing files. Each case drives the dialog
// (dialog_driver, a script on its standard input) or a run in the test's own
// process, checks what the user sees in the log, and compares the folder
// before and after, so no file the user had changes unless the overwrite
// question named it and was answered Yes.

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "common/output_file.h"
#include "console/dialogue.h"
#include "decoder/wav_to_k7.h"
#include "synth/k7_to_wav.h"
#include "tests/faults/fault_support.h"
#include "tests/support/tape_recording.h"

using namespace bobinalix;
using namespace common;
using namespace console;
using namespace decoder;
using namespace synth;

namespace fs = std::filesystem;
using namespace faults;

namespace {

const std::string RUN_START = "log: ";
const std::string FAILED = "log: Conversion abandonnée pour cause d'erreur.";
const std::string DONE = "log: Conversion terminée sans erreur";
const std::string INPUT_ERROR = "log: Erreur d'ouverture du fichier en entrée";
const std::string OUTPUT_ERROR = "log: Erreur d'ouverture du fichier en sortie";
const std::string WRITE_ERROR = "log: Erreur d'écriture du fichier en sortie";
const std::string STRUCTURE_ERROR = "log: Erreur de structure du fichier .wav";
const std::string TOO_LARGE_ERROR =
    "log: Erreur : fichier .k7 trop grand pour être converti en .wav";
const std::string OVERWRITE_TAIL = "\\nexiste déjà, et sera écrasé. Voulez-vous continuer ?";
const std::string START_QUESTION = "ask: La conversion va commencer. Voulez-vous continuer ?";

std::string start_line(const std::string& input, const std::string& output) {
    return "log: Debut de conversion cassette Hector : " + input + " ---> " + output;
}

std::string overwrite_question(const std::string& path, bool yes) {
    return "ask: " + path + OVERWRITE_TAIL + (yes ? " -> yes" : " -> no");
}

Bytes k7_bytes() {
    return tape::sample_k7();
}
Bytes recording_bytes() {
    return tape::recording_of(tape::sample_k7());
}

// The scratch folder, opened to everyone, for runs made as nobody that must
// be able to write there.
void open_to_everyone(const fs::path& path) {
    fs::permissions(path, fs::perms::all);
}

// Skips a case of missing rights where they cannot be taken away: as root
// they are, by running the case as nobody; as any other user chmod suffices.
#define REQUIRE_RIGHTS_CAN_BE_REFUSED()                                                            \
    do {                                                                                           \
        if (geteuid() == 0 && !can_drop_privileges()) {                                            \
            GTEST_SKIP() << "running as root without a user nobody to drop to";                    \
        }                                                                                          \
    } while (false)

Limits refused_rights() {
    return Limits{geteuid() == 0, std::nullopt, std::nullopt, std::nullopt};
}

struct DirectionCase {
    const char* name;
    Direction direction;
    const char* input;
    const char* output;
};

const DirectionCase BOTH_DIRECTIONS[] = {
    {"WavToK7", Direction::WavToK7, "rec.wav", "rec.k7"},
    {"K7ToWav", Direction::K7ToWav, "tape.k7", "tape.wav"},
};

class BothRuns : public ::testing::TestWithParam<DirectionCase> {
  protected:
    bool to_wav() const { return GetParam().direction == Direction::K7ToWav; }
    Bytes input_bytes() const { return to_wav() ? k7_bytes() : recording_bytes(); }
    // The K7-to-WAV run logs its start line before it opens the input.
    std::vector<std::string> input_error_transcript() const {
        std::vector<std::string> seen = {RUN_START};
        if (to_wav()) {
            seen.push_back(start_line(GetParam().input, GetParam().output));
        }
        for (const std::string& line : error_tail(INPUT_ERROR)) {
            seen.push_back(line);
        }
        return seen;
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Faults, BothRuns, ::testing::ValuesIn(BOTH_DIRECTIONS),
                         case_name<DirectionCase>);

// An input the user may not read: the input error, and nothing written.
TEST_P(BothRuns, UnreadableInputIsReportedAndNothingIsWritten) {
    REQUIRE_RIGHTS_CAN_BE_REFUSED();
    ScratchFolder folder;
    open_to_everyone(folder.path());
    ASSERT_TRUE(write_file(folder.file(GetParam().input), input_bytes()));
    fs::permissions(folder.file(GetParam().input), fs::perms::none);
    const Snapshot before = snapshot(folder.path());

    const auto seen =
        run_dialog(folder, GetParam().input, GetParam().direction, {}, refused_rights());

    EXPECT_EQ(seen, input_error_transcript());
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

// A folder chosen as the input is never read as a file.
TEST_P(BothRuns, FolderAsInputIsReportedAndLeftAlone) {
    ScratchFolder folder;
    fs::create_directory(folder.path() / GetParam().input);
    ASSERT_TRUE(write_file((folder.path() / GetParam().input / "inside").string(), {1, 2, 3}));
    const Snapshot before = snapshot(folder.path());

    const auto seen = run_dialog(folder, GetParam().input, GetParam().direction, {});

    EXPECT_EQ(seen, input_error_transcript());
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

// An old output the user may not replace, because its folder or the file
// itself is read-only: the overwrite question is asked for it, but after Yes
// the old file is still intact and nothing is left beside it.
TEST_P(BothRuns, ReadOnlyOutputIsKeptAfterYes) {
    REQUIRE_RIGHTS_CAN_BE_REFUSED();
    for (const bool folder_read_only : {true, false}) {
        SCOPED_TRACE(folder_read_only ? "read-only folder" : "read-only file");
        ScratchFolder folder;
        ASSERT_TRUE(write_file(folder.file(GetParam().input), input_bytes()));
        ASSERT_TRUE(write_file(folder.file(GetParam().output), {'o', 'l', 'd'}));
        fs::permissions(folder.file(GetParam().output),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (folder_read_only) {
            fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
        } else {
            open_to_everyone(folder.path());
        }
        const Snapshot before = snapshot(folder.path());

        const auto seen = run_dialog(folder, GetParam().input, GetParam().direction, {true, true},
                                     refused_rights());

        ASSERT_GE(seen.size(), 4u);
        if (to_wav()) {
            EXPECT_EQ(seen[1], start_line(GetParam().input, GetParam().output));
            EXPECT_EQ(seen[2], overwrite_question(folder.file(GetParam().output), true));
        } else {
            // The WAV-to-K7 run asks before its start line, and again before decoding.
            EXPECT_EQ(seen[1], overwrite_question(folder.file(GetParam().output), true));
            EXPECT_EQ(seen[2], start_line(GetParam().input, GetParam().output));
            EXPECT_NE(std::find(seen.begin(), seen.end(), START_QUESTION + " -> yes"), seen.end());
        }
        EXPECT_EQ(last_lines(seen, 3), error_tail(OUTPUT_ERROR));
        EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
    }
}

// An old output the user may write but not read: the probe cannot see it,
// so no question is asked, and it must not be replaced unasked either: the
// output is created for writing and reading back, which such a file refuses.
TEST_P(BothRuns, OldOutputThatCannotBeReadIsNotReplacedUnasked) {
    REQUIRE_RIGHTS_CAN_BE_REFUSED();
    ScratchFolder folder;
    open_to_everyone(folder.path());
    ASSERT_TRUE(write_file(folder.file(GetParam().input), input_bytes()));
    ASSERT_TRUE(write_file(folder.file(GetParam().output), {'o', 'l', 'd'}));
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.file(GetParam().output).c_str(), getpwnam("nobody")->pw_uid, -1), 0);
    }
    fs::permissions(folder.file(GetParam().output), fs::perms::owner_write);
    const Snapshot before = snapshot(folder.path());

    const auto seen =
        run_dialog(folder, GetParam().input, GetParam().direction, {true}, refused_rights());

    EXPECT_EQ(last_lines(seen, 3), error_tail(OUTPUT_ERROR));
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

// An output path that is a folder: no question (there is no old file to
// overwrite), the output error, and the folder and its content untouched.
TEST_P(BothRuns, OutputPathThatIsAFolderIsLeftAlone) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file(GetParam().input), input_bytes()));
    fs::create_directory(folder.path() / GetParam().output);
    ASSERT_TRUE(write_file((folder.path() / GetParam().output / "keep").string(), {7}));
    const Snapshot before = snapshot(folder.path());

    const auto seen = run_dialog(folder, GetParam().input, GetParam().direction, {true});

    for (const std::string& line : seen) {
        EXPECT_EQ(line.find(OVERWRITE_TAIL), std::string::npos) << line;
    }
    EXPECT_EQ(last_lines(seen, 3), error_tail(OUTPUT_ERROR));
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

// A full disk (the file size limit of the process, SIGXFSZ left as the shell
// leaves it): the write error, never "sans erreur", and the folder as it
// was: an old output whole (the user said Yes to replacing it), no new
// output cut where the disk filled, no temporary file.
TEST_P(BothRuns, FullDiskIsReportedAndTheOldOutputIsKept) {
    const std::uint64_t room = to_wav() ? 100'000 : 100;
    for (const bool old_output : {false, true}) {
        SCOPED_TRACE(old_output ? "with an old output" : "without an old output");
        ScratchFolder folder;
        ASSERT_TRUE(write_file(folder.file(GetParam().input), input_bytes()));
        if (old_output) {
            ASSERT_TRUE(write_file(folder.file(GetParam().output), {'o', 'l', 'd'}));
        }
        const Snapshot before = snapshot(folder.path());

        const auto seen = run_dialog(folder, GetParam().input, GetParam().direction, {true, true},
                                     Limits{false, room, std::nullopt, std::nullopt});

        EXPECT_EQ(last_lines(seen, 3), error_tail(WRITE_ERROR));
        EXPECT_EQ(std::find(seen.begin(), seen.end(), DONE), seen.end());
        EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
    }
}

// Names that read like printf formats are shown as they are, in the log and
// in the overwrite question; No to that question leaves the old output as it was.
TEST_P(BothRuns, FormatLikeNamesAreShownAsTheyAreAndNoKeepsTheOldOutput) {
    ScratchFolder folder;
    const std::string stem = "%s%n%x";
    const std::string input = stem + (to_wav() ? ".k7" : ".wav");
    const std::string output = stem + (to_wav() ? ".wav" : ".k7");
    ASSERT_TRUE(write_file(folder.file(input), input_bytes()));
    ASSERT_TRUE(write_file(folder.file(output), {'o', 'l', 'd'}));
    const Snapshot before = snapshot(folder.path());

    const auto seen = run_dialog(folder, input, GetParam().direction, {false});

    std::vector<std::string> expected = {RUN_START};
    if (to_wav()) {
        expected.push_back(start_line(input, output));
    }
    expected.push_back(overwrite_question(folder.file(output), false));
    expected.push_back("log: ");
    expected.push_back("log: Conversion abandonnée par l'utilisateur");
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

namespace {

// What stands at a path in a case of special files: a FIFO with no writer,
// or a link to one or to a device.
enum class Special { Fifo, LinkToFifo, LinkToZero, LinkToUrandom, LinkToNull };

struct SpecialCase {
    const char* name;
    Special kind;
};

void make_special(const ScratchFolder& folder, const std::string& name, Special kind) {
    const std::string path = folder.file(name);
    switch (kind) {
    case Special::Fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
        break;
    case Special::LinkToFifo:
        ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0666), 0);
        fs::create_symlink(folder.file("pipe"), path);
        break;
    case Special::LinkToZero:
        fs::create_symlink("/dev/zero", path);
        break;
    case Special::LinkToUrandom:
        fs::create_symlink("/dev/urandom", path);
        break;
    case Special::LinkToNull:
        fs::create_symlink("/dev/null", path);
        break;
    }
}

} // namespace

// A FIFO, or a link to a FIFO or a device, named as the input: the input
// error at once, never a hang, and never a device read as a recording or a
// K7 image (/dev/zero was once "converted without error").
TEST_P(BothRuns, SpecialFileAsInputIsRefusedAtOnce) {
    const SpecialCase cases[] = {{"FIFO", Special::Fifo},
                                 {"link to a FIFO", Special::LinkToFifo},
                                 {"link to /dev/zero", Special::LinkToZero},
                                 {"link to /dev/urandom", Special::LinkToUrandom}};
    for (const SpecialCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        make_special(folder, GetParam().input, c.kind);
        const Snapshot before = snapshot(folder.path());

        const auto seen = run_dialog(folder, GetParam().input, GetParam().direction, {true});

        EXPECT_EQ(seen, input_error_transcript());
        EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
    }
}

// A FIFO, or a link to one or to a device, where the output goes: the
// overwrite probe looks for a regular file only and never waits, so no
// question is asked, and the output error follows; what was there stays.
TEST_P(BothRuns, SpecialFileAsOutputIsRefusedAtOnce) {
    const SpecialCase cases[] = {{"FIFO", Special::Fifo},
                                 {"link to a FIFO", Special::LinkToFifo},
                                 {"link to /dev/null", Special::LinkToNull}};
    for (const SpecialCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        ASSERT_TRUE(write_file(folder.file(GetParam().input), input_bytes()));
        make_special(folder, GetParam().output, c.kind);
        const Snapshot before = snapshot(folder.path());

        const auto seen = run_dialog(folder, GetParam().input, GetParam().direction, {true});

        for (const std::string& line : seen) {
            EXPECT_EQ(line.find(OVERWRITE_TAIL), std::string::npos) << line;
        }
        EXPECT_EQ(last_lines(seen, 3), error_tail(OUTPUT_ERROR));
        EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
    }
}

namespace {

// A path of `length` characters in `folder` ending in `extension`: folders of
// 200 characters, then a file name that fills the rest.
std::string path_of_length(const ScratchFolder& folder, std::size_t length,
                           const std::string& extension) {
    constexpr std::size_t FOLDER_CHARS = 200;
    std::string path = folder.path().string();
    while (length - path.size() > FOLDER_CHARS + 1 + 100) {
        path += "/" + std::string(FOLDER_CHARS, 'd');
    }
    fs::create_directories(path);
    path += "/";
    path += std::string(length - path.size() - extension.size(), 'n') + extension;
    return path;
}

} // namespace

// A typed path is used whole, however long (Linux takes up to 4,096 bytes):
// at 275 characters it is the file converted, not the other file that its
// first 259 characters name; at 279 and 3,900 characters it converts.
TEST_P(BothRuns, LongTypedPathIsUsedWhole) {
    const std::string in_ext = to_wav() ? ".k7" : ".wav";
    const std::string out_ext = to_wav() ? ".wav" : ".k7";
    for (const std::size_t length : {275u, 279u, 3900u}) {
        SCOPED_TRACE(length);
        ScratchFolder folder;
        const std::string input = path_of_length(folder, length, in_ext);
        ASSERT_EQ(input.size(), length);
        ASSERT_TRUE(write_file(input, input_bytes()));
        // The file that the path cut at 259 characters would name.
        const std::string cut = input.substr(0, 259);
        if (length == 275) {
            ASSERT_TRUE(write_file(cut, input_bytes()));
        }
        const Snapshot before = snapshot(folder.path());

        const ProgramRun run = run_program(DIALOG_DRIVER_PROGRAM, folder.path(),
                                           dialog_script(input, GetParam().direction, {true}));

        EXPECT_NE(run.output.find("log: Conversion terminée sans erreur\n"), std::string::npos)
            << run.output;
        const std::string output = input.substr(0, input.size() - in_ext.size()) + out_ext;
        EXPECT_EQ(changed_entries(before, snapshot(folder.path())),
                  std::vector<std::string>{fs::relative(output, folder.path()).string()});
    }
}

// An input without an extension in a folder whose name has a point: the
// output lands beside the input, never in the parent folder.
TEST_P(BothRuns, InputWithoutExtensionInADottedFolderGetsItsOutputBesideIt) {
    ScratchFolder folder;
    fs::create_directory(folder.path() / "my.tapes");
    ASSERT_TRUE(write_file(folder.file("my.tapes/recording"), input_bytes()));
    const Snapshot before = snapshot(folder.path());

    const auto seen = run_dialog(folder, "my.tapes/recording", GetParam().direction, {true});

    EXPECT_EQ(last_lines(seen, 2), (std::vector<std::string>{"log: ", DONE}));
    const std::string output = std::string("my.tapes/recording") + (to_wav() ? ".wav" : ".k7");
    EXPECT_EQ(changed_entries(before, snapshot(folder.path())), std::vector<std::string>{output});
}

// A run killed while it writes (a kill, a power cut) leaves the old output
// whole, and beside it a temporary file whose name says what it is. That
// file is no output to the next run, which replaces the old output as
// usual, and no recording to magnetrix.
TEST_P(BothRuns, KilledRunKeepsTheOldOutputAndItsLeftoverHindersNothing) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file(GetParam().input), input_bytes()));
    ASSERT_TRUE(write_file(folder.file(GetParam().output), {'o', 'l', 'd'}));
    const Snapshot before = snapshot(folder.path());

    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BobinalixState state;
        state.settings.input_path = folder.file(GetParam().input);
        RecordingIo io;
        // The first block line comes once the new output is being written.
        io.on_line = [](const std::string& line) {
            if (line.rfind("Bloc", 0) == 0) {
                kill(getpid(), SIGKILL);
            }
        };
        to_wav() ? run_k7_to_wav(state, io) : run_wav_to_k7(state, io);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const Snapshot killed = snapshot(folder.path());
    const std::vector<std::string> left = changed_entries(before, killed);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(std::string(GetParam().output) + TEMPORARY_MARK, 0), 0u) << left[0];
    EXPECT_FALSE(matches_pattern(left[0], "*.wav"));

    const auto seen = run_dialog(folder, GetParam().input, GetParam().direction, {true, true});

    EXPECT_EQ(last_lines(seen, 2), (std::vector<std::string>{"log: ", DONE}));
    EXPECT_EQ(changed_entries(killed, snapshot(folder.path())),
              std::vector<std::string>{GetParam().output});
}

// No memory for the PulseList (a limit on the address space): the memory
// error, and no K7 file. The sanitizers reserve far more address space than
// any limit would leave, so this case runs in the plain build only.
TEST(RecordingFaults, NoMemoryForThePulsesIsReported) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    ScratchFolder folder;
    // A crossing at every sample: 16 million pulses, 16 MB of entries and
    // more while the list doubles, in 24 MB of address space.
    Bytes recording = tape::header({});
    for (int i = 0; i < 8 * 1024 * 1024; ++i) {
        recording.push_back(0);
        recording.push_back(255);
    }
    ASSERT_TRUE(write_file(folder.file("rec.wav"), recording));
    recording = Bytes();
    const Snapshot before = snapshot(folder.path());

    const auto seen =
        run_dialog(folder, "rec.wav", Direction::WavToK7, {},
                   Limits{false, std::nullopt, std::uint64_t{24} << 20, std::nullopt});

    EXPECT_EQ(last_lines(seen, 3),
              error_tail("log: Erreur : mémoire insuffisante pour la conversion"));
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

// A recording of 0 bytes: after the start line, the structure error; no K7.
TEST(RecordingFaults, EmptyRecordingIsAStructureError) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("rec.wav"), {}));
    const Snapshot before = snapshot(folder.path());

    const auto seen = run_dialog(folder, "rec.wav", Direction::WavToK7, {});

    const std::vector<std::string> expected = {RUN_START, start_line("rec.wav", "rec.k7"),
                                               STRUCTURE_ERROR, "log: ", FAILED};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

namespace {

struct HeaderCase {
    const char* name;
    tape::Format format;
    const char* format_line; // empty when the header is refused
    int status;
};

// The short K7 the header cases carry; B = 255 makes every sample 255 bytes.
Bytes short_k7() {
    return {2, 0xFF, 0xFE, 1, 0x7F};
}

const HeaderCase HEADER_CASES[] = {
    {"Rate1", {1, 1}, "1 octet par échantillon - 1 échantillons par seconde", ERR_NO_VALID_BLOCK},
    {"Rate0", {0, 1}, "", ERR_WAV_STRUCTURE},
    {"Frame0",
     {44100, 0, false},
     "0 octet par échantillon - 44100 échantillons par seconde",
     STATUS_END_OF_DATA},
    {"Frame3",
     {44100, 3},
     "3 octets par échantillon - 44100 échantillons par seconde",
     STATUS_END_OF_DATA},
    {"Frame255",
     {44100, 255, false},
     "255 octets par échantillon - 44100 échantillons par seconde",
     STATUS_END_OF_DATA},
    // The same frame sizes in a file read by its chunks name no format that can be read.
    {"Frame0InChunks", {44100, 0}, "", ERR_WAV_FORMAT},
    {"Frame255InChunks", {44100, 255}, "", ERR_WAV_FORMAT},
};

class HeaderFaults : public ::testing::TestWithParam<HeaderCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Faults, HeaderFaults, ::testing::ValuesIn(HEADER_CASES),
                         case_name<HeaderCase>);

// Odd headers: frames of 0, 3 or 255 bytes still give the tape back at the
// fixed offsets, and are refused as a format when the file is read by its
// chunks; a rate of 1 gives durations far beyond any bit (no valid block), and
// a rate of 0, which measures nothing, is refused as a bad header.
TEST_P(HeaderFaults, OddHeadersEndCleanly) {
    const HeaderCase& c = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("rec.wav"), tape::recording_of(short_k7(), c.format)));
    BobinalixState state;
    state.settings.input_path = folder.file("rec.wav");
    RecordingIo io;

    const int status = run_wav_to_k7(state, io);
    state.wav_file.close();
    state.k7_file.close();

    EXPECT_EQ(status, c.status);
    if (c.status == ERR_WAV_STRUCTURE || c.status == ERR_WAV_FORMAT) {
        EXPECT_EQ(io.lines.size(), 1u); // the start line only
        EXPECT_FALSE(fs::exists(folder.file("rec.k7")));
        return;
    }
    ASSERT_GE(io.lines.size(), 2u);
    EXPECT_EQ(io.lines[1], c.format_line);
    const Bytes k7 = read_file(folder.file("rec.k7"));
    EXPECT_EQ(k7, c.status == STATUS_END_OF_DATA ? short_k7() : Bytes{});
}

// The recording is cut while it is being read (between the header check and
// the sample scan): the blocks before the cut are kept, the cut one is not,
// and the run says the file ended early.
TEST(RecordingFaults, RecordingThatShrinksWhileReadKeepsTheWholeBlocks) {
    ScratchFolder folder;
    const Bytes recording = recording_bytes();
    ASSERT_TRUE(write_file(folder.file("rec.wav"), recording));
    BobinalixState state;
    state.settings.input_path = folder.file("rec.wav");
    RecordingIo io;
    // Half the recording lies inside the last block, of 256 data bytes.
    io.on_line = [&](const std::string& line) {
        if (line == "Analyse du fichier .wav, patientez...") {
            ASSERT_EQ(
                truncate(folder.file("rec.wav").c_str(), static_cast<off_t>(recording.size() / 2)),
                0);
        }
    };

    const int status = run_wav_to_k7(state, io);
    state.wav_file.close();
    state.k7_file.close();

    EXPECT_EQ(status, ERR_PREMATURE_END);
    const Bytes whole = tape::sample_k7();
    EXPECT_EQ(read_file(folder.file("rec.k7")), Bytes(whole.begin(), whole.begin() + 12));
}

// The K7 file is cut after it was opened, while the overwrite question waits:
// the run converts what is there when it reads, and its recording is whole.
TEST(K7Faults, K7FileThatShrinksAfterOpeningIsConvertedAsItIsRead) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("tape.wav"), {'o', 'l', 'd'}));
    const Bytes k7 = k7_bytes();
    ASSERT_TRUE(write_file(folder.file("tape.k7"), k7));
    ASSERT_TRUE(write_file(folder.file("short.k7"), Bytes(k7.begin(), k7.begin() + 10)));
    BobinalixState state;
    state.settings.input_path = folder.file("tape.k7");
    struct ShrinkOnQuestion : RecordingIo {
        std::string path;
        StatusCode ask_confirmation(Question kind, const std::string& output) override {
            EXPECT_EQ(truncate(path.c_str(), 10), 0);
            return RecordingIo::ask_confirmation(kind, output);
        }
    } shrinking;
    shrinking.path = folder.file("tape.k7");

    EXPECT_EQ(run_k7_to_wav(state, shrinking), STATUS_END_OF_DATA);
    ASSERT_EQ(shrinking.questions.size(), 1u);
    EXPECT_EQ(shrinking.questions[0].path, folder.file("tape.wav"));

    BobinalixState reference;
    reference.settings.input_path = folder.file("short.k7");
    RecordingIo reference_io;
    ASSERT_EQ(run_k7_to_wav(reference, reference_io), STATUS_END_OF_DATA);
    EXPECT_EQ(read_file(folder.file("tape.wav")), read_file(folder.file("short.wav")));
}

// A K7 image of 12 MiB would need a recording over 4 GiB, which its 32-bit
// length fields cannot describe: it is refused before anything is written,
// and the old output, though the user agreed to overwrite it, is intact.
TEST(K7Faults, K7ImageTooLargeForARecordingIsRefusedBeforeWriting) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("big.k7"), Bytes(12u << 20, 0xFF)));
    ASSERT_TRUE(write_file(folder.file("big.wav"), {'o', 'l', 'd'}));
    const Snapshot before = snapshot(folder.path());

    const auto seen = run_dialog(folder, "big.k7", Direction::K7ToWav, {true});

    const std::vector<std::string> expected = {RUN_START,
                                               start_line("big.k7", "big.wav"),
                                               overwrite_question(folder.file("big.wav"), true),
                                               TOO_LARGE_ERROR,
                                               "log: ",
                                               FAILED};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}
