/*
 * Drives the dialog logic without a window: a ScriptedPlatform plays the user and records the
 * platform calls, while a DialogState holds what the logic keeps between commands. Dialog joins
 * the two and sends commands either through dialog_command_with, with conversion runs supplied by
 * the test, or through dialog_command, with the real ones. Picks, answers and field texts have to
 * be in place before the command that uses them, because a command runs to its end before it
 * returns. The tests then compare the recorded calls, the control contents, the log lines and the
 * state. The message log tests at the end work on a bare platform, with no DialogState.
 */
#include <gtest/gtest.h>

#include <new>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bobinalix/status.h"
#include "gui/controls.h"
#include "gui/dialog.h"
#include "gui/message_log.h"
#include "gui/scripted/scripted_platform.h"
#include "gui/version_text.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_folder.h"

using namespace bobinalix;
using namespace gui::scripted;
using namespace gui;

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The remembered folder is cut from a path at the platform's own separator, so the paths in these
// tests are joined with SEP.
const std::string SEP = "\\";
#else
const std::string SEP = "/";
#endif

// The controls that are switched off for the length of a run, in the order in which the dialog
// switches them. LogsEmptyLineThenDisablesAndEnablesInOrder compares against this order, so
// sorting the list would break it.
const std::vector<int> INPUT_IDS = {IDC_FILE_PATH, IDC_BROWSE,     IDC_WAV_TO_K7, IDC_K7_TO_WAV,
                                    IDC_PHASE,     IDC_ZERO_LEVEL, IDC_NOISE};

// A dialog over the scripted backend, started and initialised.
struct Dialog {
    DialogState state;
    ScriptedPlatform platform;

    // The folder has to be set first, because the start-up calls read it, once. Those calls are
    // already recorded when the constructor ends, so a test that looks at the calls of one command
    // notes the count beforehand.
    explicit Dialog(const std::string& current_folder = "") {
        platform.set_current_folder(current_folder);
        program_start(state, platform);
        dialog_init(state, platform);
    }
    // Returns whether the id is one the dialog handles, not whether the command had an effect: an
    // execute dropped during a run still gives true.
    bool command(int id, const ConversionRuns& runs) {
        return dialog_command_with(state, platform, id, runs);
    }
};

// Runs that record the settings they were handed and end normally.
struct RecordingRuns {
    // Copies of the settings as they stood when a run began, so later changes to the dialog's
    // state do not reach them.
    std::vector<ConversionSettings> seen;
    std::vector<Direction> directions;
    // Both directions share one recorder. The lambda keeps a pointer to this object, which must
    // therefore outlive the ConversionRuns returned.
    ConversionRuns runs() {
        auto record = [this](BobinalixState& core, RunIo&) {
            seen.push_back(core.settings);
            return STATUS_END_OF_DATA;
        };
        return ConversionRuns{record, record};
    }
};

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, so a comparison with expected bytes fails instead of crashing.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The log must hold at least n lines, or the range would start before its beginning.
std::vector<std::string> last_lines(const ScriptedPlatform& platform, std::size_t n) {
    const auto& log = platform.log();
    return std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(n), log.end());
}

TEST(VersionText, FollowsTheBuildDate) {
    struct Case {
        const char* date;
        const char* version;
    };
    // The dates have the form of __DATE__, which pads a one-digit day with a blank: "Oct  9 2026"
    // has two blanks and must still give the day as 09.
    const Case cases[] = {{"Jan  1 2014", "2014.01.01"},
                          {"Dec 25 2013", "2013.12.25"},
                          {"Oct  9 2026", "2026.10.09"},
                          {"May 31 1999", "1999.05.31"}};
    for (const Case& c : cases) {
        EXPECT_EQ(build_version_text(c.date), c.version) << c.date;
    }
    EXPECT_EQ(window_title("2014.01.01"),
              " BOBINALIX - Conversion de cassettes Hector - Version 2014.01.01");
}

