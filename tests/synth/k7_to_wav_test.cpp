#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "run_fixture.h"
#include "synth/k7_to_wav.h"
#include "tests/support/file_size_limit.h"

using namespace bobinalix;
using namespace common;
using namespace synth;

namespace {

constexpr std::size_t HEADER = 44;
constexpr std::size_t SILENCE = 88200;
constexpr std::size_t LEADER_SYNC = 450000;
constexpr std::size_t FIRST_BLOCK_OFFSET = HEADER + SILENCE + LEADER_SYNC; // 538,244

// One test's K7 file, the recording beside it, and a run over them.
struct K7Run {
    K7Run() {
        state.settings.direction = Direction::K7ToWav;
        state.settings.input_path = dir.file("game.k7");
        state.remembered_folder = dir.path().string();
    }
    int go(const Bytes& k7) {
        write_bytes(state.settings.input_path, k7);
        return run_k7_to_wav(state, io);
    }
    std::string start() const {
        return "Debut de conversion cassette Hector : game.k7 ---> game.wav";
    }

    ScratchFolder dir;
    BobinalixState state;
    RecordingIo io;
    fs::path wav = dir.path() / "game.wav";
};

void expect_slots_empty(const BobinalixState& state) {
    EXPECT_FALSE(state.k7_file.is_open());
    EXPECT_FALSE(state.wav_file.is_open());
}

bool all_equal(const Bytes& bytes, std::size_t from, std::size_t count, std::uint8_t value) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (bytes.at(i) != value) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(K7ToWav, EmptyImageGivesTheBareTape) {
    K7Run run;
    EXPECT_EQ(run.go({}), STATUS_END_OF_DATA);
    EXPECT_EQ(run.io.lines, (std::vector<std::string>{run.start(), "Synchro=6000"}));
    EXPECT_TRUE(run.io.questions.empty());
    expect_slots_empty(run.state);
    Bytes wav = read_bytes(run.wav);
    ASSERT_EQ(wav.size(), 626444u);
    EXPECT_EQ(u32_at(wav, 4), 626436u);
    EXPECT_EQ(u32_at(wav, 40), 626400u);
    EXPECT_TRUE(all_equal(wav, HEADER, SILENCE, 128));
    for (std::size_t p = HEADER + SILENCE; p < FIRST_BLOCK_OFFSET; p += 75) {
        ASSERT_TRUE(all_equal(wav, p, 60, 224) && all_equal(wav, p + 60, 15, 32)) << p;
    }
    EXPECT_TRUE(all_equal(wav, FIRST_BLOCK_OFFSET, SILENCE, 128));
}

TEST(K7ToWav, OneByteBlockGivesAnOddSampleCountWithoutPad) {
    K7Run run;
    EXPECT_EQ(run.go({0x01, 0x00}), STATUS_END_OF_DATA);
    EXPECT_EQ(run.io.lines,
              (std::vector<std::string>{run.start(), "Synchro=6000", "Bloc long=1 synchro=4"}));
    Bytes wav = read_bytes(run.wav);
    ASSERT_EQ(wav.size(), 627223u);
    EXPECT_EQ(u32_at(wav, 4), 627215u);
    EXPECT_EQ(u32_at(wav, 40), 627179u);
    // Length byte 0x01: a long first bit, then seven short ones.
    std::size_t p = FIRST_BLOCK_OFFSET;
    EXPECT_TRUE(all_equal(wav, p, 30, 240) && all_equal(wav, p + 30, 14, 16));
    EXPECT_TRUE(all_equal(wav, p + 44, 15, 240) && wav.at(p + 59) == 16);
    p += 247 + 232; // length byte and data byte
    EXPECT_TRUE(all_equal(wav, p, 60, 224) && all_equal(wav, p + 60, 15, 32));
    EXPECT_TRUE(all_equal(wav, p + 300, SILENCE, 128));
    EXPECT_EQ(p + 300 + SILENCE, wav.size());
}

// Only the silence follows the zero level, as one byte; the phase setting
// swaps the two levels of the signal and leaves the silence alone.
TEST(K7ToWav, ZeroLevelSetsTheSilenceOnly) {
    struct Case {
        int zero_level;
        bool phase_inversion;
        std::uint8_t silence;
    };
    for (Case c :
         {Case{100, false, 100}, Case{300, false, 44}, Case{-1, true, 255}, Case{128, true, 128}}) {
        K7Run run;
        run.state.settings.zero_level = c.zero_level;
        run.state.settings.phase_inversion = c.phase_inversion;
        ASSERT_EQ(run.go({0x01, 0x00}), STATUS_END_OF_DATA);
        Bytes wav = read_bytes(run.wav);
        std::uint8_t sync_first = c.phase_inversion ? 32 : 224;
        std::uint8_t bit_first = c.phase_inversion ? 16 : 240;
        EXPECT_TRUE(all_equal(wav, HEADER, SILENCE, c.silence)) << c.zero_level;
        EXPECT_TRUE(all_equal(wav, HEADER + SILENCE, 60, sync_first)) << c.zero_level;
        EXPECT_TRUE(all_equal(wav, FIRST_BLOCK_OFFSET, 30, bit_first)) << c.zero_level;
        EXPECT_TRUE(all_equal(wav, wav.size() - SILENCE, SILENCE, c.silence)) << c.zero_level;
    }
}

// An image that ends inside a block: every byte that is there is written,
// the length fields stay 0 and no trailing silence follows.
TEST(K7ToWav, CutImageEndsPrematurelyWithoutPatch) {
    struct Case {
        Bytes k7;
        std::vector<std::string> block_lines;
        std::size_t block_samples; // complete blocks and the cut one's bytes
    };
    const Case cases[] = {
        {{0x01}, {}, 247},
        {{0x01, 0x00, 0x03, 0xFF}, {"Bloc long=1 synchro=4"}, 779 + 262 + 352},
    };
    for (const Case& c : cases) {
        K7Run run;
        EXPECT_EQ(run.go(c.k7), ERR_PREMATURE_END);
        std::vector<std::string> lines = {run.start(), "Synchro=6000"};
        lines.insert(lines.end(), c.block_lines.begin(), c.block_lines.end());
        EXPECT_EQ(run.io.lines, lines);
        expect_slots_empty(run.state);
        Bytes wav = read_bytes(run.wav);
        ASSERT_EQ(wav.size(), FIRST_BLOCK_OFFSET + c.block_samples);
        EXPECT_EQ(u32_at(wav, 4), 0u);
        EXPECT_EQ(u32_at(wav, 40), 0u);
        EXPECT_NE(wav.back(), 128) << "the last sample is signal, not silence";
    }
}

// The ".wav" search is exact and covers folder names; capitals pass.
TEST(K7ToWav, SameExtensionCheckAndOutputName) {
    struct Case {
        const char* input;
        int status;
        const char* output; // nullptr when refused
    };
    const Case cases[] = {
        {"tapes.wav/game.k7", ERR_SAME_EXTENSION, nullptr},
        {"game.wav.k7", ERR_SAME_EXTENSION, nullptr},
        {"Tapes.WAV/game.K7", STATUS_END_OF_DATA, "Tapes.WAV/game.wav"},
        {"GAME.WAV", STATUS_END_OF_DATA, "GAME.wav"},
        {"tape", STATUS_END_OF_DATA, "tape.wav"},
    };
    for (const Case& c : cases) {
        ScratchFolder dir;
        fs::path input = dir.path() / c.input;
        fs::create_directories(input.parent_path());
        write_bytes(input, {0x01, 0x00});
        BobinalixState state;
        state.settings.input_path = input.string();
        RecordingIo io;
        EXPECT_EQ(run_k7_to_wav(state, io), c.status) << c.input;
        expect_slots_empty(state);
        if (c.output == nullptr) {
            EXPECT_TRUE(io.events().empty()) << c.input;
            EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.path()),
                                    fs::recursive_directory_iterator()),
                      input.parent_path() == dir.path() ? 1 : 2)
                << "nothing created for " << c.input;
        } else {
            EXPECT_EQ(read_bytes(dir.path() / c.output).size(), 627223u) << c.input;
            EXPECT_EQ(read_bytes(input), (Bytes{0x01, 0x00})) << c.input;
        }
    }
}

