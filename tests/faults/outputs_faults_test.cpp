// The outputs of both programs against their own inputs and against files
// that change while a run works. A file is never both read and written by
// one run, whatever name leads to it; the file replaced is the file the run
// asked about, as it was then; and a run that ends in an error never
// destroys the previous file. Each case compares the folder before and
// after.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "common/output_file.h"
#include "decoder/wav_to_k7.h"
#include "synth/k7_to_wav.h"
#include "tests/faults/fault_support.h"
#include "tests/support/tape_recording.h"

using namespace bobinalix;
using namespace common;
using namespace decoder;
using namespace synth;

namespace fs = std::filesystem;
using namespace faults;

namespace {

const std::string SAME_FILE_ERROR = "log: Erreur : le fichier en sortie est le fichier en entrée";
const std::string KEPT_NEW_LINE = "Le nouveau fichier est écrit sous le nom ";
const std::string KEPT_PARTIAL_LINE =
    "L'ancien fichier est gardé ; le fichier incomplet est écrit sous le nom ";
const Bytes OLD = {'o', 'l', 'd'};
const Bytes OTHER = {'a', 'u', 't', 'r', 'e'};

enum class Alias { SymbolicLink, HardLink };

void make_alias(const ScratchFolder& folder, const std::string& name, const std::string& target,
                Alias kind) {
    if (kind == Alias::SymbolicLink) {
        fs::create_symlink(target, folder.file(name));
    } else {
        fs::create_hard_link(folder.file(target), folder.file(name));
    }
}

struct DirectionCase {
    const char* name;
    Direction direction;
    const char* input;
    const char* output;
    const char* kept_extension;
};

const DirectionCase DIRECTIONS[] = {
    {"WavToK7", Direction::WavToK7, "rec.wav", "rec.k7", ".k7"},
    {"K7ToWav", Direction::K7ToWav, "tape.k7", "tape.wav", ".wav"},
};

bool to_wav(const DirectionCase& c) {
    return c.direction == Direction::K7ToWav;
}

Bytes input_of(const DirectionCase& c) {
    return to_wav(c) ? tape::sample_k7() : tape::recording_of(tape::sample_k7());
}

int run_in_process(const ScratchFolder& folder, const DirectionCase& c, RecordingIo& io) {
    BobinalixState state;
    state.settings.input_path = folder.file(c.input);
    state.remembered_folder = folder.path().string();
    const int status = to_wav(c) ? run_k7_to_wav(state, io) : run_wav_to_k7(state, io);
    state.wav_file.close();
    state.k7_file.close();
    return status;
}

// The entries of a folder whose names hold `mark`.
std::vector<std::string> entries_marked(const ScratchFolder& folder, const std::string& mark) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(mark) != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

class OwnInput : public ::testing::TestWithParam<DirectionCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(OutputFaults, OwnInput, ::testing::ValuesIn(DIRECTIONS),
                         case_name<DirectionCase>);

// An output path that leads to the run's own input, through a link or a
// hard link: no question is asked about it, the run says so, and the input
// is as it was (bobinalix once asked about rec.k7 and then replaced the
// recording it led to with its own K7 image).
TEST_P(OwnInput, OutputThatIsTheInputIsRefusedWithoutAQuestion) {
    const DirectionCase& c = GetParam();
    for (const Alias kind : {Alias::SymbolicLink, Alias::HardLink}) {
        SCOPED_TRACE(kind == Alias::SymbolicLink ? "link" : "hard link");
        ScratchFolder folder;
        ASSERT_TRUE(write_file(folder.file(c.input), input_of(c)));
        make_alias(folder, c.output, c.input, kind);
        const Snapshot before = snapshot(folder.path());

        const auto seen = run_dialog(folder, c.input, c.direction, {true, true});

        std::vector<std::string> expected = {"log: "};
        if (to_wav(c)) {
            expected.push_back("log: Debut de conversion cassette Hector : " +
                               std::string(c.input) + " ---> " + c.output);
        }
        for (const std::string& line : error_tail(SAME_FILE_ERROR)) {
            expected.push_back(line);
        }
        EXPECT_EQ(seen, expected);
        EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
    }
}

namespace {

// A file of a magnetrix case: a recording, a K7 image, or another name for
// one of them.
struct CaseFile {
    const char* name;
    enum class Kind { Recording, K7Image, LinkTo, HardLinkTo } kind;
    const char* target = "";
};

struct MagnetrixCase {
    const char* name;
    std::vector<CaseFile> files;
    std::vector<std::string> arguments; // none: the dialogue, answered `answer`
    const char* answer;
    std::vector<std::string> messages;
    int status;
    std::vector<std::string> written = {}; // the K7 files that other recordings give
};

const MagnetrixCase MAGNETRIX_CASES[] = {
    // Named, it is refused as a file that is not a WAV file; the rescue
    // refuses to replace it.
    {"K7ImageNamedAsARecording",
     {{"img.k7", CaseFile::Kind::K7Image}},
     {"img.k7"},
     "",
     {"\nErreur : img.k7 n'est pas un enregistrement .wav"},
     1},
    {"RescueK7ImageNamedAsARecording",
     {{"img.k7", CaseFile::Kind::K7Image}},
     {"--rescue", "img.k7"},
     "",
     {"\nErreur : img.k7 serait remplace par sa propre image K7"},
     1},
    {"RecordingNamedLikeItsK7",
     {{"rec.k7", CaseFile::Kind::Recording}},
     {"rec.k7"},
     "",
     {"\nErreur : rec.k7 serait remplace par sa propre image K7"},
     1},
    {"K7OfOneRecordingIsAnother",
     {{"a.wav", CaseFile::Kind::Recording}, {"a.k7", CaseFile::Kind::Recording}},
     {"a.wav", "a.k7"},
     "",
     {"\nErreur : a.k7 est un enregistrement a convertir, il n'est pas remplace",
      "\nErreur : a.k7 serait remplace par sa propre image K7"},
     1},
    {"K7PathLinksToTheRecording",
     {{"t.wav", CaseFile::Kind::Recording}, {"t.k7", CaseFile::Kind::LinkTo, "t.wav"}},
     {"t.wav"},
     "",
     {"\nErreur : t.wav serait remplace par sa propre image K7"},
     1},
    {"K7PathIsAHardLinkToTheRecording",
     {{"t.wav", CaseFile::Kind::Recording}, {"t.k7", CaseFile::Kind::HardLinkTo, "t.wav"}},
     {"t.wav"},
     "",
     {"\nErreur : t.wav serait remplace par sa propre image K7"},
     1},
    {"DialogueK7PathLinksToTheRecording",
     {{"t.wav", CaseFile::Kind::Recording}, {"t.k7", CaseFile::Kind::LinkTo, "t.wav"}},
     {},
     "t\no\n\n\n",
     {"\nErreur : t.wav serait remplace par sa propre image K7"},
     0},
    {"DialogueK7PathLinksToAnotherRecording",
     {{"a.wav", CaseFile::Kind::Recording},
      {"b.wav", CaseFile::Kind::Recording},
      {"a.k7", CaseFile::Kind::LinkTo, "b.wav"}},
     {},
     "*\no\n\n\n\n",
     {"\nErreur : a.k7 est un enregistrement a convertir, il n'est pas remplace"},
     0,
     {"b.k7"}},
    {"RescueK7PathLinksToTheRecording",
     {{"t.wav", CaseFile::Kind::Recording}, {"t.k7", CaseFile::Kind::LinkTo, "t.wav"}},
     {"--rescue", "t.wav"},
     "",
     {"\nErreur : t.wav serait remplace par sa propre image K7"},
     1},
    {"RescueK7OfOneRecordingIsAnother",
     {{"a.wav", CaseFile::Kind::Recording}, {"a.k7", CaseFile::Kind::Recording}},
     {"--rescue", "a.wav", "a.k7"},
     "",
     {"\nErreur : a.k7 est un enregistrement a lire, il n'est pas remplace",
      "\nErreur : a.k7 serait remplace par sa propre image K7"},
     1},
};

class MagnetrixOwnInput : public ::testing::TestWithParam<MagnetrixCase> {};

void make_case_files(const ScratchFolder& folder, const std::vector<CaseFile>& files) {
    for (const CaseFile& file : files) {
        switch (file.kind) {
        case CaseFile::Kind::Recording:
            ASSERT_TRUE(write_file(folder.file(file.name), tape::recording_of(tape::sample_k7())));
            break;
        case CaseFile::Kind::K7Image:
            ASSERT_TRUE(write_file(folder.file(file.name), tape::sample_k7()));
            break;
        case CaseFile::Kind::LinkTo:
            make_alias(folder, file.name, file.target, Alias::SymbolicLink);
            break;
        case CaseFile::Kind::HardLinkTo:
            make_alias(folder, file.name, file.target, Alias::HardLink);
            break;
        }
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(OutputFaults, MagnetrixOwnInput, ::testing::ValuesIn(MAGNETRIX_CASES),
                         case_name<MagnetrixCase>);

// A K7 path that is, or leads to, a recording the run reads, in every mode
// of magnetrix: refused with its line, and every file as it was (magnetrix
// img.k7 once turned the image into 42 bytes of junk, exit status 0).
TEST_P(MagnetrixOwnInput, K7FileNeverReplacesARecordingOfTheRun) {
    const MagnetrixCase& c = GetParam();
    ScratchFolder folder;
    make_case_files(folder, c.files);
    const Snapshot before = snapshot(folder.path());
    std::vector<std::string> command = {MAGNETRIX_PROGRAM};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());

    const ProgramRun run = run_command(command, folder.path(), c.answer);

    EXPECT_EQ(run.exit_status, c.status) << run.output;
    for (const std::string& message : c.messages) {
        EXPECT_NE(run.output.find(message), std::string::npos) << message << run.output;
    }
    EXPECT_EQ(changed_entries(before, snapshot(folder.path())), c.written);
}

namespace {

// What changes in the folder while a bobinalix run works, and when.
enum class Change {
    LinkToAnotherFileAtTheQuestion, // the old output becomes a link to another file
    AnotherFileDuringTheWriting,    // another file is moved over the old output
    CreatedDuringTheWriting,        // no old output; a file appears where it goes
    LinkToTheInputDuringTheWriting, // no old output; a link to the input appears there
    RemovedDuringTheWriting,        // the old output goes
};

struct ChangeCase {
    const char* name;
    Change change;
    bool old_output;
};

const ChangeCase CHANGE_CASES[] = {
    {"LinkToAnotherFileAtTheQuestion", Change::LinkToAnotherFileAtTheQuestion, true},
    {"AnotherFileDuringTheWriting", Change::AnotherFileDuringTheWriting, true},
    {"CreatedDuringTheWriting", Change::CreatedDuringTheWriting, false},
    {"LinkToTheInputDuringTheWriting", Change::LinkToTheInputDuringTheWriting, false},
    {"RemovedDuringTheWriting", Change::RemovedDuringTheWriting, true},
};

class ChangedTarget : public ::testing::TestWithParam<std::tuple<DirectionCase, ChangeCase>> {};

std::string
changed_target_name(const ::testing::TestParamInfo<std::tuple<DirectionCase, ChangeCase>>& info) {
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

void make_change(const ScratchFolder& folder, const DirectionCase& c, Change change) {
    const std::string output = folder.file(c.output);
    switch (change) {
    case Change::LinkToAnotherFileAtTheQuestion:
        fs::remove(output);
        fs::create_symlink("autre.txt", output);
        break;
    case Change::AnotherFileDuringTheWriting:
        ASSERT_TRUE(write_file(folder.file("nouveau.txt"), OTHER));
        fs::rename(folder.file("nouveau.txt"), output);
        break;
    case Change::CreatedDuringTheWriting:
        ASSERT_TRUE(write_file(output, OTHER));
        break;
    case Change::LinkToTheInputDuringTheWriting:
        fs::create_symlink(c.input, output);
        break;
    case Change::RemovedDuringTheWriting:
        fs::remove(output);
        break;
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(OutputFaults, ChangedTarget,
                         ::testing::Combine(::testing::ValuesIn(DIRECTIONS),
                                            ::testing::ValuesIn(CHANGE_CASES)),
                         changed_target_name);

// The file replaced is the file asked about. A target that became another
// file (or a link to one, or to the input) after the question, or that
// appeared where no question was asked, is never replaced: the run says
// so, the file there is as it is, and the new output is kept whole beside
// it, under the name the log gives. A target that went meanwhile is simply
// written.
TEST_P(ChangedTarget, OnlyTheFileAskedAboutIsReplaced) {
    const DirectionCase& c = std::get<0>(GetParam());
    const ChangeCase& change = std::get<1>(GetParam());
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file(c.input), input_of(c)));
    ASSERT_TRUE(write_file(folder.file("autre.txt"), OTHER));
    if (change.old_output) {
        ASSERT_TRUE(write_file(folder.file(c.output), OLD));
    }
    // What a run gives when nothing changes, for comparison.
    ScratchFolder reference_folder;
    ASSERT_TRUE(write_file(reference_folder.file(c.input), input_of(c)));
    RecordingIo reference_io;
    ASSERT_EQ(run_in_process(reference_folder, c, reference_io), STATUS_END_OF_DATA);
    const Bytes whole = read_file(reference_folder.file(c.output));

    RecordingIo io;
    bool changed = false;
    const auto change_once = [&] {
        if (!changed) {
            changed = true;
            make_change(folder, c, change.change);
        }
    };
    if (change.change == Change::LinkToAnotherFileAtTheQuestion) {
        io.on_question = [&](Question kind) {
            if (kind == Question::Overwrite) {
                change_once();
            }
        };
    } else {
        // A block line comes once the new output is being written.
        io.on_line = [&](const std::string& line) {
            if (line.rfind("Bloc", 0) == 0) {
                change_once();
            }
        };
    }
    const int status = run_in_process(folder, c, io);
    ASSERT_TRUE(changed);

    EXPECT_EQ(read_file(folder.file(c.input)), input_of(c));
    EXPECT_EQ(read_file(folder.file("autre.txt")), OTHER);
    EXPECT_TRUE(entries_marked(folder, TEMPORARY_MARK).empty());
    const std::vector<std::string> kept = entries_marked(folder, KEPT_MARK);
    switch (change.change) {
    case Change::RemovedDuringTheWriting:
        EXPECT_EQ(status, STATUS_END_OF_DATA);
        EXPECT_EQ(read_file(folder.file(c.output)), whole);
        EXPECT_TRUE(kept.empty());
        break;
    case Change::LinkToAnotherFileAtTheQuestion:
        // Found before anything was written: nothing new is made.
        EXPECT_EQ(status, ERR_OUTPUT_CHANGED);
        EXPECT_TRUE(fs::is_symlink(folder.file(c.output)));
        EXPECT_TRUE(kept.empty());
        break;
    default:
        EXPECT_EQ(status, ERR_OUTPUT_CHANGED);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].rfind(fs::path(c.output).stem().string() + KEPT_MARK, 0), 0u);
        EXPECT_EQ(fs::path(kept[0]).extension().string(), c.kept_extension);
        EXPECT_EQ(read_file(folder.file(kept[0])), whole);
        ASSERT_FALSE(io.lines.empty());
        EXPECT_EQ(io.lines.back(), KEPT_NEW_LINE + kept[0]);
        break;
    }
    if (change.change == Change::AnotherFileDuringTheWriting ||
        change.change == Change::CreatedDuringTheWriting) {
        EXPECT_EQ(read_file(folder.file(c.output)), OTHER);
    }
    if (change.change == Change::LinkToTheInputDuringTheWriting) {
        EXPECT_EQ(fs::read_symlink(folder.file(c.output)), fs::path(c.input));
    }
}

namespace {

// The end of a run in error that leaves a partial output.
struct PartialCase {
    const char* name;
    Direction direction;
    Bytes input;
    int status;
    bool has_content; // the partial output holds something
};

Bytes cut_k7() {
    Bytes k7 = tape::sample_k7();
    k7.resize(k7.size() - 10); // the 256-byte block cut short
    return k7;
}

Bytes silent_recording() {
    Bytes recording = tape::header({});
    recording.resize(recording.size() + 20000, tape::SILENCE);
    return recording;
}

Bytes cut_recording() {
    Bytes recording = tape::recording_of(tape::sample_k7());
    recording.resize(recording.size() / 2); // inside the 256-byte block
    return recording;
}

const PartialCase PARTIAL_CASES[] = {
    {"WavToK7PrematureEnd", Direction::WavToK7, cut_recording(), ERR_PREMATURE_END, true},
    {"WavToK7NoValidBlock", Direction::WavToK7, silent_recording(), ERR_NO_VALID_BLOCK, false},
    {"K7ToWavPrematureEnd", Direction::K7ToWav, cut_k7(), ERR_PREMATURE_END, true},
};

class PartialOutput : public ::testing::TestWithParam<PartialCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(OutputFaults, PartialOutput, ::testing::ValuesIn(PARTIAL_CASES),
                         case_name<PartialCase>);

// A run that ends in an error never destroys the previous file. Its partial
// output (the blocks before a premature end, an empty K7 file when no block
// was valid) takes the output's place only where there was no file; an old
// file stays as it was, the partial output beside it under a name the log
// gives, or nowhere when it holds nothing (a cut K7 file once replaced an
// old recording with a partial one).
TEST_P(PartialOutput, OldFileIsKeptAndThePartialOneSetBeside) {
    const PartialCase& p = GetParam();
    const DirectionCase& c = DIRECTIONS[p.direction == Direction::K7ToWav ? 1 : 0];
    for (const bool old_output : {false, true}) {
        SCOPED_TRACE(old_output ? "with an old output" : "without one");
        ScratchFolder folder;
        ASSERT_TRUE(write_file(folder.file(c.input), p.input));
        if (old_output) {
            ASSERT_TRUE(write_file(folder.file(c.output), OLD));
        }
        RecordingIo io;

        EXPECT_EQ(run_in_process(folder, c, io), p.status);

        EXPECT_TRUE(entries_marked(folder, TEMPORARY_MARK).empty());
        const std::vector<std::string> kept = entries_marked(folder, KEPT_MARK);
        if (!old_output) {
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(read_file(folder.file(c.output)).empty(), !p.has_content);
            continue;
        }
        EXPECT_EQ(read_file(folder.file(c.output)), OLD);
        ASSERT_EQ(kept.size(), p.has_content ? 1u : 0u);
        if (p.has_content) {
            EXPECT_FALSE(read_file(folder.file(kept[0])).empty());
            EXPECT_EQ(io.lines.back(), KEPT_PARTIAL_LINE + kept[0]);
        }
    }
}