TEST(ProgramStart, RemembersTheCurrentFolderUpTo259Characters) {
    // One separator and 258 letters make 259 characters, the longest folder that is kept. With one
    // more letter the folder is dropped whole, not cut, since a shortened path could name another
    // folder.
    const std::string fits = SEP + std::string(258, 'a');
    EXPECT_EQ(Dialog(fits).state.core.remembered_folder, fits);
    EXPECT_EQ(Dialog(fits + "b").state.core.remembered_folder, "");
    // Characters, not bytes: 259 accented letters still fit.
    const std::string accented = SEP + [] {
        // In UTF-8 an é takes two bytes, so this folder is 1 + 258 * 2 = 517 bytes long but 259
        // characters; a limit counted in bytes would drop it.
        std::string s;
        for (int i = 0; i < 258; ++i) {
            s += "é";
        }
        return s;
    }();
    EXPECT_EQ(Dialog(accented).state.core.remembered_folder, accented);

    Dialog dialog;
    // The date the dialog logic was compiled, which an incremental build may
    // leave a day behind the test's own __DATE__.
    EXPECT_EQ(dialog.state.version_text, build_version_text(build_date()));
}

TEST(DialogInit, SetsTitleDirectionNumbersAndLogExtent) {
    Dialog dialog;
    std::vector<std::string> names;
    for (const PlatformCall& call : dialog.platform.calls()) {
        names.push_back(call.name);
    }
    // The list covers program_start and dialog_init together. The checks below pick calls by their
    // index, so a call added or moved during start-up shifts them all.
    EXPECT_EQ(names, (std::vector<std::string>{"current_folder", "set_window_title",
                                               "check_radio_button", "set_control_text",
                                               "set_control_text", "list_set_horizontal_extent"}));
    const auto& calls = dialog.platform.calls();
    EXPECT_EQ(calls[1].text, window_title(dialog.state.version_text));
    EXPECT_EQ(calls[2].id, IDC_WAV_TO_K7);
    EXPECT_EQ(calls[2].value, IDC_WAV_TO_K7);
    // The record of a radio call carries an end of the button group as text, here the button that
    // is not ticked.
    EXPECT_EQ(calls[2].text, std::to_string(IDC_K7_TO_WAV));
    EXPECT_EQ(calls[3].id, IDC_ZERO_LEVEL);
    EXPECT_EQ(calls[3].text, "128");
    EXPECT_EQ(calls[4].id, IDC_NOISE);
    EXPECT_EQ(calls[4].text, "10");
    EXPECT_EQ(calls[5].id, IDC_LOG);
    EXPECT_EQ(calls[5].value, 800);
    EXPECT_TRUE(dialog.platform.checked(IDC_WAV_TO_K7));
    EXPECT_FALSE(dialog.platform.checked(IDC_PHASE));
}

TEST(DialogCommand, HandlesOnlyItsFourCommands) {
    Dialog dialog;
    RecordingRuns runs;
    // Ids of other controls and numbers that belong to no command must be refused, even though the
    // first three name real controls.
    for (int id : {IDC_FILE_PATH, IDC_LOG, IDC_WAV_TO_K7, 3, 0}) {
        EXPECT_FALSE(dialog.command(id, runs.runs())) << id;
    }
    EXPECT_TRUE(dialog.command(IDC_CLEAR, runs.runs()));
    EXPECT_TRUE(dialog.command(IDC_EXECUTE, runs.runs()));
    EXPECT_TRUE(dialog.command(IDC_BROWSE, runs.runs()));
    // Checked before quitting, so that the later true can come from nothing but IDC_QUIT.
    EXPECT_FALSE(dialog.platform.ended());
    EXPECT_TRUE(dialog.command(IDC_QUIT, runs.runs()));
    EXPECT_TRUE(dialog.platform.ended());
    EXPECT_EQ(dialog.platform.end_result(), 2);
}

TEST(Execute, ReadsNumberFieldsFromTheirFirstThreeCharacters) {
    struct Case {
        const char* text;
        int value;
    };
    // The text is cut to three characters first and then read up to the first character that does
    // not fit a number. So "1284" gives 128, "9-1" gives 9, and "  -4" is cut to two blanks and a
    // minus, which holds no digit and gives 0. Leading blanks and a sign are accepted, and a text
    // without digits counts as 0 rather than as an error.
    const Case cases[] = {{"1284", 128}, {"-5", -5}, {"abc", 0},  {"", 0},    {" 7x", 7},
                          {"+12", 12},   {"-", 0},   {"  -4", 0}, {"9-1", 9}, {"007", 7}};
    for (const Case& c : cases) {
        Dialog dialog;
        RecordingRuns runs;
        dialog.platform.user_set_text(IDC_ZERO_LEVEL, c.text);
        dialog.platform.user_set_text(IDC_NOISE, c.text);
        dialog.command(IDC_EXECUTE, runs.runs());
        // Stops the test here if no run was recorded, since seen[0] would then index an empty
        // vector.
        ASSERT_EQ(runs.seen.size(), 1u);
        EXPECT_EQ(runs.seen[0].zero_level, c.value) << '"' << c.text << '"';
        EXPECT_EQ(runs.seen[0].noise_amplitude, c.value) << '"' << c.text << '"';
    }
}

