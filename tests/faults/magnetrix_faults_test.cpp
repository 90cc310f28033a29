// magnetrix under bad input and failing files, run as the user runs it: in
// the folder of the recordings, with the answers piped to its standard input.
// Each case checks what the console shows for the recording and compares the
// folder before and after. The question "Voulez-vous continuer" warns that
// existing K7 files are replaced; a K7 file that cannot be written is the
// only file a case may change.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/analysis.h"
#include "console/decoding.h"
#include "console/recording_stream.h"
#include "tests/faults/fault_support.h"
#include "tests/support/tape_recording.h"

using namespace console;

namespace fs = std::filesystem;
using namespace faults;

namespace {

const std::string PAUSE = "Appuyez sur une touche pour continuer...";
const std::string CLOSING = "\n\nFin de la conversion\nMerci d'avoir utilise MAGNETRIX\n";

Bytes short_k7() {
    return {2, 0xFF, 0xFE, 1, 0x7F};
}
std::string short_k7_listing() {
    return "\nBloc taille = 2\nBloc taille = 1";
}

std::string convert(const ScratchFolder& folder, const std::string& answer,
                    const Limits& limits = {}) {
    ProgramRun run = run_program(MAGNETRIX_PROGRAM, folder.path(), answer + "\no\n", limits);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_NE(run.output.find(CLOSING), std::string::npos) << run.output;
    return run.output;
}

// What the console shows for one recording: from its asterisk line to the pause.
std::string section(const std::string& output, const std::string& name) {
    const std::string head = "\n*********************************** " + name;
    std::size_t from = output.find(head);
    if (from == std::string::npos) {
        return std::string();
    }
    std::size_t to = output.find(PAUSE, from);
    return output.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string analysis_lines(int bytes_per_frame, int rate, int bauds) {
    return "\nNombre d'octets par echantillon   : " + std::to_string(bytes_per_frame) +
           "\nNombre d'echantillons par seconde : " + std::to_string(rate) +
           "\nVitesse d'enregistrement estimee  : " + std::to_string(bauds) + " bauds";
}

// The decoding line of the tape signal: periods of 44 and 29 frames.
const std::string TAPE_PARAMETERS = "\nsens=1 base0=44 base1=29 min=15 seuil=37 max=59\n";

std::string converted_section(const std::string& name, int bytes_per_frame, int rate, int bauds) {
    return "\n*********************************** " + name +
           analysis_lines(bytes_per_frame, rate, bauds) + TAPE_PARAMETERS + short_k7_listing() +
           "\n";
}

bool rights_can_be_refused() {
    return geteuid() != 0 || can_drop_privileges();
}
Limits refused_rights() {
    return Limits{geteuid() == 0, std::nullopt, std::nullopt, std::nullopt};
}

const fs::perms READ_ONLY_FOLDER = fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
const fs::perms READ_ONLY_FILE =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

} // namespace

// A recording the user may not read is named in an error line; the batch
// goes on with the next one.
TEST(MagnetrixFaults, UnreadableRecordingIsNamedAndTheNextIsConverted) {
    if (!rights_can_be_refused()) {
        GTEST_SKIP() << "running as root without a user nobody to drop to";
    }
    ScratchFolder folder;
    fs::permissions(folder.path(), fs::perms::all);
    ASSERT_TRUE(write_file(folder.file("a.wav"), tape::recording_of(short_k7())));
    ASSERT_TRUE(write_file(folder.file("b.wav"), tape::recording_of(short_k7())));
    fs::permissions(folder.file("a.wav"), fs::perms::none);
    const Snapshot before = snapshot(folder.path());

    const std::string output = convert(folder, "*", refused_rights());

    EXPECT_EQ(section(output, "a.wav"),
              "\n*********************************** a.wav\nErreur : impossible d'ouvrir a.wav\n");
    EXPECT_EQ(section(output, "b.wav"), converted_section("b.wav", 1, 44100, 748));
    EXPECT_EQ(changed_entries(before, snapshot(folder.path())), std::vector<std::string>{"b.k7"});
    EXPECT_EQ(read_file(folder.file("b.k7")), short_k7());
}

// A folder that cannot be listed: the program says so and ends at once,
// with a failure status, no closing lines and nothing written.
TEST(MagnetrixFaults, FolderThatCannotBeListedEndsTheProgram) {
    if (!rights_can_be_refused()) {
        GTEST_SKIP() << "running as root without a user nobody to drop to";
    }
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("a.wav"), tape::recording_of(short_k7())));
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec |
                                       fs::perms::others_exec | fs::perms::others_write);
    const Snapshot before = snapshot(folder.path());

    ProgramRun run = run_program(MAGNETRIX_PROGRAM, folder.path(), "*\no\n", refused_rights());

    EXPECT_EQ(run.exit_status, 1);
    const std::string tail = "\nErreur : impossible de lire le dossier courant\n";
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

