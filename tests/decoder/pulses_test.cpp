#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bobinalix/pulse_list.h"
#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "decoder/pulse_scan.h"
#include "decoder/pulses.h"
#include "decoder_test_support.h"
#include "tests/support/wav_chunks.h"

using namespace bobinalix;
using namespace common;
using namespace decoder;
using namespace decoder_test;

namespace {

std::vector<std::int32_t> entries_of(const PulseList& list) {
    return pulse_durations(list);
}

struct Extraction {
    int status;
    std::vector<std::int32_t> pulses;
    std::vector<std::string> lines;
    bool recording_open;
};

// Extracts the pulses of a recording through its file, as the run does, and
// from memory, which must give the same status, pulses and lines.
Extraction extract(const ScratchFolder& dir, const Bytes& wav, ConversionSettings settings = {}) {
    const std::string path = dir.file("recording.wav");
    write_bytes(path, wav);
    BobinalixState state;
    state.settings = settings;
    state.pulse_cursor = 7;
    EXPECT_TRUE(state.wav_file.open(path, "rb"));
    RecordingIo io;
    int status =
        extract_pulses(state.wav_file, state.settings, state.pulses, state.pulse_cursor, io);
    EXPECT_EQ(state.pulse_cursor, 0);
    EXPECT_EQ(state.pulses.entries.capacity(), PULSE_LIST_START_CAPACITY);
    const Extraction through_file{status, entries_of(state.pulses), io.lines,
                                  state.wav_file.is_open()};

    MemorySource in_memory(wav.data(), wav.size());
    PulseList list;
    RecordingIo memory_io;
    EXPECT_EQ(extract_pulses_from(in_memory, settings, list, memory_io), status);
    EXPECT_EQ(entries_of(list), through_file.pulses);
    EXPECT_EQ(memory_io.lines, through_file.lines);
    return through_file;
}

// Scans samples from memory, optionally cut into chunks at the given sizes.
std::vector<std::int32_t> scan(const Bytes& samples, ConversionSettings settings, WavLayout format,
                               bool exact, std::size_t chunk) {
    PulseList list;
    EXPECT_EQ(start_pulse_list(list), STATUS_OK);
    PulseScan state = start_pulse_scan(settings, format);
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        std::size_t size = std::min(chunk, samples.size() - at);
        int status = exact ? scan_pulse_chunk_exact(state, samples.data() + at, size, list)
                           : scan_pulse_chunk(state, samples.data() + at, size, list);
        EXPECT_EQ(status, STATUS_OK);
    }
    return entries_of(list);
}

ConversionSettings with_noise(int noise, int zero_level = 128) {
    ConversionSettings settings;
    settings.noise_amplitude = noise;
    settings.zero_level = zero_level;
    return settings;
}

} // namespace