TEST(Execute, ReadsPathDirectionAndPhaseAfresh) {
    Dialog dialog;
    RecordingRuns runs;
    int wav_runs = 0;
    int k7_runs = 0;
    // The wrappers count and then hand on to the recorder: the counters show which of the two runs
    // the radio buttons selected, while runs.seen still receives the settings.
    ConversionRuns counted{[&](BobinalixState& core, RunIo& io) {
                               ++wav_runs;
                               return runs.runs().wav_to_k7(core, io);
                           },
                           [&](BobinalixState& core, RunIo& io) {
                               ++k7_runs;
                               return runs.runs().k7_to_wav(core, io);
                           }};
    // Nothing has been typed yet, so this run must get the 128 and 10 that dialog_init wrote into
    // the fields.
    dialog.command(IDC_EXECUTE, counted);
    EXPECT_EQ(runs.seen.back().zero_level, 128);
    EXPECT_EQ(runs.seen.back().noise_amplitude, 10);
    EXPECT_FALSE(runs.seen.back().phase_inversion);
    EXPECT_EQ(runs.seen.back().direction, Direction::WavToK7);

    // A path of any length is read whole: cut short, it could name another file.
    std::string long_path;
    // 3000 letters are 6000 bytes in UTF-8, far beyond the 259 characters allowed for a remembered
    // folder at start-up; the input path has no such limit.
    for (int i = 0; i < 3000; ++i) {
        long_path += "é";
    }
    dialog.platform.user_set_text(IDC_FILE_PATH, long_path);
    dialog.platform.user_tick(IDC_PHASE, true);
    dialog.platform.user_select_radio(IDC_WAV_TO_K7, IDC_K7_TO_WAV, IDC_K7_TO_WAV);
    dialog.command(IDC_EXECUTE, counted);
    EXPECT_EQ(runs.seen.back().input_path, long_path);
    EXPECT_TRUE(runs.seen.back().phase_inversion);
    EXPECT_EQ(runs.seen.back().direction, Direction::K7ToWav);
    // One run each: the second execute followed the newly selected button and did not reuse the
    // direction of the first.
    EXPECT_EQ(wav_runs, 1);
    EXPECT_EQ(k7_runs, 1);
}

TEST(Execute, LogsEmptyLineThenDisablesAndEnablesInOrder) {
    Dialog dialog;
    std::vector<bool> enabled_during_run;
    // The enabled states have to be sampled from inside the run, because the inputs are on again
    // by the time the command returns.
    auto run = [&](BobinalixState&, RunIo& io) {
        for (int id : INPUT_IDS) {
            enabled_during_run.push_back(dialog.platform.enabled(id));
        }
        // These four stay usable during a run, so the dialog must cope with their commands
        // arriving then; the Concurrency test shows what execute and quit do.
        for (int id : {IDC_EXECUTE, IDC_QUIT, IDC_CLEAR, IDC_LOG}) {
            enabled_during_run.push_back(dialog.platform.enabled(id));
        }
        io.log_line("pendant");
        return STATUS_END_OF_DATA;
    };
    // Skips the calls made at start-up, so that index 0 below is the first call of the execute
    // command.
    std::size_t before = dialog.platform.calls().size();
    dialog.command(IDC_EXECUTE, ConversionRuns{run, run});

    std::vector<PlatformCall> calls(dialog.platform.calls().begin() +
                                        static_cast<std::ptrdiff_t>(before),
                                    dialog.platform.calls().end());
    ASSERT_FALSE(calls.empty());
    // The blank line comes even before the controls are disabled; it sets this run apart from what
    // the log already holds.
    EXPECT_EQ(calls[0].name, "list_add_string");
    EXPECT_EQ(calls[0].text, "");

    std::vector<std::pair<int, int>> toggles;
    for (const PlatformCall& call : calls) {
        if (call.name == "enable_control") {
            toggles.emplace_back(call.id, call.value);
        }
    }
    // Seven controls go off and then the same seven come on in the same order, 14 toggles in all.
    // A control disabled twice or left off would change the list.
    std::vector<std::pair<int, int>> expected;
    for (int id : INPUT_IDS) {
        expected.emplace_back(id, 0);
    }
    for (int id : INPUT_IDS) {
        expected.emplace_back(id, 1);
    }
    EXPECT_EQ(toggles, expected);
    EXPECT_EQ(enabled_during_run, (std::vector<bool>{false, false, false, false, false, false,
                                                     false, true, true, true, true}));
    // The enabling comes after the outcome report.
    EXPECT_EQ(calls.back().name, "enable_control");
    for (int id : INPUT_IDS) {
        EXPECT_TRUE(dialog.platform.enabled(id));
    }
    EXPECT_EQ(dialog.platform.log(),
              (std::vector<std::string>{"", "pendant", "", "Conversion terminée sans erreur"}));
}