// A folder named like a recording is not a recording: it is not listed.
TEST(MagnetrixFaults, FolderNamedLikeARecordingIsNotListed) {
    ScratchFolder folder;
    fs::create_directory(folder.path() / "a.wav");
    ASSERT_TRUE(write_file((folder.path() / "a.wav" / "inside").string(), {1}));
    const Snapshot before = snapshot(folder.path());

    const std::string output = convert(folder, "a");

    EXPECT_EQ(output.find("*********************************** a.wav"), std::string::npos);
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

namespace {

enum class Unwritable { ReadOnlyFolder, Folder, Fifo, LinkToDevice };

struct UnwritableCase {
    const char* name;
    Unwritable kind;
};

class UnwritableK7 : public ::testing::TestWithParam<UnwritableCase> {};

const UnwritableCase UNWRITABLE_CASES[] = {{"ReadOnlyFolder", Unwritable::ReadOnlyFolder},
                                           {"OutputIsAFolder", Unwritable::Folder},
                                           {"OutputIsAFifo", Unwritable::Fifo},
                                           {"OutputLinksToADevice", Unwritable::LinkToDevice}};

} // namespace

INSTANTIATE_TEST_SUITE_P(MagnetrixFaults, UnwritableK7, ::testing::ValuesIn(UNWRITABLE_CASES),
                         case_name<UnwritableCase>);

// A K7 file that cannot be created, or a K7 path that holds no regular file:
// the recording is analysed and decoded, no block is listed, nothing waits,
// and what stood at the K7 path is intact.
TEST_P(UnwritableK7, RecordingIsAnalysedAndNothingIsOverwritten) {
    const bool read_only = GetParam().kind == Unwritable::ReadOnlyFolder;
    if (read_only && !rights_can_be_refused()) {
        GTEST_SKIP() << "running as root without a user nobody to drop to";
    }
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("a.wav"), tape::recording_of(short_k7())));
    switch (GetParam().kind) {
    case Unwritable::ReadOnlyFolder:
        ASSERT_TRUE(write_file(folder.file("a.k7"), {'o', 'l', 'd'}));
        fs::permissions(folder.file("a.k7"), READ_ONLY_FILE);
        fs::permissions(folder.path(), READ_ONLY_FOLDER);
        break;
    case Unwritable::Folder:
        fs::create_directory(folder.path() / "a.k7");
        ASSERT_TRUE(write_file((folder.path() / "a.k7" / "keep").string(), {7}));
        break;
    case Unwritable::Fifo:
        ASSERT_EQ(mkfifo(folder.file("a.k7").c_str(), 0666), 0);
        break;
    case Unwritable::LinkToDevice:
        fs::create_symlink("/dev/null", folder.file("a.k7"));
        break;
    }
    const Snapshot before = snapshot(folder.path());

    const std::string output = convert(folder, "a", read_only ? refused_rights() : Limits{});

    const std::string shown = section(output, "a.wav");
    EXPECT_NE(shown.find(analysis_lines(1, 44100, 748) + TAPE_PARAMETERS), std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("Bloc taille"), std::string::npos) << shown;
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

// A full disk (the file size limit of the process, SIGXFSZ as the shell
// leaves it): the write error names the K7 file, and the old one is whole.
TEST(MagnetrixFaults, FullDiskIsReportedAndTheOldK7FileIsKept) {
    constexpr std::uint64_t ROOM = 3;
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("a.wav"), tape::recording_of(short_k7())));
    ASSERT_TRUE(write_file(folder.file("a.k7"), {'o', 'l', 'd'}));
    const Snapshot before = snapshot(folder.path());

    const std::string output =
        convert(folder, "a", Limits{false, ROOM, std::nullopt, std::nullopt});

    EXPECT_EQ(section(output, "a.wav"),
              "\n*********************************** a.wav" + analysis_lines(1, 44100, 748) +
                  TAPE_PARAMETERS + short_k7_listing() + "\nErreur d'ecriture du fichier a.k7\n");
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

// Names that read like printf formats, or hold a blank, are shown and used
// as they are.
TEST(MagnetrixFaults, FormatLikeAndBlankNamesAreShownAsTheyAre) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("%s%n%x.wav"), tape::recording_of(short_k7())));
    ASSERT_TRUE(write_file(folder.file("a b.wav"), tape::recording_of(short_k7())));

    const std::string by_name = convert(folder, "%s%n%x");
    const std::string by_pattern = convert(folder, "a?b");

    EXPECT_NE(by_name.find("\n   Lecture de %s%n%x.wav pour creer %s%n%x.k7"), std::string::npos);
    EXPECT_EQ(section(by_name, "%s%n%x.wav"), converted_section("%s%n%x.wav", 1, 44100, 748));
    EXPECT_EQ(read_file(folder.file("%s%n%x.k7")), short_k7());
    EXPECT_EQ(section(by_pattern, "a b.wav"), converted_section("a b.wav", 1, 44100, 748));
    EXPECT_EQ(read_file(folder.file("a b.k7")), short_k7());
}

