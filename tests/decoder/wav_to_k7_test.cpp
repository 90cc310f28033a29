#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "decoder/wav_to_k7.h"
#include "decoder_test_support.h"
#include "tests/support/file_size_limit.h"

using namespace bobinalix;
using namespace decoder;
using namespace decoder_test;
namespace fs = std::filesystem;

namespace {

// The recording of a K7 image as the synthesiser draws it: silence at 128,
// a leading sync tone, and each block followed by 4 sync periods.
Bytes tape_recording(const Bytes& k7_image, int leading_sync = 600) {
    Bytes signal = run_of(128, 2000) + sync_periods(leading_sync) + tape_signal(k7_image);
    signal = signal + sync_periods(4) + run_of(128, 2000);
    return make_wav(signal);
}

Bytes block(std::uint8_t length, std::uint8_t first) {
    Bytes bytes = {length};
    for (int i = 0; i < (length == 0 ? 256 : length); ++i) {
        bytes.push_back(static_cast<std::uint8_t>(first + 37 * i));
    }
    return bytes;
}

const std::string THRESHOLD_TAIL = "Si la conversion échoue, essayez de modifier les paramètres ou "
                                   "vérifiez la qualité du fichier .wav.";

// The lines of a run that got through the analysis: the start line, three
// of the pulse extraction, eighteen of the threshold.
constexpr std::size_t ANALYSIS_LINES = 1 + 3 + 18;

struct TrialRun {
    ScratchFolder dir;
    BobinalixState state;
    RecordingIo io;
    std::string wav_path = dir.file("jeu.wav");
    std::string k7_path = dir.file("jeu.k7");