TEST(Execute, LeavesEveryControlButTheLogAsItWas) {
    Dialog dialog;
    // The field texts are ones that differ from what the run reads out of them ("1284" becomes
    // 128, "abc" becomes 0), so writing the parsed numbers back would show.
    dialog.platform.user_set_text(IDC_FILE_PATH, SEP + "cassettes" + SEP + "jeu.k7");
    dialog.platform.user_set_text(IDC_ZERO_LEVEL, "1284");
    dialog.platform.user_set_text(IDC_NOISE, "abc");
    dialog.platform.user_tick(IDC_PHASE, true);
    dialog.platform.user_select_radio(IDC_WAV_TO_K7, IDC_K7_TO_WAV, IDC_K7_TO_WAV);
    std::size_t before = dialog.platform.calls().size();
    // The real runs, one failing early.
    dialog_command(dialog.state, dialog.platform, IDC_EXECUTE);
    // dialog_init makes these three kinds of call itself, so the search starts after the calls
    // recorded up to then.
    for (std::size_t i = before; i < dialog.platform.calls().size(); ++i) {
        const std::string& name = dialog.platform.calls()[i].name;
        EXPECT_NE(name, "set_control_text");
        EXPECT_NE(name, "check_radio_button");
        EXPECT_NE(name, "set_window_title");
    }
    EXPECT_EQ(dialog.platform.text(IDC_FILE_PATH), SEP + "cassettes" + SEP + "jeu.k7");
    EXPECT_EQ(dialog.platform.text(IDC_ZERO_LEVEL), "1284");
    EXPECT_EQ(dialog.platform.text(IDC_NOISE), "abc");
    EXPECT_TRUE(dialog.platform.checked(IDC_PHASE));
    EXPECT_TRUE(dialog.platform.checked(IDC_K7_TO_WAV));
    EXPECT_FALSE(dialog.platform.checked(IDC_WAV_TO_K7));
}

TEST(Browse, SetsFieldFolderAndLog) {
    struct Case {
        std::string picked;
        std::string folder;
    };
    // The folder is what stands before the last separator, so a path that ends in one loses just
    // that character. When no separator is found the whole path serves as the folder, as with a
    // bare "jeu.wav".
    const Case cases[] = {
        {SEP + "home" + SEP + "u" + SEP + "jeu.wav", SEP + "home" + SEP + "u"},
        // A file at the root: the only separator is the first character,
        // which is never looked at.
        {SEP + "jeu.wav", SEP + "jeu.wav"},
        {"jeu.wav", "jeu.wav"},
        {"a" + SEP + "b" + SEP, "a" + SEP + "b"},
    };
    for (const Case& c : cases) {
        Dialog dialog;
        RecordingRuns runs;
        // Old text and an old log line are put in first, to show that a pick replaces both instead
        // of adding to them.
        dialog.platform.user_set_text(IDC_FILE_PATH, "ancien");
        log_line(dialog.platform, "ligne d'avant");
        dialog.platform.queue_pick(c.picked);
        dialog.command(IDC_BROWSE, runs.runs());
        EXPECT_EQ(dialog.state.core.remembered_folder, c.folder) << c.picked;
        EXPECT_EQ(dialog.platform.text(IDC_FILE_PATH), c.picked);
        EXPECT_EQ(dialog.platform.log(), std::vector<std::string>{"Fichier " + c.picked});
        EXPECT_EQ(dialog.platform.calls_named("list_reset").size(), 1u);
    }
}