// A name far longer than an answer may be (79 characters) is reached by a
// wildcard and handled whole.
TEST(MagnetrixFaults, LongNameReachedByAWildcardIsHandledWhole) {
    ScratchFolder folder;
    const std::string stem = "l" + std::string(240, 'o') + "ng";
    ASSERT_TRUE(write_file(folder.file(stem + ".wav"), tape::recording_of(short_k7())));

    const std::string output = convert(folder, "l*");

    EXPECT_EQ(section(output, stem + ".wav"), converted_section(stem + ".wav", 1, 44100, 748));
    EXPECT_EQ(read_file(folder.file(stem + ".k7")), short_k7());
}

// A recording of 0 bytes: the defaults, no period (so no speed: 0 bauds), and
// an empty K7 file.
TEST(MagnetrixFaults, EmptyRecordingGivesAnEmptyK7File) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("a.wav"), {}));

    const std::string output = convert(folder, "a");

    EXPECT_EQ(section(output, "a.wav"), "\n*********************************** a.wav" +
                                            analysis_lines(1, 44100, 0) +
                                            "\nsens=1 base0=0 base1=0 min=0 seuil=0 max=0\n\n");
    ASSERT_TRUE(fs::exists(folder.file("a.k7")));
    EXPECT_TRUE(read_file(folder.file("a.k7")).empty());
}

// A listed recording that becomes a FIFO, or a link to a device, while the
// batch runs (between the listing and its turn): it is named in the error
// line at once, and the batch goes on to its end.
TEST(MagnetrixFaults, RecordingSwappedForASpecialFileDuringTheBatchIsNamedAndSkipped) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
        ScratchFolder folder;
        ASSERT_TRUE(write_file(folder.file("a.wav"), tape::recording_of(short_k7())));
        ASSERT_TRUE(write_file(folder.file("b.wav"), tape::recording_of(short_k7())));
        // The one converted second is swapped while the first one's pause waits.
        std::string second;
        const LaterInput swap{PAUSE,
                              [&](const std::string& shown) {
                                  second = section(shown, "a.wav").empty() ? "a.wav" : "b.wav";
                                  fs::remove(folder.file(second));
                                  if (fifo) {
                                      ASSERT_EQ(mkfifo(folder.file(second).c_str(), 0666), 0);
                                  } else {
                                      fs::create_symlink("/dev/zero", folder.file(second));
                                  }
                              },
                              "\n\n"};

        // Nothing after the "o": the first pause waits for the later input.
        const ProgramRun run = run_program(MAGNETRIX_PROGRAM, folder.path(), "*\no", {}, &swap);

        EXPECT_EQ(run.exit_status, 0) << run.output;
        EXPECT_EQ(section(run.output, second), "\n*********************************** " + second +
                                                   "\nErreur : impossible d'ouvrir " + second +
                                                   "\n");
        EXPECT_NE(run.output.find(CLOSING), std::string::npos) << run.output;
    }
}

// face.A.wav and face.B.wav both give face.k7. The batch says so when the
// second replaces the first one's K7 file, naming both recordings; an old
// face.k7 from before the batch is replaced without a word, as any is.
TEST(MagnetrixFaults, RecordingsSharingAK7NameAreNamedWhenTheSecondReplacesTheFirst) {
    ScratchFolder folder;
    const Bytes other_k7 = {1, 0x33};
    ASSERT_TRUE(write_file(folder.file("face.A.wav"), tape::recording_of(short_k7())));
    ASSERT_TRUE(write_file(folder.file("face.B.wav"), tape::recording_of(other_k7)));
    ASSERT_TRUE(write_file(folder.file("face.k7"), {'o', 'l', 'd'}));

    const std::string output = convert(folder, "face*");

    const bool a_first = output.find("face.A.wav") < output.find("face.B.wav");
    const std::string first = a_first ? "face.A.wav" : "face.B.wav";
    const std::string second = a_first ? "face.B.wav" : "face.A.wav";
    const std::string warning =
        "\nAttention : " + second + " remplace face.k7, deja cree a partir de " + first;
    EXPECT_EQ(section(output, first).find("Attention"), std::string::npos) << output;
    EXPECT_NE(section(output, second).find(TAPE_PARAMETERS + warning + "\nBloc taille = "),
              std::string::npos)
        << output;
    EXPECT_EQ(read_file(folder.file("face.k7")), a_first ? other_k7 : short_k7());
}