    int go() {
        state.settings.input_path = wav_path;
        state.remembered_folder = dir.path().string();
        return run_wav_to_k7(state, io);
    }
    std::vector<std::string> block_lines() const {
        std::vector<std::string> lines;
        for (const std::string& line : io.lines) {
            if (line.rfind("Bloc : ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

} // namespace

TEST(WavToK7Run, DecodesTapeSignalToTheImageItWasMadeFrom) {
    TrialRun run;
    const Bytes image = block(5, 1) + block(1, 0xFE) + block(0, 9) + block(2, 200);
    write_bytes(run.wav_path, tape_recording(image));
    EXPECT_EQ(run.go(), STATUS_END_OF_DATA);
    EXPECT_EQ(read_bytes(run.k7_path), image);
    EXPECT_FALSE(run.state.wav_file.is_open());
    EXPECT_FALSE(run.state.k7_file.is_open()); // flushed and closed by the run

    ASSERT_EQ(run.io.lines.size(), ANALYSIS_LINES + 4);
    EXPECT_EQ(run.io.lines[0], "Debut de conversion cassette Hector : jeu.wav ---> jeu.k7");
    EXPECT_EQ(run.io.lines[1], "1 octet par échantillon - 44100 échantillons par seconde");
    EXPECT_EQ(run.io.lines[2], "Analyse du fichier .wav, patientez...");
    EXPECT_EQ(run.io.lines[3].rfind("Nombre de créneaux détectés : ", 0), 0u);
    EXPECT_EQ(run.io.lines[ANALYSIS_LINES - 2], THRESHOLD_TAIL);
    EXPECT_EQ(run.block_lines(),
              (std::vector<std::string>{"Bloc : long=005  OK", "Bloc : long=001  OK",
                                        "Bloc : long=256  OK", "Bloc : long=002  OK"}));
    ASSERT_EQ(run.io.questions.size(), 1u); // no K7 file yet: only the start question
    EXPECT_EQ(run.io.questions[0].kind, Question::Start);
    EXPECT_EQ(run.io.questions[0].lines_before, ANALYSIS_LINES);
}

TEST(WavToK7Run, PhaseInversionReadsTheOtherHalfPeriods) {
    // The signal drawn upside down decodes the same with phase inversion on.
    TrialRun run;
    const Bytes image = block(3, 40) + block(7, 90);
    Bytes wav = tape_recording(image);
    for (std::size_t i = 48; i < wav.size(); ++i) {
        wav[i] = static_cast<std::uint8_t>(256 - wav[i]);
    }
    write_bytes(run.wav_path, wav);
    run.state.settings.phase_inversion = true;
    EXPECT_EQ(run.go(), STATUS_END_OF_DATA);
    EXPECT_EQ(read_bytes(run.k7_path), image);
}

TEST(WavToK7Run, EndOfPulsesInsideALengthByteVersusInsideABlock) {
    const Bytes first = block(3, 7);
    const Bytes long_block = block(0, 3);
    const Bytes long_block_cut(long_block.begin(), long_block.end() - 1);
    struct Case {
        const char* what;
        Bytes signal_of; // bytes drawn as signal
        int extra_bits;  // 1-bits drawn after them
        int status;
        Bytes k7;
        std::size_t block_lines;
    };
    const std::vector<Case> cases = {
        {"five bits of a length byte", first, 5, STATUS_END_OF_DATA, first, 1},
        {"a block cut in its data", first + Bytes{10, 1, 2, 3, 4}, 0, ERR_PREMATURE_END, first, 1},
        {"the very first block cut", Bytes{10, 1, 2}, 0, ERR_PREMATURE_END, {}, 0},
        {"a 256-byte block one byte short", long_block_cut, 0, ERR_PREMATURE_END, {}, 0},
        {"seven bits only", {}, 7, ERR_NO_VALID_BLOCK, {}, 0},
    };
    for (const Case& c : cases) {
        TrialRun run;
        Bytes signal = tape_signal(c.signal_of);
        for (int i = 0; i < c.extra_bits; ++i) {
            append_run(signal, 240, 30);
            append_run(signal, 16, 14);
        }
        write_bytes(run.wav_path,
                    make_wav(run_of(128, 500) + sync_periods(300) + signal + run_of(128, 500)));
        EXPECT_EQ(run.go(), c.status) << c.what;
        EXPECT_TRUE(fs::exists(run.k7_path)) << c.what;
        EXPECT_EQ(read_bytes(run.k7_path), c.k7) << c.what;
        EXPECT_EQ(run.block_lines().size(), c.block_lines) << c.what;
        EXPECT_EQ(run.io.lines.size(), ANALYSIS_LINES + c.block_lines) << c.what;
        EXPECT_FALSE(run.state.wav_file.is_open());
        EXPECT_FALSE(run.state.k7_file.is_open());
    }
}

// A recording with no valid block leaves an empty K7 file; an older K7
// file, though the user agreed to replace it, stays as it was: a run that
// ends in an error never destroys the previous file.
TEST(WavToK7Run, SilenceGivesAnEmptyK7FileAndNoValidBlock) {
    for (const bool old_file : {false, true}) {
        SCOPED_TRACE(old_file ? "with an old K7 file" : "without one");
        TrialRun run;
        if (old_file) {
            write_bytes(run.k7_path, {1, 2, 3});
        }
        write_bytes(run.wav_path, make_wav(run_of(128, 5000)));
        EXPECT_EQ(run.go(), ERR_NO_VALID_BLOCK);
        EXPECT_EQ(read_bytes(run.k7_path), (old_file ? Bytes{1, 2, 3} : Bytes{}));
        EXPECT_TRUE(fs::exists(run.k7_path));
        EXPECT_EQ(std::distance(fs::directory_iterator(run.dir.path()), fs::directory_iterator()),
                  2);
        EXPECT_EQ(run.io.lines[3], "Nombre de créneaux détectés : 0");
        EXPECT_FALSE(run.state.k7_file.is_open());
    }
}

TEST(WavToK7Run, EarlyExitsLeaveFilesAsTheyWere) {
    const Bytes old_k7 = {3, 'o', 'l', 'd'};
    const Bytes recording = tape_recording(block(2, 5));

    { // ".k7" anywhere, folder names included, is refused before anything opens.
        TrialRun run;
        fs::create_directories(run.dir.path() / "essais.k7");
        run.wav_path = run.dir.file("essais.k7/jeu.wav");
        write_bytes(run.wav_path, recording);
        EXPECT_EQ(run.go(), ERR_SAME_EXTENSION);
        EXPECT_TRUE(run.io.lines.empty());
        EXPECT_TRUE(run.io.questions.empty());
        EXPECT_FALSE(run.state.wav_file.is_open());
        EXPECT_FALSE(fs::exists(run.dir.file("essais.k7/jeu.k7")));
    }
    { // In capitals the extension passes the check.
        TrialRun run;
        run.wav_path = run.dir.file("jeu.K7.wav");
        write_bytes(run.wav_path, recording);
        EXPECT_EQ(run.go(), STATUS_END_OF_DATA);
        EXPECT_EQ(read_bytes(run.dir.file("jeu.K7.k7")), block(2, 5));
    }
    { // A missing recording.
        TrialRun run;
        EXPECT_EQ(run.go(), ERR_INPUT_OPEN);
        EXPECT_TRUE(run.io.lines.empty());
        EXPECT_FALSE(run.state.wav_file.is_open());
        EXPECT_FALSE(run.state.k7_file.is_open());
        EXPECT_FALSE(fs::exists(run.k7_path));
    }
    { // No to the overwrite question: asked before the start line, nothing
        // logged, the recording and the probe still open, the old file intact.
        TrialRun run;
        write_bytes(run.wav_path, recording);
        write_bytes(run.k7_path, old_k7);
        run.io.answers = {STATUS_CANCELLED};
        EXPECT_EQ(run.go(), STATUS_CANCELLED);
        ASSERT_EQ(run.io.questions.size(), 1u);
        EXPECT_EQ(run.io.questions[0].kind, Question::Overwrite);
        EXPECT_EQ(run.io.questions[0].path, run.k7_path);
        EXPECT_TRUE(run.io.lines.empty());
        EXPECT_TRUE(run.state.wav_file.is_open());
        EXPECT_TRUE(run.state.k7_file.is_open());
        EXPECT_EQ(read_bytes(run.k7_path), old_k7);
    }
    { // Yes to the overwrite question, No to the start question.
        TrialRun run;
        write_bytes(run.wav_path, recording);
        write_bytes(run.k7_path, old_k7);
        run.io.answers = {STATUS_OK, STATUS_CANCELLED};
        EXPECT_EQ(run.go(), STATUS_CANCELLED);
        ASSERT_EQ(run.io.questions.size(), 2u);
        EXPECT_EQ(run.io.questions[0].lines_before, 0u);
        EXPECT_EQ(run.io.questions[1].kind, Question::Start);
        EXPECT_EQ(run.io.lines.size(), ANALYSIS_LINES);
        EXPECT_FALSE(run.state.wav_file.is_open());
        EXPECT_FALSE(run.state.k7_file.is_open());
        EXPECT_EQ(read_bytes(run.k7_path), old_k7);
    }
    { // A bad header: only the start line, the recording still open.
        TrialRun run;
        write_bytes(run.wav_path, Bytes(recording.begin(), recording.begin() + 49));
        EXPECT_EQ(run.go(), ERR_WAV_STRUCTURE);
        EXPECT_EQ(run.io.lines, (std::vector<std::string>{
                                    "Debut de conversion cassette Hector : jeu.wav ---> jeu.k7"}));
        EXPECT_TRUE(run.state.wav_file.is_open());
        EXPECT_FALSE(run.state.k7_file.is_open());
        EXPECT_FALSE(fs::exists(run.k7_path));
    }
    { // The K7 path cannot be created (a folder stands there): no question
        // about it, since a folder is no file to overwrite.
        TrialRun run;
        write_bytes(run.wav_path, recording);
        fs::create_directories(run.k7_path);
        EXPECT_EQ(run.go(), ERR_OUTPUT_OPEN);
        ASSERT_EQ(run.io.questions.size(), 1u);
        EXPECT_EQ(run.io.questions[0].kind, Question::Start);
        EXPECT_EQ(run.io.lines.size(), ANALYSIS_LINES);
        EXPECT_FALSE(run.state.wav_file.is_open());
        EXPECT_FALSE(run.state.k7_file.is_open());
        EXPECT_TRUE(fs::is_directory(run.k7_path));
    }
}

TEST(WavToK7Run, PathWithoutADotGetsTheExtensionAppended) {
    TrialRun run;
    run.wav_path = run.dir.file("bande");
    write_bytes(run.wav_path, tape_recording(block(1, 1)));
    EXPECT_EQ(run.go(), STATUS_END_OF_DATA);
    EXPECT_EQ(read_bytes(run.dir.file("bande.k7")), block(1, 1));
}

TEST(WavToK7Run, FailedWriteIsNotReportedAsSuccessAndKeepsTheOldFile) {
    // The K7 image (51 + 257 bytes) is larger than the file size limit of a
    // child process: its writes fail with EFBIG.
    TrialRun run;
    const Bytes image = block(50, 1) + block(0, 2);
    const Bytes old = {1, 0x42};
    write_bytes(run.wav_path, tape_recording(image));
    write_bytes(run.k7_path, old);
    EXPECT_TRUE(test_support::holds_under_file_size_limit(100, [&] {
        return run.go() == ERR_OUTPUT_WRITE && !run.state.k7_file.is_open();
    })) << "the run did not report ERR_OUTPUT_WRITE";
    // Nothing of the new image is left: the old file, and no other file.
    EXPECT_EQ(read_bytes(run.k7_path), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(run.dir.path()), fs::directory_iterator()), 2);
}