TEST(Browse, CancelEmptiesFieldLogAndFolderAndDropsOnlyFirstCharacterFromStartLine) {
    Dialog dialog(SEP + "depart");
    const std::string folder = SEP + "data";
    const std::string k7_path = folder + SEP + "jeu.k7";
    // The first pick gives the dialog a remembered folder, so that the cancel below has something
    // to empty.
    dialog.platform.queue_pick(k7_path);
    dialog_command(dialog.state, dialog.platform, IDC_BROWSE);
    EXPECT_EQ(dialog.state.core.remembered_folder, folder);

    dialog.platform.queue_pick(""); // Cancel
    dialog_command(dialog.state, dialog.platform, IDC_BROWSE);
    // In these records extra is the folder the file dialog opens in: first the one from start-up,
    // then the folder of the first pick.
    auto dialogs = dialog.platform.calls_named("open_file_dialog");
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].extra, SEP + "depart");
    EXPECT_EQ(dialogs[1].extra, folder);
    // A cancel is treated like a pick of an empty path, so the previous choice is lost from the
    // state, the field and the log alike.
    EXPECT_EQ(dialog.state.core.remembered_folder, "");
    EXPECT_EQ(dialog.platform.text(IDC_FILE_PATH), "");
    EXPECT_TRUE(dialog.platform.log().empty());

    dialog.platform.user_set_text(IDC_FILE_PATH, k7_path);
    dialog.platform.user_select_radio(IDC_WAV_TO_K7, IDC_K7_TO_WAV, IDC_K7_TO_WAV);
    dialog_command(dialog.state, dialog.platform, IDC_EXECUTE);
    // The start line leaves out the remembered folder and the separator after it. With that folder
    // empty, one character still goes: "/data/jeu.k7" is shown as "data/jeu.k7". The test counts
    // on that file not existing, so that the run logs its start line and then fails to open the
    // input.
    const std::string shown = "data" + SEP + "jeu";
    EXPECT_EQ(
        dialog.platform.log(),
        (std::vector<std::string>{
            "", "Debut de conversion cassette Hector : " + shown + ".k7 ---> " + shown + ".wav",
            "Erreur d'ouverture du fichier en entrée", "",
            "Conversion abandonnée pour cause d'erreur."}));

    // The next file dialog opens with an empty folder: the platform chooses.
    dialog_command(dialog.state, dialog.platform, IDC_BROWSE);
    EXPECT_EQ(dialog.platform.calls_named("open_file_dialog").back().extra, "");
}

TEST(Browse, LongChosenPathIsTakenWhole) {
    Dialog dialog;
    RecordingRuns runs;
    // The folder has 251 characters and the whole path 251 + 1 + 250 = 502. The path exceeds 259
    // characters while its folder does not, and both must come through uncut.
    const std::string folder = SEP + std::string(250, 'd');
    const std::string chosen = folder + SEP + std::string(250, 'a');
    dialog.platform.queue_pick(chosen);
    dialog.command(IDC_BROWSE, runs.runs());
    EXPECT_EQ(dialog.platform.text(IDC_FILE_PATH), chosen);
    EXPECT_EQ(dialog.platform.log(), std::vector<std::string>{"Fichier " + chosen});
    EXPECT_EQ(dialog.state.core.remembered_folder, folder);
}

