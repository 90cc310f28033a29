// The console dialogue and batch loop of magnetrix, checked against golden
// transcripts of whole sessions fed on standard input.

#include "console_test_support.h"

#include "console/options.h"
#include "tests/support/golden_text.h"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace console;

namespace {

// The fixed texts of magnetrix, kept byte for byte in golden/.
std::string banner() {
    return test_support::golden_text(GOLDEN_DIR, "banner.txt");
}
std::string usage() {
    return test_support::golden_text(GOLDEN_DIR, "usage.txt");
}

const std::string PROMPT = "\nNom du fichier .wav sans extension : ";
const std::string PAUSE = "Appuyez sur une touche pour continuer...\n";
const std::string CLOSING_LINES = "\n***********************************************************"
                                  "\n\nFin de la conversion\nMerci d'avoir utilise MAGNETRIX\n\n";
// Built from the two constants above, so it has to stay below them: constants of one file are
// initialized in the order they are written.
const std::string CLOSING = CLOSING_LINES + PAUSE;

// Everything up to and including the o/n question.
std::string head(const std::string& answer) {
    return banner() + PROMPT + "\n   Lecture de " + answer + ".wav pour creer " + answer + ".k7" +
           "\n   Si les fichiers cibles existent, ils seront ecrases" +
           "\n   Les fichiers .k7 sont utilisables par l'emulateur Orvane" +
           "\n\nVoulez-vous continuer (o/n) ? ";
}

// One 8-bit 44,100 Hz tape recording's part of the transcript, from its
// asterisk line to the line end after its block list.
std::string recording_part(const std::string& name, const std::string& block_lines) {
    return "\n*********************************** " + name +
           "\nNombre d'octets par echantillon   : 1"
           "\nNombre d'echantillons par seconde : 44100"
           "\nVitesse d'enregistrement estimee  : 748 bauds"
           "\nsens=1 base0=44 base1=29 min=15 seuil=37 max=59\n" +
           block_lines + "\n";
}

// The conversion of one such recording in the batch, up to its pause.
std::string conversion(const std::string& name, const std::string& block_lines) {
    return recording_part(name, block_lines) + PAUSE;
}

// Each line begins with its line end instead of finishing with it, so the result is appended
// directly after the timing line. Zero blocks give an empty string.
std::string full_block_lines(int blocks) {
    std::string lines;
    for (int i = 0; i < blocks; ++i) {
        lines += "\nBloc taille = 256";
    }
    return lines;
}

// Two tape recordings, a.wav and b.wav, and the transcript that "*" then "o"
// gives for them.
struct TwoRecordings {
    Bytes a = full_blocks_image(10, 1);
    Bytes b = full_blocks_image(8, 2);
    std::string transcript;
};

// The recordings go into the current folder, so the caller needs its CurrentScratchFolder first.
// The transcript lists a.wav before b.wav, which suits the dialogue; the command line test builds
// its own from the same parts.
TwoRecordings make_two_recordings() {
    TwoRecordings two;
    write_tape_recording("a.wav", two.a);
    write_tape_recording("b.wav", two.b);
    two.transcript = head("*") + conversion("a.wav", full_block_lines(10)) +
                     conversion("b.wav", full_block_lines(8)) + CLOSING;
    return two;
}

TEST(Session, StarConvertsEveryRecordingInNameOrder) {
    CurrentScratchFolder folder;
    TwoRecordings two = make_two_recordings();
    // The answer comes without an extension: "*" selects what "*.wav" matches.
    SessionResult session = run_session("*\no\n");
    EXPECT_EQ(session.status, 0);
    EXPECT_EQ(session.transcript, two.transcript);
    EXPECT_TRUE(read_bytes("a.k7") == two.a);
    EXPECT_TRUE(read_bytes("b.k7") == two.b);
}

TEST(Session, ProgramConvertsFromPipedInput) {
    CurrentScratchFolder folder;
    TwoRecordings two = make_two_recordings();
    // The quotes keep the shell from expanding the star into file names. printf turns each \n into
    // a line end, and the status of a pipeline is that of its last command, here magnetrix.
    std::string command =
        "printf '*\\no\\n' | '" + std::string(MAGNETRIX_PROGRAM) + "' > transcript.txt";
    int status = std::system(command.c_str());
    // A program killed by a signal has no exit status, so this has to hold before WEXITSTATUS
    // means anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Bytes transcript = read_bytes("transcript.txt");
    EXPECT_EQ(std::string(transcript.begin(), transcript.end()), two.transcript);
    EXPECT_TRUE(read_bytes("a.k7") == two.a);
    EXPECT_TRUE(read_bytes("b.k7") == two.b);
}

TEST(Session, AnswersAndConfirmations) {
    CurrentScratchFolder folder;
    // Recordings that none of these answers may reach: a conversion showing
    // up in a transcript would be a wrong match.
    write_bytes("a.wav", wav_file(Bytes(100, 128)));
    fs::create_directory("sub");
    write_bytes("sub/a.wav", wav_file(Bytes(100, 128)));
    struct Case {
        const char* name;
        std::string input;
        std::string transcript;
    };
    // The answer ends at a blank, and the question then reads on letter by letter, on the same
    // line if need be. In "x n" the n decides and the o on the next line is never used; in "yes"
    // no letter counts. A refusal stops right after the question, without the closing lines, while
    // an o that matches nothing still gets them.
    const Case cases[] = {
        {"end of input at the prompt", "", banner() + PROMPT},
        {"line ends alone do not answer", "\n \n\t\n", banner() + PROMPT},
        {"answer then o on the same line", "x o", head("x") + CLOSING},
        {"answer then n on the same line", "x n\no\n", head("x")},
        {"other letters are skipped until an O", "x\nyes\nO\n", head("x") + CLOSING},
        {"end of input at the question counts as n", "x\nyes\n", head("x")},
        {"n", "x\nn\n", head("x")},
        {"no match", "x\no\n", head("x") + CLOSING},
        {"blank lines before the answer", "\n\n  \t x\no", head("x") + CLOSING},
        {"an answer with a folder part", "sub/a\no\n", head("sub/a") + CLOSING},
        {"an answer ending in .wav", "a.wav\no\n", head("a.wav") + CLOSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionResult session = run_session(c.input);
        // Refusing, matching nothing and running out of input all count as normal ends, with
        // status 0.
        EXPECT_EQ(session.status, 0);
        EXPECT_EQ(session.transcript, c.transcript);
    }
    // Neither "sub/a" nor "a.wav" may reach the recording in this folder: a folder part is not
    // followed, and "a.wav" asks for a.wav.wav.
    EXPECT_FALSE(fs::exists("a.k7"));
}

// The answer is held in recording_name until the batch puts a recording's
// name there; when the input ends before an answer, it is empty.
TEST(Session, TheAnswerIsHeldInRecordingName) {
    CurrentScratchFolder folder;
    // No face.wav exists, so even the confirmed session leaves the answer in place. The blanks
    // before "face" are not part of it.
    for (const auto& [input, held] :
         {std::pair{"", ""}, std::pair{"x\nn\n", "x"}, std::pair{"  face\no\n", "face"}}) {
        CapturedFile in(input);
        CapturedFile out;
        MagnetrixState state;
        state.in = in.get();
        state.out = out.get();
        run_magnetrix(state);
        EXPECT_EQ(state.recording_name, held) << input;
    }
}

// A long answer is the pattern whole: an "o" inside it never answers the
// question, and the recording named by its first 79 characters is left alone.
TEST(Session, LongAnswerIsThePatternWholeAndNothingInItAnswersTheQuestion) {
    CurrentScratchFolder folder;
    // An answer cut after 79 characters would leave "obbb..." in the input, whose first letter
    // would then confirm the conversion of the shorter name.
    const std::string prefix(79, 'a');
    const std::string answer = prefix + "o" + std::string(20, 'b');
    const Bytes bytes = {1, 0x77};
    // Both recordings can be converted, so a wrong choice would succeed and show in the transcript
    // and in the K7 files.
    write_bytes(answer + ".wav", wav_file(signal_of_periods(periods_of_bytes(bytes))));
    write_bytes(prefix + ".wav", wav_file(signal_of_periods(periods_of_bytes(bytes))));
    write_bytes(prefix + ".k7", {'o', 'l', 'd'});

    // The input ends after the answer, so only a letter taken from the answer itself could
    // confirm.
    SessionResult unanswered = run_session(answer + "\n");
    EXPECT_EQ(unanswered.status, 0);
    EXPECT_EQ(unanswered.transcript, head(answer));
    EXPECT_FALSE(fs::exists(answer + ".k7"));

    SessionResult confirmed = run_session(answer + "\no\n");
    EXPECT_EQ(confirmed.status, 0);
    // The one block holds a single byte, 0x77, hence a size of 1.
    EXPECT_EQ(confirmed.transcript,
              head(answer) + conversion(answer + ".wav", "\nBloc taille = 1") + CLOSING);
    EXPECT_EQ(read_bytes(answer + ".k7"), bytes);
    EXPECT_EQ(read_bytes(prefix + ".k7"), (Bytes{'o', 'l', 'd'}));
}

TEST(Session, FolderThatCannotBeListedEndsWithStatus1) {
    CurrentScratchFolder folder;
    // A folder that may be entered but not read. Root reads any folder, so
    // the session runs in a child process under an ordinary user id then.
    fs::create_directory("locked");
    // Write and enter for the owner, enter for the others, read for nobody: chdir works but
    // listing does not.
    fs::permissions("locked", fs::perms::owner_write | fs::perms::owner_exec |
                                  fs::perms::group_exec | fs::perms::others_exec);
    // Both files are opened before the fork, so the child writes to the same open file that the
    // parent reads afterwards, and neither depends on the folder the child moves to.
    CapturedFile in("*\no\n");
    CapturedFile out;
    // Differs from the statuses 0 and 1 of a session, so the parent can tell a failed preparation
    // from a result.
    constexpr int CANNOT_SET_UP = 99;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t NOBODY = 65534;
        // An ordinary user keeps its id. For root the group is changed first, because after setuid
        // the process would no longer have the right to change it.
        bool ready = geteuid() != 0 || (setgid(NOBODY) == 0 && setuid(NOBODY) == 0);
        // chdir comes after the change of user, so a parent folder closed to that user is found
        // here and not mistaken for the listing error. The parent's own current folder does not
        // move.
        if (!ready || chdir("locked") != 0) {
            _exit(CANNOT_SET_UP);
        }
        MagnetrixState state;
        state.in = in.get();
        state.out = out.get();
        int status = run_magnetrix(state);
        // _exit does not flush the C streams, so without this the transcript could be lost. _exit
        // is used so that the child does not run the test program's own exit handlers.
        std::fflush(out.get());
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restored before the next assertion, which may leave the test at once, so that the scratch
    // folder can still be cleaned up.
    fs::permissions("locked", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CANNOT_SET_UP) {
        GTEST_SKIP() << "the locked folder cannot be entered as an ordinary user here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The question is asked and confirmed before the folder is read, and after the error neither
    // closing lines nor a pause follow.
    EXPECT_EQ(out.text(), head("*") + "\nErreur : impossible de lire le dossier courant\n");
}

TEST(ConvertRecording, RecordingThatCannotBeOpenedIsReported) {
    CurrentScratchFolder folder;
    CapturedFile in;
    CapturedFile out;
    MagnetrixState state;
    state.in = in.get();
    state.out = out.get();
    convert_recording(state, "gone.wav");
    // A failed opening still ends with the pause, like a conversion that worked.
    EXPECT_EQ(out.text(), "\n*********************************** gone.wav"
                          "\nErreur : impossible d'ouvrir gone.wav\n" +
                              PAUSE);
    EXPECT_FALSE(fs::exists("gone.k7"));
}

TEST(ListRecordings, PatternsMatchWildcardsAndLettersOfEitherCase) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // The pattern has to cover the whole name, so a rest on either side is a mismatch: "a.wav"
    // fails against "a.wav.wav" both ways round. With "*abd.wav" the star first tries to take
    // nothing, fails at the c of "abcabd.wav", and succeeds once it takes "abc". A slash in the
    // pattern is an ordinary character that no file name contains.
    const Case cases[] = {
        {"a.wav", "*.wav", true},
        {".wav", "*.wav", true}, // * takes none
        {"FACE1.WAV", "face?.wav", true},
        {"face12.wav", "face?.wav", false},
        {"face.A.wav", "face*.wav", true},
        {"game side b.wav", "*side*.wav", true},
        {"été.wav", "?t?.wav", true}, // ? is one character, whatever its bytes
        {"a.wav", "b*.wav", false},
        {"a.wav.wav", "a.wav", false},
        {"a.wav", "a.wav.wav", false},
        {"abcabd.wav", "*abd.wav", true}, // * gives back what it took
        {"ab", "a**b", true},
        {"ab", "a*c", false},
        {"x.wav", "sub/x.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.pattern);
        EXPECT_EQ(matches_pattern(c.name, c.pattern), c.matches);
    }
}

// Regular files only (a link counts as what it leads to), in the order of
// their names' bytes, whatever order the folder gives them in: face2.B is
// made first, and "é" (0xC3 0xA9) comes after every ASCII letter.
TEST(ListRecordings, ListsRegularFilesOnlyInNameOrder) {
    CurrentScratchFolder folder;
    for (const char* name : {"face2.B.wav", "zebre.wav", "\xc3\xa9t\xc3\xa9.wav", "face2.A.wav",
                             "a.wav", "B.WAV", "notes.txt", "with blank.wav", "face10.wav"}) {
        // One byte is no valid recording, which does not matter: files are listed by name and
        // kind, not by content.
        write_bytes(name, Bytes{1});
    }
    fs::create_directory("folder.wav");
    fs::create_symlink("a.wav", "link.wav");
    fs::create_symlink("folder.wav", "folder_link.wav");
    std::vector<std::string> names;
    // ASSERT, because the names mean nothing if the folder could not be read.
    ASSERT_TRUE(list_recordings("*", names));
    // Capitals come before small letters, so B.WAV leads, and its extension matches in either
    // case. Digits are compared as characters: face10 precedes face2 because 1 is less than 2. The
    // folder and the link to it are left out, the link to a.wav is kept.
    EXPECT_EQ(names, (std::vector<std::string>{"B.WAV", "a.wav", "face10.wav", "face2.A.wav",
                                               "face2.B.wav", "link.wav", "with blank.wav",
                                               "zebre.wav", "\xc3\xa9t\xc3\xa9.wav"}));
}

struct ProgramResult {
    // The exit status, or -1 when the program did not end by itself, which equals no status
    // expected here.
    int status;
    std::string out;
    std::string err;
};

// The real program in the current folder, with nothing on its standard
// input: a question or a pause would show in its output.
ProgramResult run_program(const std::string& arguments) {
    std::string command = MAGNETRIX_PROGRAM;
    // The arguments are left unquoted so that the shell splits them into words; a name with a
    // blank would need its own quotes.
    command = "'" + command + "' " + arguments + " </dev/null >stdout.txt 2>stderr.txt";
    int status = std::system(command.c_str());
    // Each output file is removed once read, so it does not stay in the folder between runs.
    auto text = [](const char* name) {
        Bytes bytes = read_bytes(name);
        fs::remove(name);
        return std::string(bytes.begin(), bytes.end());
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text("stdout.txt"), text("stderr.txt")};
}

TEST(CommandLine, ConvertsTheNamedRecordingsInTheOrderGivenWithoutAQuestion) {
    CurrentScratchFolder folder;
    TwoRecordings two = make_two_recordings();
    // A folder part is used as given, and a dot in it does not cut the name.
    fs::create_directory("bandes.2026");
    fs::rename("a.wav", "bandes.2026/a.wav");
    // b.wav is given first, so converting in name order would fail here.
    ProgramResult program = run_program("b.wav bandes.2026/a.wav");
    EXPECT_EQ(program.status, 0);
    // CLOSING_LINES and not CLOSING: neither the recordings nor the end have a pause.
    EXPECT_EQ(program.out, banner() + recording_part("b.wav", full_block_lines(8)) +
                               recording_part("bandes.2026/a.wav", full_block_lines(10)) +
                               CLOSING_LINES);
    EXPECT_EQ(program.err, "");
    EXPECT_TRUE(read_bytes("b.k7") == two.b);
    // The K7 file lands beside its recording, not in the current folder.
    EXPECT_TRUE(read_bytes("bandes.2026/a.k7") == two.a);
}

TEST(CommandLine, ARecordingWithoutItsK7FileGivesStatus1AndTheOthersAreConverted) {
    CurrentScratchFolder folder;
    const Bytes bytes = {1, 0x77};
    write_bytes("a.wav", wav_file(signal_of_periods(periods_of_bytes(bytes))));
    write_bytes("c.wav", wav_file(signal_of_periods(periods_of_bytes(bytes))));
    fs::create_directory("c.k7"); // where c.wav's K7 file would go
    // 1020 bytes at 255 a frame make four whole frames, so the frame size is what gets refused,
    // not a cut file.
    write_bytes("u.wav", wav_file(Bytes(4 * 255, 128), 44100, 255)); // frames of 255 bytes
    const std::string a_part = recording_part("a.wav", "\nBloc taille = 1");
    // No block line: the K7 file could not be created, and says so.
    const std::string c_part = recording_part("c.wav", "\nErreur : impossible de creer c.k7");
    struct Case {
        const char* arguments;
        std::string parts;
    };
    // The failing recording comes first in two cases and last in another, so a failure must
    // neither stop the batch nor be forgotten when a good one follows. After "--", "--help" is a
    // file name and not a request for help.
    const Case cases[] = {
        {"absent.wav a.wav", "\n*********************************** absent.wav"
                             "\nErreur : impossible d'ouvrir absent.wav\n" +
                                 a_part},
        {"a.wav c.wav", a_part + c_part},
        {"u.wav a.wav", "\n*********************************** u.wav"
                        "\nErreur : format audio non pris en charge dans u.wav\n" +
                            a_part},
        {"-- --help", "\n*********************************** --help"
                      "\nErreur : impossible d'ouvrir --help\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Unchecked: these signals have no syncs, which the rescue needs.
        ProgramResult program = run_program(std::string("--no-check ") + c.arguments);
        EXPECT_EQ(program.status, 1);
        EXPECT_EQ(program.out, banner() + c.parts + CLOSING_LINES);
    }
    EXPECT_EQ(read_bytes("a.k7"), bytes);
}

TEST(CommandLine, HelpVersionAndUnknownOption) {
    CurrentScratchFolder folder;
    write_bytes("a.wav", wav_file(Bytes(100, 128)));
    struct Case {
        const char* arguments;
        int status;
        std::string out;
        std::string err;
    };
    // Requested texts go to standard output with status 0; for a mistake, standard output stays
    // empty and the message and usage go to standard error. "-h" is not a short form of --help.
    const Case cases[] = {
        {"--help", 0, usage(), ""},
        {"a.wav --help", 0, usage(), ""},
        {"--version", 0, std::string("magnetrix ") + PROJECT_VERSION + "\n", ""},
        {"--bogus a.wav", EXIT_USAGE, "", "magnetrix : option inconnue : --bogus\n" + usage()},
        {"-h", EXIT_USAGE, "", "magnetrix : option inconnue : -h\n" + usage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ProgramResult program = run_program(c.arguments);
        EXPECT_EQ(program.status, c.status);
        EXPECT_EQ(program.out, c.out);
        EXPECT_EQ(program.err, c.err);
    }
    // a.wav is named beside --help and --bogus, and neither run may convert it.
    EXPECT_FALSE(fs::exists("a.k7"));
}

TEST(Options, ATableOfOptionsWithFlagsAndValues) {
    // The parser against a table like the one a new option extends: a flag
    // and an option with a value, beside magnetrix's own.
    bool rescue = false;
    std::string report;
    // Each row gives the option's name, whether it takes a value, and what to do when it is met.
    // Returning false lets the parsing go on: b.wav after "--report r.csv" is still collected.
    const std::vector<OptionRow> table = {
        {"--rescue", false,
         [&](MagnetrixOptions&, const std::string&) {
             rescue = true;
             return false;
         }},
        {"--report", true,
         [&](MagnetrixOptions&, const std::string& value) {
             report = value;
             return false;
         }},
    };
    struct Case {
        std::vector<std::string> arguments;
        MagnetrixAction action;
        std::vector<std::string> files;
        bool rescue;
        std::string report;
        std::string error;
    };
    // A value may follow as the next argument or after an equals sign, where it may be empty;
    // refusing an empty one is left to the option. A flag given a value is reported as unknown.
    // --help is unknown too, as this table has no row for it, and an error leaves the file list
    // empty.
    const Case cases[] = {
        {{}, MagnetrixAction::Dialogue, {}, false, "", ""},
        {{"--rescue"}, MagnetrixAction::Dialogue, {}, true, "", ""},
        {{"a.wav", "--report", "r.csv", "b.wav"},
         MagnetrixAction::ConvertFiles,
         {"a.wav", "b.wav"},
         false,
         "r.csv",
         ""},
        {{"--report=r.csv", "a.wav"}, MagnetrixAction::ConvertFiles, {"a.wav"}, false, "r.csv", ""},
        {{"--report=", "a.wav"}, MagnetrixAction::ConvertFiles, {"a.wav"}, false, "", ""},
        {{"--", "--rescue", "-"}, MagnetrixAction::ConvertFiles, {"--rescue", "-"}, false, "", ""},
        {{"a.wav", "--report"},
         MagnetrixAction::UsageError,
         {},
         false,
         "",
         "magnetrix : valeur manquante pour --report"},
        {{"--rescue=oui"},
         MagnetrixAction::UsageError,
         {},
         false,
         "",
         "magnetrix : option inconnue : --rescue=oui"},
        {{"--help"},
         MagnetrixAction::UsageError,
         {},
         false,
         "",
         "magnetrix : option inconnue : --help"},
    };
    for (const Case& c : cases) {
        // The rows write to these variables by reference, so a value from the previous case would
        // otherwise carry over.
        rescue = false;
        report.clear();
        MagnetrixOptions options = parse_options(c.arguments, table);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.files, c.files);
        EXPECT_EQ(rescue, c.rescue);
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(options.error, c.error);
    }
    // magnetrix's own table: --help decides alone, wherever it stands.
    MagnetrixOptions help = parse_options({"a.wav", "--help", "--bogus"});
    EXPECT_EQ(help.action, MagnetrixAction::ShowHelp);
    EXPECT_TRUE(help.files.empty());
}

// --rescue, anywhere before "--", reads the named recordings with the
// rescue decoder; its options go with it only, and --merge names its image.
TEST(Options, RescueAndItsOptions) {
    struct Case {
        std::vector<std::string> arguments;
        MagnetrixAction action;
        std::vector<std::string> files;
        bool keep_damaged;
        std::string report;
    };
    // The order of the options does not matter: --merge or --keep-damaged may come before the
    // --rescue they depend on, so they can only be judged once all arguments are read. --rescue
    // and --merge both need at least one recording, and an empty value is refused. A report whose
    // name begins with a dash has to be written as "./-x".
    const Case cases[] = {
        {{"--rescue", "a.wav", "b.wav"}, MagnetrixAction::Rescue, {"a.wav", "b.wav"}, false, ""},
        {{"a.wav", "--keep-damaged", "--rescue", "--report", "r.csv"},
         MagnetrixAction::Rescue,
         {"a.wav"},
         true,
         "r.csv"},
        {{"--rescue", "--report=r.csv", "--", "--keep-damaged"},
         MagnetrixAction::Rescue,
         {"--keep-damaged"},
         false,
         "r.csv"},
        {{"--rescue"}, MagnetrixAction::UsageError, {}, false, ""},
        {{"--rescue", "--report=", "a.wav"}, MagnetrixAction::UsageError, {}, false, ""},
        {{"--keep-damaged", "a.wav"}, MagnetrixAction::UsageError, {}, false, ""},
        {{"--report", "r.csv", "a.wav"}, MagnetrixAction::UsageError, {}, false, ""},
        {{"--rescue", "--help"}, MagnetrixAction::ShowHelp, {}, false, ""},
        {{"--rescue", "--merge", "tout.k7", "a.wav", "b.wav", "--keep-damaged"},
         MagnetrixAction::Rescue,
         {"a.wav", "b.wav"},
         true,
         ""},
        {{"--merge=tout.k7", "--rescue", "a.wav"}, MagnetrixAction::Rescue, {"a.wav"}, false, ""},
        {{"--merge", "tout.k7", "a.wav"}, MagnetrixAction::UsageError, {}, false, ""},
        {{"--rescue", "--merge=", "a.wav"}, MagnetrixAction::UsageError, {}, false, ""},
        {{"--rescue", "a.wav", "--merge"}, MagnetrixAction::UsageError, {}, false, ""},
        {{"--rescue", "--merge", "tout.k7"}, MagnetrixAction::UsageError, {}, false, ""},
        {{"--merge", "tout.k7", "--record", "r.wav"}, MagnetrixAction::UsageError, {}, false, ""},
        // A value that looks like an option is an option forgotten its value:
        // never a report named "--keep-damaged".
        {{"--rescue", "--report", "--keep-damaged", "a.wav"},
         MagnetrixAction::UsageError,
         {},
         false,
         ""},
        {{"--rescue", "--report=-x", "a.wav"}, MagnetrixAction::UsageError, {}, false, ""},
        {{"--rescue", "--report", "./-x", "a.wav"},
         MagnetrixAction::Rescue,
         {"a.wav"},
         false,
         "./-x"},
    };
    for (const Case& c : cases) {
        MagnetrixOptions options = parse_options(c.arguments);
        EXPECT_EQ(options.action, c.action) << c.arguments.size();
        // The other fields count only when the arguments are accepted; a refusal has to come with
        // a message, and help with neither.
        if (c.action == MagnetrixAction::Rescue) {
            EXPECT_EQ(options.files, c.files);
            EXPECT_EQ(options.keep_damaged, c.keep_damaged);
            EXPECT_EQ(options.report_path, c.report);
            // The path is filled exactly when merge is set, and the accepted cases all use the
            // same name.
            EXPECT_EQ(options.merge_path, options.merge ? "tout.k7" : "");
        } else if (c.action == MagnetrixAction::UsageError) {
            EXPECT_FALSE(options.error.empty());
        }
    }
}

// --no-check goes with named recordings only.
TEST(Options, NoCheckGoesWithNamedRecordingsOnly) {
    MagnetrixOptions named = parse_options({"a.wav", "--no-check"});
    EXPECT_EQ(named.action, MagnetrixAction::ConvertFiles);
    EXPECT_TRUE(named.no_check);
    EXPECT_FALSE(parse_options({"a.wav"}).no_check);
    // Without --no-check an empty file list would open the dialogue, so this is an error of its
    // own.
    EXPECT_EQ(parse_options({"--no-check"}).error,
              "magnetrix : --no-check attend au moins un enregistrement");
    EXPECT_EQ(parse_options({"--rescue", "--no-check", "a.wav"}).error,
              "magnetrix : --no-check ne va pas avec --rescue");
    // Help comes before the complaint about the missing recording.
    EXPECT_EQ(parse_options({"--no-check", "--help"}).action, MagnetrixAction::ShowHelp);
}

// --record, --play and --list-devices, and the options that go with them.
TEST(Options, DeckAndItsOptions) {
    struct Case {
        std::vector<std::string> arguments;
        MagnetrixAction action;
        unsigned rate;
        int channels;
        int silence;
    };
    // 44100, 1 and 5 are the values when no option sets them, and a silence of 0 is accepted.
    // --device goes with --record and --play; the rate, channels, report and --keep-damaged are
    // refused with --play. Numbers must be whole and in range: "44100Hz" fails for its ending. The
    // zeros in the refused rows are only fillers.
    const Case cases[] = {
        {{"--record", "face.wav"}, MagnetrixAction::Record, 44100, 1, 5},
        {{"--record=face.wav", "--rate", "48000", "--channels=2", "--stop-after-silence", "0",
          "--device", "hw:1", "--keep-damaged", "--report", "r.csv"},
         MagnetrixAction::Record,
         48000,
         2,
         0},
        {{"--play", "jeu.k7", "--device", "pulse"}, MagnetrixAction::Play, 44100, 1, 5},
        {{"--list-devices"}, MagnetrixAction::ListDevices, 44100, 1, 5},
        {{"--record", "face.wav", "--help"}, MagnetrixAction::ShowHelp, 44100, 1, 5},
        // Each of these is refused.
        {{"--record"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record="}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "b.wav"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--play", "b.k7"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--rescue", "b.wav"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--list-devices"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--no-check"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--play", "b.k7", "--rate", "48000"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--play", "b.k7", "--keep-damaged"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--play", "b.k7", "--report", "r.csv"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--device", "hw:1", "a.wav"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--rescue", "--device", "hw:1", "a.wav"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--device="}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--report="}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--rate", "8000"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--rate", "44100Hz"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--rate", "-44100"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--channels", "3"}, MagnetrixAction::UsageError, 0, 0, 0},
        {{"--record", "a.wav", "--stop-after-silence", "3601"},
         MagnetrixAction::UsageError,
         0,
         0,
         0},
        {{"--stop-after-silence", "5", "a.wav"}, MagnetrixAction::UsageError, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const MagnetrixOptions options = parse_options(c.arguments);
        // The arguments are printed on failure, since the cases have no names.
        EXPECT_EQ(options.action, c.action) << testing::PrintToString(c.arguments);
        if (c.action == MagnetrixAction::UsageError) {
            EXPECT_FALSE(options.error.empty());
        } else if (c.action != MagnetrixAction::ShowHelp) {
            EXPECT_EQ(options.deck.rate, c.rate);
            EXPECT_EQ(options.deck.channels, c.channels);
            EXPECT_EQ(options.deck.stop_after_silence, c.silence);
        }
    }
    // The table has no columns for paths or the device, so those are checked here on one full
    // command.
    const MagnetrixOptions full = parse_options(
        {"--record", "face.wav", "--device", "hw:1", "--keep-damaged", "--report", "r.csv"});
    EXPECT_EQ(full.deck.record_path, "face.wav");
    EXPECT_EQ(full.deck.device, "hw:1");
    EXPECT_TRUE(full.keep_damaged);
    EXPECT_EQ(full.report_path, "r.csv");
    EXPECT_EQ(parse_options({"--play", "jeu.k7"}).deck.play_path, "jeu.k7");
}

} // namespace