TEST(K7ToWav, MissingOrFolderInputLogsOnlyTheStartLine) {
    K7Run run;
    EXPECT_EQ(run_k7_to_wav(run.state, run.io), ERR_INPUT_OPEN);
    EXPECT_EQ(run.io.events(), std::vector<std::string>{run.start()});
    expect_slots_empty(run.state);
    EXPECT_FALSE(fs::exists(run.wav));

    fs::create_directory(run.state.settings.input_path);
    RecordingIo io;
    EXPECT_EQ(run_k7_to_wav(run.state, io), ERR_INPUT_OPEN);
    expect_slots_empty(run.state);
    EXPECT_FALSE(fs::exists(run.wav));
}

TEST(K7ToWav, ExistingOutputIsAskedAboutAfterTheStartLine) {
    const Bytes old = {'o', 'l', 'd'};
    {
        K7Run run;
        write_bytes(run.wav, old);
        run.io.answers = {STATUS_CANCELLED};
        EXPECT_EQ(run.go({0x01, 0x00}), STATUS_CANCELLED);
        EXPECT_EQ(run.io.events(),
                  (std::vector<std::string>{run.start(), "? " + run.wav.string()}));
        EXPECT_EQ(run.io.question_kinds(), std::vector<Question>{Question::Overwrite});
        EXPECT_EQ(read_bytes(run.wav), old);
        // Both stay open for the dialog to close.
        EXPECT_TRUE(run.state.k7_file.is_open());
        EXPECT_TRUE(run.state.wav_file.is_open());
    }
    {
        K7Run run;
        write_bytes(run.wav, old);
        EXPECT_EQ(run.go({0x01, 0x00}), STATUS_END_OF_DATA);
        EXPECT_EQ(run.io.questions.size(), 1u);
        EXPECT_EQ(run.io.events().at(1), "? " + run.wav.string());
        expect_slots_empty(run.state);
        EXPECT_EQ(read_bytes(run.wav).size(), 627223u);
    }
}