TEST(Execute, TwoRunsInARowCloseEveryFileExactlyOnce) {
    test_support::ScratchFolder temp;
    const std::string input = temp.file("entree.wav");
    const std::string output = temp.file("sortie.k7");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the file is complete before a run opens it.
    std::ofstream(input, std::ios::binary) << "RIFF";

    Dialog dialog;
    std::vector<bool> slots_empty_at_start;
    int calls = 0;
    // The first run leaves both files open, its output unflushed; the
    // second finds both slots empty.
    auto run = [&](BobinalixState& core, RunIo&) {
        // Sampled before this run opens anything: true on the second call means that the first
        // command emptied both slots.
        slots_empty_at_start.push_back(!core.wav_file.is_open() && !core.k7_file.is_open());
        if (++calls == 1) {
            EXPECT_TRUE(core.wav_file.open(input, "rb"));
            EXPECT_TRUE(core.k7_file.open(output, "w+b"));
            // fputs stops at a zero byte, so the test data must not contain one.
            std::fputs("\x05\x01\x02\x03\x04\xFE", core.k7_file.get());
            return STATUS_END_OF_DATA;
        }
        return ERR_SAME_EXTENSION;
    };
    dialog.command(IDC_EXECUTE, ConversionRuns{run, run});
    EXPECT_FALSE(dialog.state.core.wav_file.is_open());
    EXPECT_FALSE(dialog.state.core.k7_file.is_open());
    // The six bytes were still in the stream's buffer when the run returned. Finding them here
    // shows that the command closed the file, which flushes it, and did not merely forget it.
    EXPECT_EQ(read_file(output), "\x05\x01\x02\x03\x04\xFE");

    dialog.command(IDC_EXECUTE, ConversionRuns{run, run});
    EXPECT_EQ(slots_empty_at_start, (std::vector<bool>{true, true}));
    EXPECT_FALSE(dialog.state.core.k7_file.is_open());
    EXPECT_EQ(last_lines(dialog.platform, 3),
              (std::vector<std::string>{"Erreur : même extension en entrée et en sortie", "",
                                        "Conversion abandonnée pour cause d'erreur."}));

    // The real run refusing a ".k7" input opens nothing and leaves nothing open.
    dialog.platform.user_set_text(IDC_FILE_PATH, temp.file("jeu.k7"));
    dialog_command(dialog.state, dialog.platform, IDC_EXECUTE);
    // The fourth line from the end is the blank one that execute writes first. Directly after it
    // comes the error, so no start line was logged.
    EXPECT_EQ(last_lines(dialog.platform, 4),
              (std::vector<std::string>{"", "Erreur : même extension en entrée et en sortie", "",
                                        "Conversion abandonnée pour cause d'erreur."}));
    EXPECT_FALSE(dialog.state.core.wav_file.is_open());
    EXPECT_FALSE(dialog.state.core.k7_file.is_open());
}

// A run that ends "normally" with its output still buffered in its slot: if
// the final close cannot write it (a full disk), the user is told, not told
// "sans erreur".
TEST(Execute, FailedCloseOfLeftOpenOutputIsReportedAsWriteError) {
    test_support::ScratchFolder temp;
    const std::string output = temp.file("sortie.k7");
    // The limit plays the part of the full disk. fputs leaves the two bytes in the stream's
    // buffer, so the failure appears when the command closes the slot, after the run has already
    // returned STATUS_END_OF_DATA. The slot must be empty afterwards even though its close failed.
    EXPECT_TRUE(test_support::holds_under_file_size_limit(1, [&] {
        Dialog dialog;
        auto run = [&](BobinalixState& core, RunIo&) {
            core.k7_file.open(output, "wb");
            std::fputs("\x01\x42", core.k7_file.get());
            return STATUS_END_OF_DATA;
        };
        dialog.command(IDC_EXECUTE, ConversionRuns{run, run});
        return !dialog.state.core.k7_file.is_open() &&
               last_lines(dialog.platform, 3) ==
                   std::vector<std::string>{"Erreur d'écriture du fichier en sortie", "",
                                            "Conversion abandonnée pour cause d'erreur."};
    }));
}

// Memory that a run cannot have ends it with the memory error, and the
// dialog goes on: its controls enabled again, the next run possible.
TEST(Execute, OutOfMemoryInARunIsReportedAndTheDialogGoesOn) {
    Dialog dialog;
    int calls = 0;
    auto run = [&](BobinalixState&, RunIo&) -> StatusCode {
        if (++calls == 1) {
            // Nothing in the test catches this, so the command itself has to. If it escaped, the
            // steps after the run, the report and the enabling of the controls, would be skipped.
            throw std::bad_alloc();
        }
        return STATUS_END_OF_DATA;
    };
    dialog.command(IDC_EXECUTE, ConversionRuns{run, run});
    EXPECT_EQ(last_lines(dialog.platform, 3),
              (std::vector<std::string>{"Erreur : mémoire insuffisante pour la conversion", "",
                                        "Conversion abandonnée pour cause d'erreur."}));
    // The flag must be cleared on the exception path too; left set, it would claim a run that has
    // already ended.
    EXPECT_FALSE(dialog.state.running);
    EXPECT_TRUE(dialog.platform.enabled(IDC_FILE_PATH));
    dialog.command(IDC_EXECUTE, ConversionRuns{run, run});
    EXPECT_EQ(last_lines(dialog.platform, 1),
              std::vector<std::string>{"Conversion terminée sans erreur"});
}