TEST(RecordingProbe, RefusesShortOrUntaggedFilesBeforeLogging) {
    ScratchFolder dir;
    Bytes fifty = make_wav({200, 50});
    ASSERT_EQ(fifty.size(), 50u);
    Bytes forty_nine(fifty.begin(), fifty.end() - 1);
    Bytes small_letters = fifty;
    std::copy_n("wave", 4, small_letters.begin() + 8);
    Bytes zero_rate = make_wav({200, 50}, 0);

    for (const Bytes& refused : {forty_nine, small_letters, zero_rate}) {
        Extraction result = extract(dir, refused);
        EXPECT_EQ(result.status, ERR_WAV_STRUCTURE);
        EXPECT_TRUE(result.lines.empty());
        EXPECT_TRUE(result.recording_open);
        EXPECT_TRUE(result.pulses.empty());
    }

    // Fifty bytes hold two samples; anything at offsets 0 to 7 is accepted.
    Bytes junk_start = fifty;
    std::fill_n(junk_start.begin(), 8, 0xEE);
    Extraction accepted = extract(dir, junk_start);
    EXPECT_EQ(accepted.status, STATUS_OK);
    EXPECT_FALSE(accepted.recording_open);
    EXPECT_EQ(accepted.pulses, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(accepted.lines,
              (std::vector<std::string>{"1 octet par échantillon - 44100 échantillons par seconde",
                                        "Analyse du fichier .wav, patientez...",
                                        "Nombre de créneaux détectés : 1"}));
}

TEST(RecordingProbe, RefusesFormatsThatCannotBeReadBeforeLogging) {
    // Chunks naming frames of 0 bytes, or IMA ADPCM: the format error, the
    // recording still open, no line.
    Bytes adpcm = wav_chunks::riff(wav_chunks::fmt(0x11, 1, 44100, 256, 4) +
                                   wav_chunks::chunk("data", Bytes(512, 0x11)));
    for (const Bytes& refused : {make_wav(run_of(200, 10), 44100, 0), adpcm}) {
        ScratchFolder dir;
        Extraction result = extract(dir, refused);
        EXPECT_EQ(result.status, ERR_WAV_FORMAT);
        EXPECT_TRUE(result.lines.empty());
        EXPECT_TRUE(result.recording_open);
        EXPECT_TRUE(result.pulses.empty());
    }
}

TEST(PulseExtraction, ChunksAroundTheDataAreNotSound) {
    // The same frames behind a plain header, and between chunks whose bytes
    // would cross the zero level if they were read as samples.
    namespace wav = wav_chunks;
    const Bytes samples = run_of(200, 10) + run_of(50, 10) + run_of(200, 3);
    Bytes noise;
    for (int i = 0; i < 41; ++i) {
        noise.push_back(i % 2 == 0 ? 0 : 255);
    }
    const Bytes wrapped = wav::riff(wav::chunk("JUNK", noise) + wav::fmt(wav::PCM, 1, 44100, 1, 8) +
                                    wav::list_info("Lavf59.27.100") + wav::chunk("data", samples) +
                                    wav::chunk("id3 ", noise));
    ScratchFolder dir;
    const Extraction plain = extract(dir, make_wav(samples));
    const Extraction in_chunks = extract(dir, wrapped);
    EXPECT_EQ(plain.pulses, (std::vector<std::int32_t>{11, -10}));
    EXPECT_EQ(in_chunks.pulses, plain.pulses);
    EXPECT_EQ(in_chunks.lines, plain.lines);
}

TEST(RecordingProbe, FormatLineNamesFrameSizeAndRate) {
    EXPECT_EQ(format_line({44100, 1}), "1 octet par échantillon - 44100 échantillons par seconde");
    EXPECT_EQ(format_line({22050, 2}), "2 octets par échantillon - 22050 échantillons par seconde");
    EXPECT_EQ(format_line({8000, 0}), "0 octet par échantillon - 8000 échantillons par seconde");
}

TEST(PulseExtraction, DurationsAreScaledToTheRecordingsRate) {
    // 10 frames high, 10 low, then high again: the first entry also counts
    // the frame of its crossing (11), the second is a 10-frame half-period.
    const Bytes samples = run_of(200, 10) + run_of(50, 10) + run_of(200, 3);
    struct Case {
        std::uint32_t rate;
        std::vector<std::int32_t> expected;
    };
    for (const Case& c : {Case{44100, {11, -10}}, Case{22050, {22, -20}}, Case{48000, {10, -9}}}) {
        ScratchFolder dir;
        Extraction result = extract(dir, make_wav(samples, c.rate));
        EXPECT_EQ(result.pulses, c.expected) << "rate " << c.rate;
    }
    // At the fixed offsets the rate is three bytes: 0x44, 0xAC, 0x00 is
    // 44,100 whatever byte 27 holds.
    ScratchFolder dir;
    Bytes wav = make_wav(samples, 44100, 1, false);
    wav[27] = 0x55;
    EXPECT_EQ(extract(dir, wav).pulses, (std::vector<std::int32_t>{11, -10}));
}

TEST(PulseExtraction, DurationsBeyond32BitsAreClampedNotWrapped) {
    EXPECT_EQ(pulse_duration(10, 48000), 9);
    EXPECT_EQ(pulse_duration(1, 88200), 1); // a half rounds up
    EXPECT_EQ(pulse_duration(3, 16777215), 0);
    EXPECT_EQ(pulse_duration(50000, 1), INT32_MAX); // 50,000 * 44,100 passes 2^31
    EXPECT_EQ(pulse_duration(INT64_MAX / 2, 3), INT32_MAX);
    EXPECT_EQ(pulse_duration(std::int64_t{1} << 40, 44100), INT32_MAX);

    ScratchFolder dir;
    Extraction result = extract(dir, make_wav(run_of(200, 60000) + run_of(50, 2), 1));
    EXPECT_EQ(result.pulses, (std::vector<std::int32_t>{INT32_MAX}));
}

TEST(PulseExtraction, WideFramesUseTheirLastByteTurnedUnsigned) {
    // High bytes 0x00, 0x80, 0x7F, 0xFF, 0x00 read as 128, 0, 255, 127, 128:
    // with no noise gate every change of side around 128 is a crossing. The
    // other bytes of each frame point the other way, to catch a wrong pick.
    const Bytes highs = {0x00, 0x80, 0x7F, 0xFF, 0x00};
    const std::vector<std::int32_t> expected = {2, -1, 1, -1};
    // Mono PCM of 16, 24 and 32 bits reads so by its chunks and at the fixed offsets.
    for (bool chunks : {true, false}) {
        for (std::uint8_t width : {2, 3, 4}) {
            Bytes frames;
            for (std::uint8_t high : highs) {
                for (int i = 1; i < width; ++i) {
                    frames.push_back(static_cast<std::uint8_t>(high ^ 0x80));
                }
                frames.push_back(high);
            }
            ScratchFolder dir;
            Extraction result = extract(dir, make_wav(frames, 44100, width, chunks), with_noise(0));
            EXPECT_EQ(result.pulses, expected) << "bytes per frame " << int(width);
            EXPECT_EQ(result.lines[0].substr(0, 9), std::to_string(width) + " octets ");
        }
    }
    // At the fixed offsets a frame size of 0 reads every byte as a frame,
    // like 1, with no 128 added.
    ScratchFolder dir;
    EXPECT_EQ(extract(dir, make_wav({200, 50, 200}, 44100, 0, false)).pulses,
              (std::vector<std::int32_t>{2, -1}));
}

TEST(PulseExtraction, NoiseGateAndSides) {
    struct Case {
        const char* what;
        Bytes samples;
        int noise;
        int zero_level;
        std::vector<std::int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"123 is just outside the band", {130, 123, 123}, 10, 128, {2}},
        {"124 is inside the band", {130, 124, 124, 124}, 10, 128, {}},
        {"125 ignored, 110 accepted", {130, 125, 110}, 10, 128, {3}},
        {"125 ignored, 131 no crossing", {130, 125, 131}, 10, 128, {}},
        {"odd band: 123 is 10 < 11", {130, 123, 122}, 11, 128, {3}},
        {"back up through the band", {50, 130, 133}, 10, 128, {1, -2}},
        {"Z counts as the upper side", {100, 128, 127}, 0, 128, {1, -1, 1}},
        {"negative noise accepts all", {127, 128}, -4, 128, {1, -1}},
        {"zero level below every sample", {0, 255, 0}, 0, 0, {}},
        {"zero level above every sample", {255, 0, 255}, 0, 300, {1}},
        {"wide band refuses everything", {0, 255, 0, 255}, 600, 128, {}},
    };
    for (const Case& c : cases) {
        ScratchFolder dir;
        Extraction result = extract(dir, make_wav(c.samples), with_noise(c.noise, c.zero_level));
        EXPECT_EQ(result.pulses, c.expected) << c.what;
    }
}

