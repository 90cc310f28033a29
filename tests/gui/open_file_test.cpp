// Opening a file the way people open files: named on the command line,
// dropped on the window. The dialog logic over the scripted backend, the
// decoding of dropped text, and the real program's command line.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "bobinalix/status.h"
#include "gui/command_line.h"
#include "gui/controls.h"
#include "gui/dialog.h"
#include "gui/dropped_text.h"
#include "gui/message_log.h"
#include "gui/scripted/scripted_platform.h"
#include "gui/text.h"
#include "gui/version_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/golden_text.h"
#include "tests/support/scratch_folder.h"

using namespace bobinalix;
using namespace gui::scripted;
using namespace gui;

namespace {

// The current folder at start-up, against which relative names are completed. Paths here are
// written with '/', so these tests are for POSIX systems.
const std::string HOME = "/home/u";

struct Dialog {
    DialogState state;
    ScriptedPlatform platform;

    Dialog() {
        platform.set_current_folder(HOME);
        program_start(state, platform);
        dialog_init(state, platform);
    }
    // Reads the ticked button from the platform rather than from the dialog's state, so a
    // direction that was chosen but not shown would be noticed.
    int direction() const {
        return platform.checked(IDC_K7_TO_WAV) ? IDC_K7_TO_WAV : IDC_WAV_TO_K7;
    }
};

TEST(OpenInputFile, TakesThePathAsABrowseDoesAndChoosesTheDirectionByItsEnding) {
    struct Case {
        std::string given;
        std::string path;
        std::string folder;
        int direction;
    };
    // A final ".k7" in either case selects K7 to WAV and everything else WAV to K7: "jeu.k7.wav"
    // ends in ".wav", and the file "k7" has no point before those letters. Of the relative names,
    // a leading "./" is removed but "../" stays in the path, and so in the folder too.
    const Case cases[] = {
        {"/bandes/jeu.wav", "/bandes/jeu.wav", "/bandes", IDC_WAV_TO_K7},
        {"/bandes/jeu.k7", "/bandes/jeu.k7", "/bandes", IDC_K7_TO_WAV},
        {"/bandes/JEU.K7", "/bandes/JEU.K7", "/bandes", IDC_K7_TO_WAV},
        {"/bandes/jeu.k7.wav", "/bandes/jeu.k7.wav", "/bandes", IDC_WAV_TO_K7},
        {"/bandes/k7", "/bandes/k7", "/bandes", IDC_WAV_TO_K7},
        {"/bandes/notes.txt", "/bandes/notes.txt", "/bandes", IDC_WAV_TO_K7},
        // Relative names are made absolute against the current folder.
        {"jeu.k7", HOME + "/jeu.k7", HOME, IDC_K7_TO_WAV},
        {"./sous/jeu.wav", HOME + "/sous/jeu.wav", HOME + "/sous", IDC_WAV_TO_K7},
        {"../jeu.wav", HOME + "/../jeu.wav", HOME + "/..", IDC_WAV_TO_K7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        Dialog dialog;
        // The opposite direction and an old log line beforehand, so both
        // visibly change.
        dialog.platform.user_select_radio(IDC_WAV_TO_K7, IDC_K7_TO_WAV,
                                          c.direction == IDC_K7_TO_WAV ? IDC_WAV_TO_K7
                                                                       : IDC_K7_TO_WAV);
        log_line(dialog.platform, "ligne d'avant");
        EXPECT_TRUE(open_input_file(dialog.state, dialog.platform, c.given));
        EXPECT_EQ(dialog.platform.text(IDC_FILE_PATH), c.path);
        EXPECT_EQ(dialog.state.core.remembered_folder, c.folder);
        EXPECT_EQ(dialog.platform.log(), std::vector<std::string>{"Fichier " + c.path});
        EXPECT_EQ(dialog.direction(), c.direction);
        // The focus must be on the path field afterwards, whichever direction was chosen.
        EXPECT_EQ(dialog.platform.focused(), IDC_FILE_PATH);
        // Nothing runs until execute: no control was disabled.
        EXPECT_TRUE(dialog.platform.calls_named("enable_control").empty());
    }
}

TEST(OpenInputFile, ExecuteThenConvertsItAndTheStartLineShowsTheBareNames) {
    test_support::ScratchFolder temp;
    Dialog dialog;
    // Changed after start-up, when HOME is already remembered: the relative name must be completed
    // with the folder current at the time of opening, not with the remembered one.
    dialog.platform.set_current_folder(temp.path().string());
    // A file that does not exist is still put in the field; the run reports it.
    ASSERT_TRUE(open_input_file(dialog.state, dialog.platform, "absent.k7"));
    dialog_command(dialog.state, dialog.platform, IDC_EXECUTE);
    // Opening the file made its folder the remembered one, so the start line can leave that folder
    // out of both names. The ".k7" ending also set the direction, hence the output name
    // absent.wav.
    EXPECT_EQ(dialog.platform.log(),
              (std::vector<std::string>{"Fichier " + temp.file("absent.k7"), "",
                                        "Debut de conversion cassette Hector : absent.k7 ---> "
                                        "absent.wav",
                                        "Erreur d'ouverture du fichier en entrée", "",
                                        "Conversion abandonnée pour cause d'erreur."}));
}

TEST(OpenInputFile, IgnoresAnEmptyPathAndEveryPathDuringARun) {
    Dialog dialog;
    // An empty path must cause no platform call at all, so that the field and the log stay as they
    // were.
    std::size_t calls_before = dialog.platform.calls().size();
    EXPECT_FALSE(open_input_file(dialog.state, dialog.platform, ""));
    EXPECT_EQ(dialog.platform.calls().size(), calls_before);

    dialog.platform.user_set_text(IDC_FILE_PATH, "/bandes/jeu.wav");
    // Starts as true so that the check below fails if the hook is not called.
    bool taken_during_run = true;
    auto run = [&](BobinalixState&, RunIo& io) {
        return io.ask_confirmation(Question::Start, "") != 0 ? STATUS_CANCELLED
                                                             : STATUS_END_OF_DATA;
    };
    // Opens a second file while the run waits for its answer, as a drop on the window could. The
    // other file has the opposite ending, so a changed direction would show as well.
    dialog.platform.on_question([&] {
        dialog.platform.on_question(nullptr);
        taken_during_run = open_input_file(dialog.state, dialog.platform, "/autre/bande.k7");
    });
    dialog_command_with(dialog.state, dialog.platform, IDC_EXECUTE, ConversionRuns{run, run});
    EXPECT_FALSE(taken_during_run);
    EXPECT_EQ(dialog.platform.text(IDC_FILE_PATH), "/bandes/jeu.wav");
    EXPECT_EQ(dialog.direction(), IDC_WAV_TO_K7);
    EXPECT_EQ(dialog.state.core.remembered_folder, HOME);
    EXPECT_EQ(dialog.platform.log().back(), "Conversion terminée sans erreur");
    // Taking a file clears the log, so the absence of a reset shows that the refused path did not
    // wipe the lines of the run in progress.
    EXPECT_TRUE(dialog.platform.calls_named("list_reset").empty());
}

TEST(OpenInputFile, ALongPathIsTakenWhole) {
    Dialog dialog;
    // The folder part alone has 301 characters, more than the 259 that a folder may have at
    // start-up; the field and the log still get the path uncut.
    const std::string path = "/" + std::string(300, 'a') + "/jeu.k7";
    EXPECT_TRUE(open_input_file(dialog.state, dialog.platform, path));
    EXPECT_EQ(dialog.platform.text(IDC_FILE_PATH), path);
    EXPECT_EQ(dialog.platform.log(), std::vector<std::string>{"Fichier " + path});
    EXPECT_EQ(dialog.direction(), IDC_K7_TO_WAV);
}

TEST(DroppedFilePath, DecodesTheFirstItemOfTheDrop) {
    struct Case {
        std::string text;
        std::string path;
    };
    const Case cases[] = {
        {"file:///home/u/jeu.wav", "/home/u/jeu.wav"},
        {"file:///home/u/bande%20%C3%A9t%C3%A9.k7\r\n", "/home/u/bande été.k7"},
        {"file:///%41%62%2e%6B%37", "/Ab.k7"},
        // The host part is dropped, whatever it is.
        {"file://localhost/home/u/a.wav", "/home/u/a.wav"},
        {"file://machine/home/u/a.wav", "/home/u/a.wav"},
        {"FILE:///a.wav", "/a.wav"},
        {"file:/home/u/a.wav", "/home/u/a.wav"},
        // Several files: the first; comment and empty lines do not count.
        {"file:///a.wav\r\nfile:///b.wav\r\n", "/a.wav"},
        {"file:///a.wav\nfile:///b.wav\n", "/a.wav"},
        {"# une liste\r\nfile:///b.wav\r\n", "/b.wav"},
        {"\n\nfile:///c.wav", "/c.wav"},
        // A plain absolute path is taken as it is, escapes included.
        {"/home/u/100%20.wav\n", "/home/u/100%20.wav"},
        // A '%' without two hex digits stays.
        {"file:///a%zz%4.wav", "/a%zz%4.wav"},
        {"file:///50%", "/50%"},
        // No local file.
        {"file:///a%00b.wav", ""},
        {"http://example.org/a.wav", ""},
        {"https://example.org/a.wav\nfile:///a.wav", ""},
        {"file://machine", ""},
        {"file:jeu.wav", ""},
        {"jeu.wav", ""},
        {"", ""},
        {"\r\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dropped_file_path(c.text), c.path) << c.text;
    }
}

TEST(PosixAbsolutePath, JoinsRelativePathsToTheFolder) {
    struct Case {
        std::string folder;
        std::string path;
        std::string absolute;
    };
    // Just the leading "./" parts go: "././sous/./a.wav" keeps its inner one. ".." is joined
    // unresolved, because dropping the folder before it as text can name another place when that
    // folder is a symbolic link. The root adds no second slash, an empty folder leaves the name
    // relative, and an empty path stays empty instead of becoming the folder.
    const Case cases[] = {
        {"/home/u", "/bandes/a.wav", "/bandes/a.wav"},
        {"/home/u", "a.wav", "/home/u/a.wav"},
        {"/home/u", "./a.wav", "/home/u/a.wav"},
        {"/home/u", "././sous/./a.wav", "/home/u/sous/./a.wav"},
        {"/home/u", "../a.wav", "/home/u/../a.wav"},
        {"/home/u", ".", "/home/u"},
        {"/", "a.wav", "/a.wav"},
        {"", "a.wav", "a.wav"},
        {"/home/u", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posix_absolute_path(c.folder, c.path), c.absolute) << c.folder << " " << c.path;
    }
}

TEST(CommandLine, ParsesTheFileAndTheOptions) {
    struct Case {
        std::vector<std::string> arguments;
        StartAction action;
        std::string file;
        std::string bad_option;
    };
    // The first plain argument is the file and later ones are ignored. A lone "-" is a file name,
    // and after "--" so is "--help". Help and version drop a file given before them. The first
    // option met decides, so "-x" is reported although "--help" follows, and options must match in
    // full: "--help=1" is unknown.
    const Case cases[] = {
        {{}, StartAction::OpenWindow, "", ""},
        {{"jeu.wav"}, StartAction::OpenWindow, "jeu.wav", ""},
        {{"jeu.wav", "autre.k7"}, StartAction::OpenWindow, "jeu.wav", ""},
        {{"-"}, StartAction::OpenWindow, "-", ""},
        {{"--", "--help"}, StartAction::OpenWindow, "--help", ""},
        {{"--help"}, StartAction::ShowHelp, "", ""},
        {{"jeu.wav", "--version"}, StartAction::ShowVersion, "", ""},
        {{"--bogus"}, StartAction::UsageError, "", "--bogus"},
        {{"-h"}, StartAction::UsageError, "", "-h"},
        {{"--help=1"}, StartAction::UsageError, "", "--help=1"},
        {{"-x", "--help"}, StartAction::UsageError, "", "-x"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.arguments) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        StartRequest request = parse_command_line(c.arguments);
        EXPECT_EQ(request.action, c.action);
        EXPECT_EQ(request.file, c.file);
        EXPECT_EQ(request.bad_option, c.bad_option);
    }
}

// bobinalix's --help text, kept byte for byte in golden/.
std::string usage() {
    // The same text is expected on standard output for --help and on standard error after an
    // unknown option, so one golden file covers both.
    return test_support::golden_text(GOLDEN_DIR, "usage.txt");
}

TEST(CommandLine, ParagraphsJoinedForAMessageBox) {
    // Breaks within a paragraph turn into blanks, since a message box wraps text by itself. Empty
    // lines and the breaks before indented lines stay, which keeps the options one to a line.
    EXPECT_EQ(joined_paragraphs("Un\ndeux trois\nquatre.\n\nOptions :\n  --help   aide\n"
                                "  --version  version\n"),
              "Un deux trois quatre.\n\nOptions :\n  --help   aide\n  --version  version\n");
}

struct ProgramResult {
    int status;
    std::string out;
    std::string err;
};

// The real program, without a display: the texts that end it need none.
ProgramResult run_bobinalix(const std::string& arguments) {
    test_support::ScratchFolder temp;
    // The display variables are removed for the child process alone. The program path and the
    // output files are quoted, but the arguments are not, so the shell splits "--bogus jeu.wav"
    // into two.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(BOBINALIX_PROGRAM) +
                          "' " + arguments + " >'" + temp.file("out") + "' 2>'" + temp.file("err") +
                          "'";
    int status = std::system(command.c_str());
    auto text = [](const std::string& path) {
        test_support::Bytes bytes = test_support::read_bytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    // std::system returns a wait status, from which the exit code has to be extracted. -1 marks a
    // command that did not exit normally, a value no exit code can have.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(temp.file("out")),
            text(temp.file("err"))};
}

TEST(CommandLine, HelpVersionAndUnknownOptionOfTheProgram) {
    ProgramResult help = run_bobinalix("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage());
    EXPECT_EQ(help.err, "");

    ProgramResult version = run_bobinalix("--version");
    EXPECT_EQ(version.status, 0);
    // The bracketed version is the same build date text as in the window title, taken through
    // build_date() rather than this file's own __DATE__, which may differ after an incremental
    // build.
    EXPECT_EQ(version.out, std::string("bobinalix ") + PROJECT_VERSION + " (version " +
                               build_version_text(build_date()) + ")\n");

    // A file is named as well, yet the unknown option must end the program before a window is
    // needed. Standard output stays empty, so that a pipe does not receive the usage text as if it
    // were a result.
    ProgramResult unknown = run_bobinalix("--bogus jeu.wav");
    EXPECT_EQ(unknown.status, EXIT_USAGE);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "bobinalix : option inconnue : --bogus\n" + usage());
}

} // namespace