// A path typed or pasted with blanks or quotes around it that names no file
// is taken without them when that names one; the field stays as typed.
TEST(Execute, PastedPathIsTakenWithoutItsQuotes) {
    test_support::ScratchFolder temp;
    const std::string input = temp.file("jeu.wav");
    std::ofstream(input, std::ios::binary) << "RIFF";
    Dialog dialog;
    RecordingRuns runs;
    // Builds a blank, a quote, the path, a quote and a blank, so both kinds of padding have to be
    // removed together.
    std::string pasted = " \"";
    pasted.append(input).append("\" ");
    std::string absent = "\"";
    absent.append(temp.file("x")).append("\"");
    for (const std::string& typed : {pasted, input, absent}) {
        dialog.platform.user_set_text(IDC_FILE_PATH, typed);
        dialog.command(IDC_EXECUTE, runs.runs());
        // The padded and the plain path both lead to the existing file. The third names no file
        // even without its quotes, so the run must get it exactly as typed, quotes included.
        EXPECT_EQ(runs.seen.back().input_path,
                  typed.find("jeu.wav") != std::string::npos ? input : typed);
        EXPECT_EQ(dialog.platform.text(IDC_FILE_PATH), typed);
    }
}

TEST(Concurrency, ExecuteDuringAQuestionIsDroppedAndQuitWaitsForTheRunToEnd) {
    test_support::ScratchFolder temp;
    const std::string output = temp.file("sortie.k7");
    Dialog dialog;
    int runs_started = 0;
    bool output_closed_at_end = false;
    auto run = [&](BobinalixState& core, RunIo& io) {
        ++runs_started;
        EXPECT_TRUE(core.k7_file.open(output, "wb"));
        std::fputs("\x01\x42", core.k7_file.get());
        // No answer is queued, so the question is answered Yes with 0 and the run ends normally. A
        // nonzero status would be handed back as the run's own result.
        StatusCode status = io.ask_confirmation(Question::Start, "");
        return status != 0 ? status : STATUS_END_OF_DATA;
    };
    ConversionRuns runs{run, run};
    // The hook is called while the run waits for its answer, the moment at which further commands
    // can reach a dialog that is still busy.
    dialog.platform.on_question([&] {
        dialog.platform.on_question(nullptr);
        EXPECT_TRUE(dialog.command(IDC_EXECUTE, runs));
        EXPECT_TRUE(dialog.command(IDC_BROWSE, runs));
        // Quit is accepted but put off: ending the dialog here would pull it away from under a run
        // whose output file is still open.
        EXPECT_TRUE(dialog.command(IDC_QUIT, runs));
        EXPECT_FALSE(dialog.platform.ended());
    });
    dialog.command(IDC_EXECUTE, runs);
    output_closed_at_end = !dialog.state.core.k7_file.is_open();
    // One start and no file dialog show that execute and browse were dropped, although both
    // commands returned true.
    EXPECT_EQ(runs_started, 1);
    EXPECT_TRUE(dialog.platform.calls_named("open_file_dialog").empty());
    EXPECT_TRUE(dialog.platform.ended());
    EXPECT_EQ(dialog.platform.end_result(), 2);
    EXPECT_TRUE(output_closed_at_end);
    EXPECT_EQ(read_file(output), "\x01\x42");
    // The run went to its end and was reported before the dialog ended.
    EXPECT_EQ(dialog.platform.calls().back().name, "end_dialog");
    EXPECT_EQ(last_lines(dialog.platform, 1)[0], "Conversion terminée sans erreur");
}

TEST(MessageLog, LogLineSendsItsFourRequestsInOrder) {
    ScriptedPlatform platform;
    log_line(platform, "premier");
    log_line(platform, "second");
    const auto& calls = platform.calls();
    ASSERT_EQ(calls.size(), 8u);
    // Two logged lines give eight calls, so index i belongs to step i % 4 of its line.
    const char* names[] = {"list_add_string", "list_get_count", "list_set_top_index",
                           "list_repaint_now"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, names[i % 4]) << i;
        EXPECT_EQ(calls[i].id, IDC_LOG) << i;
    }
    EXPECT_EQ(calls[4].text, "second");
    // After the second line the count is 2 and the top index 2 - 1 = 1, which brings the newest
    // line into view. After the clear, the next line gives 1 - 1 = 0, so the index follows the
    // list's own count and not a running total.
    EXPECT_EQ(calls[5].value, 2);
    EXPECT_EQ(calls[6].value, 1);

    clear_log(platform);
    EXPECT_EQ(platform.calls().back().name, "list_reset");
    log_line(platform, "de nouveau");
    EXPECT_EQ(platform.calls_named("list_set_top_index").back().value, 0);
    EXPECT_EQ(platform.log(), std::vector<std::string>{"de nouveau"});
}