TEST(K7ToWav, OutputThatCannotBeCreatedLeavesNothingOpen) {
    K7Run run;
    fs::create_directory(run.wav);
    EXPECT_EQ(run.go({0x01, 0x00}), ERR_OUTPUT_OPEN);
    EXPECT_EQ(run.io.events(), std::vector<std::string>{run.start()});
    expect_slots_empty(run.state);
    EXPECT_TRUE(fs::is_directory(run.wav));
}

// About 12.2 MB of 0xFF-heavy blocks would make a recording past 4 GiB. The
// run must refuse it from the count alone, before creating the output; a K7
// file far larger still (20 MB, sparse) is refused without being read in.
TEST(K7ToWav, ImagePastTheLengthFieldsIsRefusedBeforeTheOutput) {
    Bytes heavy;
    const std::size_t blocks = 12'200'000 / 256;
    heavy.reserve(blocks * 256);
    for (std::size_t b = 0; b < blocks; ++b) {
        heavy.push_back(0xFF);
        heavy.insert(heavy.end(), 255, 0xFF);
    }
    for (bool sparse : {false, true}) {
        K7Run run;
        write_bytes(run.state.settings.input_path, sparse ? Bytes{} : heavy);
        if (sparse) {
            fs::resize_file(run.state.settings.input_path, 20'000'000);
        }
        EXPECT_EQ(run_k7_to_wav(run.state, run.io), ERR_OUTPUT_TOO_LARGE) << sparse;
        EXPECT_EQ(run.io.events(), std::vector<std::string>{run.start()});
        expect_slots_empty(run.state);
        EXPECT_FALSE(fs::exists(run.wav));
    }
}

// A write that fails part way (the file size limit of the process) must be
// reported, never taken for success. Run in a child so the limit stays there.
TEST(K7ToWav, FailedWriteIsReportedAndKeepsTheOldRecording) {
    K7Run run;
    Bytes k7;
    for (int b = 0; b < 40; ++b) {
        k7.push_back(0);
        k7.insert(k7.end(), 256, 0xA5);
    }
    write_bytes(run.state.settings.input_path, k7);
    write_bytes(run.wav, {'o', 'l', 'd'});
    constexpr std::uint64_t LIMIT = 2'000'000; // past the first buffer, before the end
    EXPECT_TRUE(test_support::holds_under_file_size_limit(LIMIT, [&] {
        return run_k7_to_wav(run.state, run.io) == ERR_OUTPUT_WRITE &&
               !run.state.wav_file.is_open() && !run.state.k7_file.is_open();
    })) << "the run did not report ERR_OUTPUT_WRITE";
    EXPECT_EQ(read_bytes(run.wav), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(run.dir.path()), fs::directory_iterator()), 2);
}

// A disk that fills before the first buffer is written: the failure shows
// only when the run flushes its buffer at the end, and it outranks a
// premature end. No recording is left.
TEST(K7ToWav, FailedFinalFlushIsReportedEvenAfterAPrematureEnd) {
    for (const Bytes& k7 : {Bytes{}, Bytes{0x01}}) {
        K7Run run;
        write_bytes(run.state.settings.input_path, k7);
        EXPECT_TRUE(test_support::holds_under_file_size_limit(1000, [&] {
            return run_k7_to_wav(run.state, run.io) == ERR_OUTPUT_WRITE &&
                   !run.state.wav_file.is_open() && !run.state.k7_file.is_open();
        })) << k7.size();
        EXPECT_FALSE(fs::exists(run.wav));
        EXPECT_EQ(std::distance(fs::directory_iterator(run.dir.path()), fs::directory_iterator()),
                  1);
    }
}

TEST(ReadK7Image, FromMemoryAndFileAlikeAndTooLargeRefusedUnread) {
    const Bytes k7 = {3, 'H', 'E', 'C', 0, 9};
    MemorySource in_memory(k7.data(), k7.size());
    std::vector<std::uint8_t> image;
    EXPECT_EQ(read_k7_image(in_memory, image), STATUS_OK);
    EXPECT_EQ(image, k7);

    // A source too long for any recording is refused before a byte is read.
    struct Huge : ByteSource {
        std::int64_t size() override { return std::int64_t{1} << 40; }
        std::size_t read_at(std::int64_t, std::uint8_t*, std::size_t) override {
            ADD_FAILURE() << "read";
            return 0;
        }
    } huge;
    EXPECT_EQ(read_k7_image(huge, image), ERR_OUTPUT_TOO_LARGE);
    // One that cannot be measured, or that gives fewer bytes than it has.
    struct Short : ByteSource {
        std::int64_t length;
        explicit Short(std::int64_t n) : length(n) {}
        std::int64_t size() override { return length; }
        std::size_t read_at(std::int64_t, std::uint8_t*, std::size_t count) override {
            return count / 2;
        }
    };
    Short unmeasured(-1);
    Short shrunk(100);
    EXPECT_EQ(read_k7_image(unmeasured, image), ERR_INPUT_OPEN);
    EXPECT_EQ(read_k7_image(shrunk, image), ERR_INPUT_OPEN);
}
