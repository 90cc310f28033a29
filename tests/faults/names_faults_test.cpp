// Names as users and hostile folders give them: control characters in a
// file's name (an escape sequence, a bell, a line end), which every
// console line and log line shows escaped while the files keep their
// names; names that start with a point; and paths pasted with blanks or in
// double quotes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/fault_support.h"
#include "tests/support/tape_recording.h"

using namespace bobinalix;

namespace fs = std::filesystem;
using namespace faults;

namespace {

// An escape sequence that would turn the terminal red, and a bell.
const std::string HOSTILE = "a\x1b[31mb\x07";
const std::string HOSTILE_SHOWN = "a\\033[31mb\\a";

bool holds_control_bytes(const std::string& output) {
    for (const char c : output) {
        if (c == '\x1b' || c == '\x07') {
            return true;
        }
    }
    return false;
}

struct ShownCase {
    const char* name;
    std::vector<std::string> command; // "NAME" stands for the recording's name
    std::string input;
    bool to_wav;
};

std::vector<ShownCase> shown_cases() {
    const std::string recording = HOSTILE + ".wav";
    const std::string k7 = HOSTILE + ".k7";
    return {
        {"MagnetrixDialogue", {MAGNETRIX_PROGRAM}, "*\no\n\n\n", false},
        {"MagnetrixFiles", {MAGNETRIX_PROGRAM, recording}, "", false},
        {"MagnetrixRescue", {MAGNETRIX_PROGRAM, "--rescue", recording}, "", false},
        {"BobinalixWavToK7",
         {DIALOG_DRIVER_PROGRAM},
         "pick " + recording + "\nclick 601\n" +
             dialog_script(recording, Direction::WavToK7, {true, true}),
         false},
        {"BobinalixK7ToWav",
         {DIALOG_DRIVER_PROGRAM},
         "pick " + k7 + "\nclick 601\n" + dialog_script(k7, Direction::K7ToWav, {true}),
         true},
    };
}

class ShownNames : public ::testing::TestWithParam<ShownCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(NameFaults, ShownNames, ::testing::ValuesIn(shown_cases()),
                         case_name<ShownCase>);

// A name's escape sequences and bells once reached the terminal raw; now
// every line that shows the name shows it escaped, as ls -b does, and the
// output file is named after the file as it is.
TEST_P(ShownNames, ControlCharactersAreShownEscaped) {
    const ShownCase& c = GetParam();
    ScratchFolder folder;
    const std::string input = HOSTILE + (c.to_wav ? ".k7" : ".wav");
    const std::string output = HOSTILE + (c.to_wav ? ".wav" : ".k7");
    ASSERT_TRUE(write_file(folder.file(input),
                           c.to_wav ? tape::sample_k7() : tape::recording_of(tape::sample_k7())));
    // An old output, so that bobinalix's question names it too.
    ASSERT_TRUE(write_file(folder.file(output), {'o', 'l', 'd'}));

    const ProgramRun run = run_command(c.command, folder.path(), c.input);

    EXPECT_FALSE(holds_control_bytes(run.output)) << run.output;
    EXPECT_NE(run.output.find(HOSTILE_SHOWN), std::string::npos) << run.output;
    EXPECT_NE(read_file(folder.file(output)), (Bytes{'o', 'l', 'd'}));
}

// A line end in a name, reached by a wildcard: shown as \n, so the name
// cannot start a line of its own that would read like the program's.
TEST(NameFaults, LineEndInANameIsShownEscaped) {
    ScratchFolder folder;
    const std::string name = "x\nErreur : y.wav";
    ASSERT_TRUE(write_file(folder.file(name), tape::recording_of(tape::sample_k7())));

    const ProgramRun run = run_command({MAGNETRIX_PROGRAM}, folder.path(), "*\no\n\n\n");

    EXPECT_NE(run.output.find("*********************************** x\\nErreur : y.wav\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("\nErreur : y"), std::string::npos) << run.output;
    EXPECT_EQ(read_file(folder.file("x\nErreur : y.k7")), tape::sample_k7());
}

// magnetrix's dialogue cuts a name at its first point from the second
// character on, as bobinalix's rule does: .hidden.wav gives .hidden.k7, and
// .wav gives .wav.k7, so the two no longer write one K7 file ".k7".
TEST(NameFaults, NameStartingWithAPointKeepsItsFirstPart) {
    ScratchFolder folder;
    const Bytes other = {1, 0x33};
    ASSERT_TRUE(write_file(folder.file(".hidden.wav"), tape::recording_of(tape::sample_k7())));
    ASSERT_TRUE(write_file(folder.file(".wav"), tape::recording_of(other)));

    const ProgramRun run = run_command({MAGNETRIX_PROGRAM}, folder.path(), "*\no\n\n\n\n");

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(folder.file(".hidden.k7")), tape::sample_k7());
    EXPECT_EQ(read_file(folder.file(".wav.k7")), other);
    EXPECT_FALSE(fs::exists(folder.file(".k7")));
    EXPECT_EQ(run.output.find(" remplace "), std::string::npos) << run.output;
}

namespace {

struct PastedCase {
    const char* name;
    std::vector<std::string> command; // the pasted path stands in it
    std::string input;
    const char* output;
};

std::vector<PastedCase> pasted_cases(const ScratchFolder& folder) {
    const std::string full = folder.file("bande.wav");
    return {
        {"BobinalixQuotedField",
         {DIALOG_DRIVER_PROGRAM},
         dialog_script("  \"" + full + "\" ", Direction::WavToK7, {true}),
         "bande.k7"},
        {"MagnetrixQuotedArgument", {MAGNETRIX_PROGRAM, "\"bande.wav\""}, "", "bande.k7"},
        {"MagnetrixArgumentWithBlanks", {MAGNETRIX_PROGRAM, " bande.wav  "}, "", "bande.k7"},
        {"RescueQuotedArgument",
         {MAGNETRIX_PROGRAM, "--rescue", "\"" + full + "\""},
         "",
         "bande.k7"},
        {"MagnetrixQuotedAnswer", {MAGNETRIX_PROGRAM}, "\"bande\"\no\n\n\n", "bande.k7"},
    };
}

} // namespace

// A path pasted with blanks around it, or in the double quotes of Windows's
// "Copy as path", once gave "Erreur d'ouverture du fichier en entrée": a
// path that names no file is tried once more without them, in bobinalix's
// field, magnetrix's arguments and its answer.
TEST(NameFaults, PastedPathIsTriedWithoutItsBlanksAndQuotes) {
    const std::size_t count = pasted_cases(ScratchFolder()).size();
    for (std::size_t i = 0; i < count; ++i) {
        ScratchFolder folder;
        const PastedCase c = pasted_cases(folder)[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(folder.file("bande.wav"), tape::recording_of(tape::sample_k7())));

        const ProgramRun run = run_command(c.command, folder.path(), c.input);

        EXPECT_EQ(run.output.find("Erreur"), std::string::npos) << run.output;
        EXPECT_FALSE(read_file(folder.file(c.output)).empty()) << run.output;
    }
}