TEST(MessageLog, OutcomeLinesForEveryStatus) {
    const std::string failed = "Conversion abandonnée pour cause d'erreur.";
    struct Case {
        StatusCode status;
        std::vector<std::string> lines;
    };
    // An error puts its own message above the blank line and the common closing sentence below it.
    // A normal end and a cancel have no message of their own, just the blank line and one
    // sentence.
    const Case cases[] = {
        {STATUS_END_OF_DATA, {"", "Conversion terminée sans erreur"}},
        {STATUS_CANCELLED, {"", "Conversion abandonnée par l'utilisateur"}},
        {ERR_INPUT_OPEN, {"Erreur d'ouverture du fichier en entrée", "", failed}},
        {ERR_OUTPUT_OPEN, {"Erreur d'ouverture du fichier en sortie", "", failed}},
        {ERR_WAV_STRUCTURE, {"Erreur de structure du fichier .wav", "", failed}},
        {ERR_SAME_EXTENSION, {"Erreur : même extension en entrée et en sortie", "", failed}},
        {ERR_OUTPUT_WRITE, {"Erreur d'écriture du fichier en sortie", "", failed}},
        {ERR_OUTPUT_TOO_LARGE,
         {"Erreur : fichier .k7 trop grand pour être converti en .wav", "", failed}},
        {ERR_OUT_OF_MEMORY, {"Erreur : mémoire insuffisante pour la conversion", "", failed}},
        {ERR_SAME_FILE, {"Erreur : le fichier en sortie est le fichier en entrée", "", failed}},
        {ERR_OUTPUT_CHANGED,
         {"Erreur : le fichier en sortie a changé pendant la conversion", "", failed}},
        {ERR_PREMATURE_END, {"Erreur fin prématurée du fichier à convertir", "", failed}},
        {ERR_NO_VALID_BLOCK, {"Erreur aucun bloc valide dans le fichier wav", "", failed}},
        // A code no run returns is never taken for success.
        {STATUS_OK, {"", failed}},
    };
    for (const Case& c : cases) {
        ScriptedPlatform platform;
        report_outcome(platform, c.status);
        EXPECT_EQ(platform.log(), c.lines) << c.status;
    }
}

TEST(MessageLog, QuestionsAreBuiltInFullAndAnsweredYesOrNo) {
    // The longest output path: 259 characters without a point, then ".wav".
    const std::string path = SEP + std::string(258, 'x') + ".wav";
    // 1 + 258 + 4 = 263; the question text below must contain all of them.
    ASSERT_EQ(path.size(), 263u);
    ScriptedPlatform platform;
    // Answers are taken in the order queued: Yes for the first question, No for the second and
    // third, and none left for the fourth.
    platform.queue_answer(true);
    platform.queue_answer(false);
    platform.queue_answer(false);
    // 0 tells a run to go on; a No comes back as STATUS_CANCELLED, which the run can return
    // unchanged as its own status.
    EXPECT_EQ(ask_confirmation(platform, Question::Overwrite, path), 0);
    EXPECT_EQ(ask_confirmation(platform, Question::Overwrite, path), STATUS_CANCELLED);
    EXPECT_EQ(ask_confirmation(platform, Question::Start, path), STATUS_CANCELLED);
    EXPECT_EQ(ask_confirmation(platform, Question::Start, ""), 0); // nothing queued: Yes

    auto asked = platform.calls_named("ask_yes_no");
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].text, path + "\nexiste déjà, et sera écrasé. Voulez-vous continuer ?");
    // The start question was given a path as well, but its text does not mention it.
    EXPECT_EQ(asked[2].text, "La conversion va commencer. Voulez-vous continuer ?");
    for (const PlatformCall& call : asked) {
        EXPECT_EQ(call.extra, "Avertissement");
        // Enter keeps the file that the overwrite question would destroy.
        EXPECT_EQ(call.default_no,
                  call.text != "La conversion va commencer. Voulez-vous continuer ?");
    }

    // PlatformRunIo offers the same two functions through the RunIo interface that runs receive,
    // so a question and a line sent through it must end up on the same platform.
    PlatformRunIo io(platform);
    platform.queue_answer(false);
    EXPECT_EQ(io.ask_confirmation(Question::Overwrite, "a.k7"), STATUS_CANCELLED);
    io.log_line("ligne");
    EXPECT_EQ(platform.log(), std::vector<std::string>{"ligne"});
}

} // namespace