TEST(PulseExtraction, PhaseInversionNegatesEveryEntry) {
    const Bytes samples = run_of(200, 5) + run_of(50, 3) + run_of(200, 2);
    ScratchFolder dir;
    EXPECT_EQ(extract(dir, make_wav(samples)).pulses, (std::vector<std::int32_t>{6, -3}));
    ConversionSettings inverted;
    inverted.phase_inversion = true;
    EXPECT_EQ(extract(dir, make_wav(samples), inverted).pulses, (std::vector<std::int32_t>{-6, 3}));
}

TEST(PulseList, DurationsBeyondAByteKeepTheirValues) {
    // A byte holds -127 to 127; the durations each side of that range, and
    // one far beyond it, come back exactly, inverted too, and each entry is
    // read back in place. The first entry also counts its crossing's frame.
    const Bytes samples = run_of(200, 126) + run_of(50, 128) + run_of(200, 129) + run_of(50, 127) +
                          run_of(200, 5000) + run_of(50, 126) + run_of(200, 1);
    const std::vector<std::int32_t> expected = {127, -128, 129, -127, 5000, -126};
    ScratchFolder dir;
    EXPECT_EQ(extract(dir, make_wav(samples)).pulses, expected);
    ConversionSettings inverted;
    inverted.phase_inversion = true;
    std::vector<std::int32_t> negated;
    for (std::int32_t pulse : expected) {
        negated.push_back(-pulse);
    }
    EXPECT_EQ(extract(dir, make_wav(samples), inverted).pulses, negated);

    PulseList list;
    set_pulse_list(list, expected, 0, 0);
    EXPECT_EQ(list.long_pulses.size(), 3u);
    for (std::int32_t i = 0; i < list.count; ++i) {
        EXPECT_EQ(pulse_at(list, i), expected[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(PulseList, DoublesWhenTheCountReachesTheCapacity) {
    // Alternating samples with no gate give one entry per sample: +1, -1, ...
    // Storage set aside in advance must not change the capacity's steps.
    for (auto [count, reserved] : {std::pair{PULSE_LIST_START_CAPACITY - 1, false},
                                   std::pair{PULSE_LIST_START_CAPACITY, false},
                                   std::pair{PULSE_LIST_START_CAPACITY, true}}) {
        Bytes samples(count);
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = i % 2 == 0 ? 0 : 255;
        }
        PulseList list;
        PulseScan state = start_pulse_scan(with_noise(0), {44100, 1});
        ASSERT_EQ(start_pulse_list(list), STATUS_OK);
        if (reserved) {
            reserve_pulse_storage(list, 1 << 20);
            EXPECT_EQ(list.entries.capacity(), PULSE_LIST_START_CAPACITY);
        }
        const std::int8_t* before = list.entries.data();
        ASSERT_EQ(scan_pulse_chunk(state, samples.data(), samples.size(), list), STATUS_OK);
        if (reserved) {
            EXPECT_EQ(list.entries.data(), before) << "the entries moved inside the reservation";
        }
        ASSERT_EQ(static_cast<std::size_t>(list.count), count);
        EXPECT_EQ(list.entries.capacity(), count == PULSE_LIST_START_CAPACITY
                                               ? 2 * PULSE_LIST_START_CAPACITY
                                               : PULSE_LIST_START_CAPACITY);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(list.entries[i], i % 2 == 0 ? 1 : -1) << i;
        }
    }
    // A new analysis starts again from 65,536.
    PulseList list;
    set_pulse_list(list, {1, -2, 3, -4, 5}, 4 * PULSE_LIST_START_CAPACITY, 0);
    ASSERT_EQ(start_pulse_list(list), STATUS_OK);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.entries.capacity(), PULSE_LIST_START_CAPACITY);
}

TEST(PulseList, AppendStaysInsideItsStorage) {
    PulseList full;
    set_pulse_list(full, {}, 16, 0);
    full.count = INT32_MAX;
    EXPECT_EQ(append_pulse(full, 5), ERR_OUT_OF_MEMORY); // the count never passes INT32_MAX
    EXPECT_EQ(full.count, INT32_MAX);

    PulseList never_taken; // no storage at all: the first append takes it
    PulseScan state = start_pulse_scan(with_noise(0), {44100, 1});
    const Bytes samples = {200, 50, 200};
    ASSERT_EQ(scan_pulse_chunk(state, samples.data(), samples.size(), never_taken), STATUS_OK);
    EXPECT_EQ(entries_of(never_taken), (std::vector<std::int32_t>{2, -1}));
    EXPECT_EQ(never_taken.entries.capacity(), PULSE_LIST_START_CAPACITY);
}

// AddressSanitizer reserves terabytes of address space: no cap can be set.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DECODER_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DECODER_TEST_UNDER_ASAN 1
#endif

#if !defined(DECODER_TEST_UNDER_ASAN)
TEST(PulseList, GrowthWithoutMemoryEndsWithAnErrorNotACrash) {
    // In a child whose address space is capped a little above what it uses,
    // the doubling soon finds no memory.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const auto in_use = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit limit{in_use + (64u << 20), in_use + (64u << 20)};
        setrlimit(RLIMIT_AS, &limit);
        PulseList list;
        int status = start_pulse_list(list);
        while (status == STATUS_OK && list.count < (1 << 28)) {
            status = append_pulse(list, 1);
        }
        _exit(status == ERR_OUT_OF_MEMORY ? 0 : 1);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFEXITED(wait_status)) << "the child crashed";
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
}
#endif