// An answer longer than 79 characters is the pattern whole: the "o" in it
// does not start the batch, which would replace the K7 file of the recording
// that its first 79 characters name.
TEST(MagnetrixFaults, LongAnswerNeverAnswersTheQuestionItself) {
    ScratchFolder folder;
    const std::string prefix(79, 'a');
    const std::string answer = prefix + "o" + std::string(20, 'b');
    ASSERT_TRUE(write_file(folder.file(prefix + ".wav"), tape::recording_of(short_k7())));
    ASSERT_TRUE(write_file(folder.file(prefix + ".k7"), {'o', 'l', 'd'}));
    ASSERT_TRUE(write_file(folder.file(answer + ".wav"), tape::recording_of(short_k7())));
    const Snapshot before = snapshot(folder.path());

    const ProgramRun run = run_program(MAGNETRIX_PROGRAM, folder.path(), answer + "\n");

    EXPECT_EQ(run.exit_status, 0);
    const std::string question = "\n   Lecture de " + answer + ".wav pour creer " + answer + ".k7";
    EXPECT_NE(run.output.find(question), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("***"), std::string::npos) << run.output;
    EXPECT_TRUE(changed_entries(before, snapshot(folder.path())).empty());
}

namespace {

struct HeaderCase {
    const char* name;
    tape::Format format;
    int shown_frame; // what the first line shows
    int bauds;
};

const HeaderCase HEADER_CASES[] = {
    {"Rate1", {1, 1}, 1, 0},
    {"Rate0", {0, 1}, 1, 0},
    {"Frame0", {44100, 0, false}, 0, 748},
    {"Frame3", {44100, 3}, 3, 748},
    {"Frame255", {44100, 255, false}, 255, 748},
};

class MagnetrixHeaders : public ::testing::TestWithParam<HeaderCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(MagnetrixFaults, MagnetrixHeaders, ::testing::ValuesIn(HEADER_CASES),
                         case_name<HeaderCase>);

// Odd headers: periods are counted in frames whatever the rate, so a rate of
// 0 or 1 only changes the speed shown; frames of 0, 3 or 255 bytes are read by
// their last byte (0 and 255 at the fixed offsets: chunks with them name no
// format that can be read). Every case gives the tape back.
TEST_P(MagnetrixHeaders, OddHeadersStillGiveTheTapeBack) {
    const HeaderCase& c = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("h.wav"), tape::recording_of(short_k7(), c.format)));

    const std::string output = convert(folder, "h");

    EXPECT_EQ(
        section(output, "h.wav"),
        converted_section("h.wav", c.shown_frame, static_cast<int>(c.format.sample_rate), c.bauds));
    EXPECT_EQ(read_file(folder.file("h.k7")), short_k7());
}

// A recording whose chunks name a format that cannot be read (frames of 255
// bytes in one channel) is named in an error line, gets no K7 file, and the
// batch goes on with the next one.
TEST(MagnetrixFaults, UnsupportedFormatIsNamedAndTheNextIsConverted) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder.file("a.wav"), tape::recording_of(short_k7(), {44100, 255})));
    ASSERT_TRUE(write_file(folder.file("b.wav"), tape::recording_of(short_k7())));
    const Snapshot before = snapshot(folder.path());

    const std::string output = convert(folder, "*");

    EXPECT_EQ(section(output, "a.wav"), "\n*********************************** a.wav"
                                        "\nErreur : format audio non pris en charge dans a.wav\n");
    EXPECT_EQ(section(output, "b.wav"), converted_section("b.wav", 1, 44100, 748));
    EXPECT_EQ(changed_entries(before, snapshot(folder.path())), std::vector<std::string>{"b.k7"});
}

// The recording is cut between the analysis and the decoding pass: the
// decoder reads what is left, and its bytes are the tape's up to the cut.
TEST(MagnetrixFaults, RecordingThatShrinksBeforeDecodingGivesWhatIsLeft) {
    ScratchFolder folder;
    const Bytes recording = tape::recording_of(tape::sample_k7());
    const std::string path = folder.file("rec.wav");
    ASSERT_TRUE(write_file(path, recording));
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    MagnetrixState state;
    state.out = console;
    state.recording_name = path;

    ASSERT_EQ(analyse_recording(state), AnalysisOutcome::Done);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(recording.size() / 2)), 0);
    decode_bytes(state);
    close_recording(state);
    std::fclose(console);

    // Half the recording lies inside the 256-byte block, the fourth one.
    const Bytes whole = tape::sample_k7();
    ASSERT_GT(state.decoded_count, 12);
    ASSERT_LT(state.decoded_count, static_cast<int>(whole.size()));
    EXPECT_EQ(Bytes(state.decoded_bytes.begin(), state.decoded_bytes.begin() + state.decoded_count),
              Bytes(whole.begin(), whole.begin() + state.decoded_count));
}
