// Period measurement and timing analysis of magnetrix.

#include "console/analysis.h"
#include "console/decoding.h"
#include "console_test_support.h"

#include <random>

#include "tests/support/wav_chunks.h"

using namespace common;
using namespace console;

namespace {

// The periods of a recording's frames, measured one call after another by the
// plain rule: previous sample 128 at each call, count frames, stop on a like
// edge, cap at 1023, 0 when a frame cannot be read.
std::vector<int> reference_periods(const Bytes& frames, int bytes_per_frame, int sens) {
    std::size_t frame = bytes_per_frame < 2 ? 1 : static_cast<std::size_t>(bytes_per_frame);
    std::size_t at = 0;
    std::vector<int> periods;
    for (;;) {
        int previous = 128;
        int result = 0;
        for (int count = 1; at + frame <= frames.size(); ++count) {
            int sample = frames[at + frame - 1];
            if (bytes_per_frame >= 2) {
                sample = (sample + 128) % 256;
            }
            at += frame;
            if (count > 1022) {
                result = 1023;
                break;
            }
            bool edge =
                sens > 0 ? previous < 128 && sample >= 128 : previous > 128 && sample <= 128;
            if (edge) {
                result = count;
                break;
            }
            previous = sample;
        }
        if (result == 0) {
            return periods;
        }
        periods.push_back(result);
    }
}

// Opens `name` with the given frame size and polarity, without analysis: its
// frames are read at the fixed offsets.
void open_for_measuring(MagnetrixState& state, const std::string& name, int bytes_per_frame,
                        int sens) {
    state.recording_name = name;
    ASSERT_TRUE(open_recording(state));
    state.bytes_per_frame = bytes_per_frame;
    state.recording.frames.layout =
        fixed_offset_layout(44100, bytes_per_frame, static_cast<std::int64_t>(fs::file_size(name)));
    state.sens = sens;
    rewind_to_samples(state);
}

std::vector<int> measured_periods(MagnetrixState& state) {
    std::vector<int> periods;
    for (int period = measure_period(state.recording, state.sens); period != 0;
         period = measure_period(state.recording, state.sens)) {
        periods.push_back(period);
    }
    return periods;
}

// Runs of levels that sit on, beside and far from 128, some of them long
// enough to hit the 1023 cap exactly or just short of it.
Bytes random_runs(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const int levels[] = {0, 50, 127, 128, 129, 200, 255};
    const int long_runs[] = {1020, 1021, 1022, 1023, 1024, 2045, 2046, 2047, 3000};
    Bytes samples;
    while (samples.size() < size) {
        int level = random() % 4 == 0 ? static_cast<int>(random() % 256) : levels[random() % 7];
        std::size_t run = random() % 10 == 0 ? static_cast<std::size_t>(long_runs[random() % 9])
                                             : 1 + random() % 40;
        samples.insert(samples.end(), run, static_cast<std::uint8_t>(level));
    }
    samples.resize(size);
    return samples;
}

struct MeasureCase {
    int bytes_per_frame;
    std::size_t frames; // long one-byte cases cross the reading chunks
};

class MeasurePeriod : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(MeasurePeriod, MatchesThePlainRuleOnBothEdges) {
    CurrentScratchFolder folder;
    const MeasureCase c = GetParam();
    std::size_t frame = c.bytes_per_frame < 2 ? 1 : static_cast<std::size_t>(c.bytes_per_frame);
    // The sample is the last byte of each frame; the others must not matter,
    // and an incomplete last frame ends the data.
    Bytes samples = random_runs(c.frames, 7U + static_cast<unsigned>(c.bytes_per_frame));
    std::mt19937 noise(3);
    Bytes frames;
    for (std::uint8_t sample : samples) {
        for (std::size_t i = 1; i < frame; ++i) {
            frames.push_back(static_cast<std::uint8_t>(noise()));
        }
        frames.push_back(frame > 1 ? static_cast<std::uint8_t>(sample + 128) : sample);
    }
    if (frame > 1) {
        frames.push_back(0); // half a frame
    }
    write_bytes("m.wav", wav_file(frames, 44100, static_cast<unsigned>(frame)));
    for (int sens : {1, -1}) {
        SCOPED_TRACE(sens);
        MagnetrixState state;
        open_for_measuring(state, "m.wav", c.bytes_per_frame, sens);
        std::vector<int> expected = reference_periods(frames, c.bytes_per_frame, sens);
        EXPECT_EQ(measured_periods(state), expected);
        EXPECT_EQ(measure_period(state.recording, state.sens), 0); // stays at the end
        // A second pass over the same recording gives the same periods.
        rewind_to_samples(state);
        EXPECT_EQ(measured_periods(state), expected);
        // And so does the recording read from memory.
        const Bytes recording = read_bytes("m.wav");
        MemorySource in_memory(recording.data(), recording.size());
        open_recording_from(state, in_memory);
        state.recording.frames.layout = fixed_offset_layout(
            44100, c.bytes_per_frame, static_cast<std::int64_t>(recording.size()));
        rewind_to_samples(state);
        EXPECT_EQ(measured_periods(state), expected);
        close_recording(state);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, MeasurePeriod,
                         ::testing::Values(MeasureCase{1, 700000}, MeasureCase{0, 5000},
                                           MeasureCase{2, 60000}, MeasureCase{3, 30000}),
                         [](const ::testing::TestParamInfo<MeasureCase>& param) {
                             return "BytesPerFrame" + std::to_string(param.param.bytes_per_frame);
                         });

TEST(MeasurePeriod, SilenceGivesCappedPeriodsAndDropsTheRest) {
    CurrentScratchFolder folder;
    write_bytes("s.wav", wav_file(Bytes(3 * 1023 + 500, 128)));
    MagnetrixState state;
    open_for_measuring(state, "s.wav", 1, 1);
    EXPECT_EQ(measured_periods(state), repeated(1023, 3));
}

// The three lines of an analysis, as printed.
std::string analysis_lines(int bytes_per_frame, int samples_per_second, int bauds) {
    return "\nNombre d'octets par echantillon   : " + std::to_string(bytes_per_frame) +
           "\nNombre d'echantillons par seconde : " + std::to_string(samples_per_second) +
           "\nVitesse d'enregistrement estimee  : " + std::to_string(bauds) + " bauds";
}

struct Analysis {
    bool opened;
    std::string printed;
    MagnetrixState state;
};

Analysis analyse(const std::string& name, int base0 = 0, int base1 = 0) {
    CapturedFile out;
    Analysis result{false, "", {}};
    result.state.out = out.get();
    result.state.recording_name = name;
    result.state.base0 = base0;
    result.state.base1 = base1;
    const AnalysisOutcome outcome = analyse_recording(result.state);
    result.opened = outcome != AnalysisOutcome::NotOpened;
    close_recording(result.state);
    result.state.out = stdout;
    result.printed = out.text();

    // The same recording analysed from memory prints and finds the same.
    if (result.opened) {
        const Bytes recording = read_bytes(name);
        MemorySource in_memory(recording.data(), recording.size());
        CapturedFile memory_out;
        MagnetrixState state;
        state.out = memory_out.get();
        state.base0 = base0;
        state.base1 = base1;
        EXPECT_EQ(analyse_recording_from(state, in_memory), outcome);
        close_recording(state);
        EXPECT_EQ(memory_out.text(), result.printed);
        EXPECT_EQ(state.base0, result.state.base0);
        EXPECT_EQ(state.base1, result.state.base1);
        EXPECT_EQ(state.sens, result.state.sens);
    }
    return result;
}

TEST(AnalyseRecording, TapePeriodsOf44And29Give748Bauds) {
    CurrentScratchFolder folder;
    write_bytes("t.wav", wav_file(signal_of_periods(joined(repeated(29, 300), repeated(44, 200)))));
    Analysis a = analyse("t.wav");
    ASSERT_TRUE(a.opened);
    EXPECT_EQ(a.printed, analysis_lines(1, 44100, 748));
    EXPECT_EQ(a.state.base0, 44);
    EXPECT_EQ(a.state.base1, 29);
    EXPECT_EQ(a.state.sens, 1); // 44 - 29 = 15 is not below 29 / 2
}

TEST(AnalyseRecording, PolarityTurnsWhenTheTwoPeriodsLieTooClose) {
    CurrentScratchFolder folder;
    struct Case {
        int long_period;
        int sens;
    };
    for (Case c : {Case{43, 1}, Case{42, -1}}) {
        SCOPED_TRACE(c.long_period);
        write_bytes("p.wav", wav_file(signal_of_periods(
                                 joined(repeated(29, 300), repeated(c.long_period, 200)))));
        EXPECT_EQ(analyse("p.wav").state.sens, c.sens);
    }
}

TEST(FindDominantPeriods, TiesAndNeighbours) {
    CurrentScratchFolder folder;
    struct Case {
        const char* name;
        std::vector<int> periods;
        int base0;
        int base1;
    };
    const Case cases[] = {
        // Equal counts: the shorter is taken first, the other second, then swapped.
        {"tie", joined(repeated(44, 50), repeated(29, 50)), 44, 29},
        // 26 to 32 are neighbours of 29 and never base1, however frequent.
        {"neighbours",
         joined(joined(repeated(29, 100), repeated(26, 90)),
                joined(repeated(32, 90), repeated(40, 10))),
         40, 29},
        {"33 is far enough", joined(repeated(29, 100), joined(repeated(32, 90), repeated(33, 5))),
         33, 29},
        {"25 is far enough", joined(repeated(29, 100), joined(repeated(26, 90), repeated(25, 5))),
         29, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes("d.wav", wav_file(signal_of_periods(c.periods)));
        MagnetrixState state;
        open_for_measuring(state, "d.wav", 1, 1);
        find_dominant_periods(state);
        EXPECT_EQ(state.base0, c.base0);
        EXPECT_EQ(state.base1, c.base1);
    }
}

TEST(AnalyseRecording, SilenceGives1023AndKeepsTheShortPeriod) {
    CurrentScratchFolder folder;
    write_bytes("s.wav", wav_file(Bytes(5000, 128)));
    Analysis kept = analyse("s.wav", 44, 29);
    EXPECT_EQ(kept.state.base0, 1023);
    EXPECT_EQ(kept.state.base1, 29);
    // With no short period known yet the estimate cannot divide: it shows 0.
    Analysis first = analyse("s.wav");
    EXPECT_EQ(first.state.base0, 1023);
    EXPECT_EQ(first.state.base1, 0);
    EXPECT_EQ(first.printed, analysis_lines(1, 44100, 0));
}

TEST(AnalyseRecording, NoPeriodAtAllKeepsBothValues) {
    CurrentScratchFolder folder;
    write_bytes("short.wav", wav_file(Bytes(100, 50))); // fewer than 1023 frames, no edge
    write_bytes("tiny.wav", Bytes(20, 0));              // ends before the samples
    for (const char* name : {"short.wav", "tiny.wav"}) {
        SCOPED_TRACE(name);
        Analysis a = analyse(name, 44, 29);
        EXPECT_EQ(a.state.base0, 44);
        EXPECT_EQ(a.state.base1, 29);
    }
}

TEST(AnalyseRecording, EstimateIsFormedInSixtyFourBits) {
    // 16,777,215 * 217 does not fit in 32 bits.
    EXPECT_EQ(estimate_bauds(16777215, 29), 284670);
    EXPECT_EQ(estimate_bauds(44100, 29), 748);
    EXPECT_EQ(estimate_bauds(44100, 0), 0);
}

TEST(AnalyseRecording, FileWithoutWaveIsReadWithTheDefaults) {
    CurrentScratchFolder folder;
    Bytes samples = signal_of_periods(joined(repeated(29, 300), repeated(44, 200)));
    // The header would say 2 bytes per frame at 22,050 Hz, but it is not WAVE.
    write_bytes("x.wav", wav_file(samples, 22050, 2, "WAVX"));
    Analysis a = analyse("x.wav");
    EXPECT_EQ(a.printed, analysis_lines(1, 44100, 748));
    EXPECT_EQ(a.state.base0, 44);
    EXPECT_EQ(a.state.base1, 29);
}

// Chunks before the format and around the data, as tools write them, are
// neither frames nor a reason to read the header at the fixed offsets; a
// format that cannot be read is refused before anything is printed.
TEST(AnalyseRecording, ChunksAroundTheDataAreNotSound) {
    namespace wav = wav_chunks;
    CurrentScratchFolder folder;
    const Bytes samples = signal_of_periods(joined(repeated(29, 300), repeated(44, 200)));
    Bytes noise;
    for (int i = 0; i < 3001; ++i) {
        noise.push_back(i % 40 < 20 ? 0 : 255);
    }
    Bytes wrapped = wav::riff(wav::chunk("JUNK", Bytes(28, 0)));
    for (const Bytes& part : {wav::fmt(wav::PCM, 1, 22050, 1, 8), wav::list_info("Lavf59.27.100"),
                              wav::chunk("data", samples), wav::chunk("id3 ", noise)}) {
        wrapped.insert(wrapped.end(), part.begin(), part.end());
    }
    write_bytes("c.wav", wrapped);
    Analysis a = analyse("c.wav");
    EXPECT_EQ(a.printed, analysis_lines(1, 22050, 374));
    EXPECT_EQ(a.state.base0, 44);
    EXPECT_EQ(a.state.base1, 29);

    Bytes adpcm = wav::riff(wav::fmt(0x11, 1, 44100, 256, 4));
    const Bytes data = wav::chunk("data", Bytes(512, 0x11));
    adpcm.insert(adpcm.end(), data.begin(), data.end());
    write_bytes("adpcm.wav", adpcm);
    CapturedFile out;
    MagnetrixState state;
    state.out = out.get();
    state.recording_name = "adpcm.wav";
    EXPECT_EQ(analyse_recording(state), AnalysisOutcome::Unsupported);
    close_recording(state);
    EXPECT_EQ(out.text(), "");
}

TEST(AnalyseRecording, MissingFilePrintsAndChangesNothing) {
    CurrentScratchFolder folder;
    Analysis a = analyse("absent.wav", 44, 29);
    EXPECT_FALSE(a.opened);
    EXPECT_EQ(a.printed, "");
    EXPECT_EQ(a.state.base0, 44);
    EXPECT_EQ(a.state.base1, 29);
    fs::create_directory("folder.wav");
    EXPECT_FALSE(analyse("folder.wav").opened);
}

TEST(AnalyseRecording, TwoByteFramesTakeTheirLastChannel) {
    CurrentScratchFolder folder;
    const Bytes bytes = {0xA4, 0x00, 0xFF, 0x5A, 0x81, 0x3C, 0xE7, 0x12, 0x99, 0x66};
    Bytes samples = signal_of_periods(periods_of_bytes(bytes));
    struct Case {
        const char* name;
        unsigned channels;
    };
    // 16-bit mono: the high byte, 128 away. 8-bit stereo: the right channel as
    // it is, the left one in opposite phase beside it.
    for (Case c : {Case{"16-bit mono", 1}, Case{"8-bit stereo", 2}}) {
        SCOPED_TRACE(c.name);
        Bytes frames;
        std::uint8_t noise = 0;
        for (std::uint8_t sample : samples) {
            noise = static_cast<std::uint8_t>(noise * 37 + 11);
            frames.push_back(c.channels == 2 ? static_cast<std::uint8_t>(255 - sample) : noise);
            frames.push_back(c.channels == 2 ? sample : static_cast<std::uint8_t>(sample + 128));
        }
        write_bytes("w.wav", wav_file(frames, 22050, 2, "WAVE", c.channels));
        CapturedFile out;
        MagnetrixState state;
        state.out = out.get();
        state.recording_name = "w.wav";
        ASSERT_EQ(analyse_recording(state), AnalysisOutcome::Done);
        decode_bytes(state);
        close_recording(state);
        EXPECT_EQ(out.text(), analysis_lines(2, 22050, 374) +
                                  "\nsens=1 base0=44 base1=29 min=15 seuil=37 max=59\n");
        EXPECT_EQ(state.decoded_bytes, bytes);
    }
}

} // namespace