TEST(PulseScanner, FastPathMatchesTheExactScanAcrossChunks) {
    // Tape-like runs with noise around the zero level, cut into chunks of
    // awkward sizes, must give exactly what the byte-by-byte rules give.
    std::mt19937 random(2024);
    Bytes samples;
    bool high = true;
    while (samples.size() < 200000) {
        high = !high;
        // Now and then a half-period too long for its byte.
        std::size_t run = random() % 25 == 0 ? 100 + random() % 500 : 1 + random() % 70;
        for (std::size_t i = 0; i < run; ++i) {
            int level = high ? 128 + static_cast<int>(random() % 120)
                             : 128 - static_cast<int>(random() % 120);
            if (random() % 5 == 0) {
                level = 118 + static_cast<int>(random() % 21); // around Z
            }
            samples.push_back(static_cast<std::uint8_t>(level));
        }
        if (random() % 3 == 0) {
            samples.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    struct Case {
        int zero_level;
        int noise;
    };
    for (Case c : {Case{128, 10}, Case{128, 0}, Case{128, 11}, Case{1, 0}, Case{255, 3},
                   Case{100, 40}, Case{0, 0}, Case{300, 5}, Case{-5, 2}, Case{128, 300}}) {
        ConversionSettings settings = with_noise(c.noise, c.zero_level);
        // Durations as frame counts, from the table of short ones, and from
        // the division (a rate so low that every duration is long).
        for (std::uint32_t rate : {44100u, 48000u, 7u}) {
            std::vector<std::int32_t> reference =
                scan(samples, settings, {rate, 1}, true, samples.size());
            for (std::size_t chunk : {samples.size(), std::size_t{1}, std::size_t{63},
                                      std::size_t{64}, std::size_t{65}, std::size_t{4099}}) {
                ASSERT_EQ(scan(samples, settings, {rate, 1}, false, chunk), reference)
                    << "Z " << c.zero_level << " noise " << c.noise << " rate " << rate << " chunk "
                    << chunk;
            }
            if (c.zero_level == 128 && c.noise == 10) {
                ASSERT_GT(reference.size(), 5000u);
            }
        }
    }
}

TEST(PulseExtraction, ReadsRecordingsLongerThanOneChunk) {
    Bytes samples;
    for (std::size_t i = 0; samples.size() < 3 * PULSE_READ_CHUNK + 100; ++i) {
        append_run(samples, i % 2 == 0 ? 230 : 20, 15 + i % 31);
    }
    ScratchFolder dir;
    Extraction result = extract(dir, make_wav(samples, 22050));
    ASSERT_EQ(result.status, STATUS_OK);
    EXPECT_EQ(result.pulses, scan(samples, {}, {22050, 1}, true, samples.size()));
    EXPECT_GT(result.pulses.size(), 20000u);
}
