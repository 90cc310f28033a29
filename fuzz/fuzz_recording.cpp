// Any bytes as a recording for bobinalix's decoder. The first four bytes are
// the settings: bytes 0 and 1 the zero level, byte 2 the noise amplitude,
// byte 3 phase inversion (bit 0), a noise scale (bit 1) and the size of the
// chunks the scanner is fed (bits 2 to 7); the rest is the file. Each input is
// checked four ways:
// - the WAV layout (chunk walk, format, frames, levels) is the one a plain
//   reading of the rules gives, whether the walk reads memory or a file, and
//   the walk asks for no byte outside the file;
// - the chunk scanner, fed in chunks of any size, gives exactly the pulses of
//   a plain byte-by-byte reading of the rules;
// - the histogram and the block decoder run over those pulses;
// - the whole WAV-to-K7 run, on a file, ends with the status the rules give,
//   finds the pulses of the plain reading's levels, and what it leaves on
//   disk is what it logged: whole K7 blocks, one line each.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/run_io.h"
#include "common/state.h"
#include "common/status.h"
#include "decoder/block_decoder.h"
#include "decoder/pulses.h"
#include "decoder/recording_probe.h"
#include "decoder/threshold.h"
#include "decoder/wav_to_k7.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/wav_reference.h"

namespace {

constexpr std::size_t SETTINGS_BYTES = 4;

struct YesIo : RunIo {
    std::vector<std::string> lines;
    void log_line(const std::string& text) override { lines.push_back(text); }
    int ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

ConversionSettings settings_from(const std::uint8_t* data) {
    ConversionSettings settings;
    // The dialog reads three characters per field: -99 to 999.
    settings.zero_level = (data[0] | data[1] << 8) % 1099 - 99;
    settings.noise_amplitude = static_cast<std::int8_t>(data[2]) * ((data[3] & 2) != 0 ? 8 : 1);
    settings.phase_inversion = (data[3] & 1) != 0;
    return settings;
}

// The pulses of the sample bytes by the rules, one byte at a time.
std::vector<std::int32_t> reference_pulses(const ConversionSettings& settings,
                                           const RecordingFormat& format,
                                           const std::uint8_t* samples, std::size_t size) {
    std::vector<std::int32_t> pulses;
    const std::int64_t z = settings.zero_level;
    std::int64_t prev = z;
    std::int64_t a = 0;
    std::int64_t n = 0;
    int k = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (++k < format.bytes_per_frame) {
            continue;
        }
        ++n;
        k = 0;
        std::int64_t s = samples[i];
        if (format.bytes_per_frame > 1) {
            s = (s + 128) % 256;
        }
        if ((s >= z) == (prev >= z)) {
            prev = s;
            continue;
        }
        const std::int64_t distance = s > z ? s - z : z - s;
        if (2 * distance < settings.noise_amplitude) {
            continue;
        }
        std::int64_t duration = ((n - a) * 44100 + format.sample_rate / 2) / format.sample_rate;
        if (duration > INT32_MAX) {
            duration = INT32_MAX; // the decoder's documented cap
        }
        pulses.push_back(static_cast<std::int32_t>(prev < z ? -duration : duration));
        a = n;
        prev = s;
    }
    return pulses;
}

// Entries that stand for the pulses of an earlier part of the recording.
const std::vector<std::int32_t>& prefill_pattern() {
    static const std::vector<std::int32_t> pattern = [] {
        std::vector<std::int32_t> entries(PULSE_LIST_START_CAPACITY);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i] = static_cast<std::int32_t>(i % 2 == 0 ? 15 + i % 31 : -(14 + i % 7));
        }
        return entries;
    }();
    return pattern;
}

// What the rules make of the file: the status of the header checks, and
// the levels of its frames.
struct ReferenceRecording {
    int status = STATUS_OK;
    std::uint32_t rate = 0;
    std::vector<std::uint8_t> levels;
};

ReferenceRecording reference_recording(const std::uint8_t* file, std::size_t size) {
    ReferenceRecording r;
    if (size < 50 || std::memcmp(file + 8, "WAVE", 4) != 0) {
        r.status = ERR_WAV_STRUCTURE;
        return r;
    }
    const fuzz::ReferenceChunks chunks = fuzz::reference_chunks(file, size);
    if (chunks.kind == fuzz::ReferenceChunks::Refused) {
        r.status = ERR_WAV_FORMAT;
        return r;
    }
    if (chunks.kind == fuzz::ReferenceChunks::Readable) {
        r.rate = chunks.rate;
        r.levels = fuzz::reference_levels(file, chunks.start, chunks.end, chunks.block_align,
                                          chunks.coding);
    } else {
        r.rate = file[24] | file[25] << 8 | file[26] << 16;
        const int b = file[32];
        r.levels =
            fuzz::reference_levels(file, 48, size, b > 1 ? b : 1,
                                   b > 1 ? SampleCoding::SignedHigh : SampleCoding::Unsigned8);
    }
    if (r.rate == 0) {
        r.status = ERR_WAV_STRUCTURE;
    }
    return r;
}

// Every read the walk asks for must lie inside the file; the reads are counted.
class CheckedBytes : public WavBytes {
  public:
    CheckedBytes(const std::uint8_t* data, std::size_t size) : memory_(data, size), size_(size) {}
    std::size_t read_at(std::int64_t offset, std::uint8_t* out, std::size_t size) override {
        if (offset < 0 || static_cast<std::uint64_t>(offset) + size > size_) {
            fuzz::fail("the chunk walk read outside the file");
        }
        ++reads;
        return memory_.read_at(offset, out, size);
    }
    std::size_t reads = 0;

  private:
    MemoryWavBytes memory_;
    std::size_t size_;
};

void check_layout(const std::uint8_t* file, std::size_t size) {
    const fuzz::ReferenceChunks expected = fuzz::reference_chunks(file, size);
    CheckedBytes checked(file, size);
    WavLayout layout;
    const WavReading reading = read_wav_layout(checked, static_cast<std::int64_t>(size), layout);
    // Each chunk header is read once, and at most the format and ds64 besides.
    if (checked.reads > size / 8 + 4) {
        fuzz::fail("the chunk walk read more often than the file has chunks");
    }
    const WavReading expected_reading =
        expected.kind == fuzz::ReferenceChunks::Readable  ? WavReading::Chunks
        : expected.kind == fuzz::ReferenceChunks::Refused ? WavReading::Unsupported
                                                          : WavReading::FixedOffsets;
    if (reading != expected_reading) {
        fuzz::fail("the chunk walk found another reading than the rules");
    }
    if (reading == WavReading::Chunks &&
        (layout.sample_rate != expected.rate ||
         static_cast<std::uint64_t>(layout.bytes_per_frame) != expected.block_align ||
         layout.coding != expected.coding ||
         static_cast<std::uint64_t>(layout.start) != expected.start ||
         static_cast<std::uint64_t>(layout.end) != expected.end)) {
        fuzz::fail("the layout differs from the rules");
    }
    // The same walk through a file.
    std::FILE* memory = fmemopen(const_cast<std::uint8_t*>(file), size, "rb");
    if (memory != nullptr) {
        FileWavBytes through_file(memory);
        WavLayout file_layout;
        const WavReading file_reading =
            read_wav_layout(through_file, static_cast<std::int64_t>(size), file_layout);
        std::fclose(memory);
        if (file_reading != reading ||
            (reading == WavReading::Chunks &&
             (file_layout.start != layout.start || file_layout.end != layout.end))) {
            fuzz::fail("the walk through a file differs from the walk in memory");
        }
    }
    if (reading == WavReading::Chunks) {
        // The levels in bulk, frame by frame and by the rules.
        const std::vector<std::uint8_t> plain = fuzz::reference_levels(
            file, expected.start, expected.end, expected.block_align, expected.coding);
        const auto from = static_cast<std::size_t>(layout.start);
        const std::size_t bytes =
            layout.end > layout.start ? static_cast<std::size_t>(layout.end - layout.start) : 0;
        std::vector<std::uint8_t> levels(bytes / frame_size(layout) + 1);
        const std::size_t count = frame_levels(layout, file + from, bytes, levels.data());
        levels.resize(count);
        if (levels != plain) {
            fuzz::fail("frame levels differ from the rules");
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (frame_level(layout, file + from + i * frame_size(layout)) != levels[i]) {
                fuzz::fail("a frame's level differs from the bulk conversion");
            }
        }
    }
}

void check_scanner(const ConversionSettings& settings, const RecordingFormat& format,
                   const std::uint8_t* samples, std::size_t size, std::size_t chunk) {
    std::vector<std::int32_t> expected = reference_pulses(settings, format, samples, size);
    PulseList fast;
    PulseList exact;
    if (start_pulse_list(fast) != STATUS_OK || start_pulse_list(exact) != STATUS_OK) {
        fuzz::fail("pulse list not taken");
    }
    // The fast list starts nearly full, so that it grows in the middle of
    // this input's pulses, as it does after 65,536 pulses of a real tape.
    const std::int32_t prefill = static_cast<std::int32_t>(PULSE_LIST_START_CAPACITY) - 1 -
                                 static_cast<std::int32_t>(size % 61);
    const std::vector<std::int32_t>& pattern = prefill_pattern();
    std::memcpy(fast.entries.data(), pattern.data(),
                static_cast<std::size_t>(prefill) * sizeof(std::int32_t));
    fast.count = prefill;
    PulseScan fast_scan = start_pulse_scan(settings, format);
    PulseScan exact_scan = fast_scan;
    for (std::size_t pos = 0; pos < size; pos += chunk) {
        std::size_t part = size - pos < chunk ? size - pos : chunk;
        if (scan_pulse_chunk(fast_scan, samples + pos, part, fast) != STATUS_OK) {
            fuzz::fail("chunk scanner failed");
        }
    }
    if (scan_pulse_chunk_exact(exact_scan, samples, size, exact) != STATUS_OK) {
        fuzz::fail("exact scanner failed");
    }
    for (const PulseList* list : {&fast, &exact}) {
        const std::int32_t first = list == &fast ? prefill : 0;
        if (static_cast<std::size_t>(list->count - first) != expected.size() ||
            !std::equal(expected.begin(), expected.end(), list->entries.data() + first)) {
            fuzz::fail("scanner pulses differ from the rules");
        }
        if (list->entries.capacity() <= static_cast<std::size_t>(list->count)) {
            fuzz::fail("pulse list has no room for the next entry");
        }
    }
    // memcmp rather than a loop: the fuzzer instruments every comparison of a loop.
    if (std::memcmp(fast.entries.data(), pattern.data(),
                    static_cast<std::size_t>(prefill) * sizeof(std::int32_t)) != 0) {
        fuzz::fail("growing the pulse list changed the entries before");
    }
}

// Threshold and block decoding straight from the pulses, into a scratch K7 file.
void check_decoding(const ConversionSettings& settings, const RecordingFormat& format,
                    const std::uint8_t* samples, std::size_t size, const std::string& k7_path) {
    BobinalixState state;
    state.settings = settings;
    if (start_pulse_list(state.pulses) != STATUS_OK) {
        fuzz::fail("pulse list not taken");
    }
    PulseScan scan = start_pulse_scan(settings, format);
    scan_pulse_chunk(scan, samples, size, state.pulses);
    if (settings.phase_inversion) {
        for (std::int32_t i = 0; i < state.pulses.count; ++i) {
            state.pulses.entries[static_cast<std::size_t>(i)] =
                -state.pulses.entries[static_cast<std::size_t>(i)];
        }
    }
    YesIo io;
    compute_threshold(state, io);
    if (io.lines.size() != 18) {
        fuzz::fail("histogram is not 18 lines");
    }
    if (!state.k7_file.open(k7_path, "w+b")) {
        fuzz::fail("scratch K7 file not created");
    }
    state.pulse_cursor = 0;
    int status = STATUS_OK;
    while (status == STATUS_OK) {
        status = decode_block(state, io);
        if (state.pulse_cursor > state.pulses.count) {
            fuzz::fail("pulse cursor passed the list");
        }
    }
    if (status != STATUS_END_OF_DATA && status != ERR_PREMATURE_END) {
        fuzz::fail("block decoder ended with an unexpected status");
    }
    state.k7_file.close();
}

// A K7 file is whole blocks; returns how many, or -1 when one is cut.
long count_blocks(const std::vector<std::uint8_t>& k7) {
    long blocks = 0;
    for (std::size_t pos = 0; pos < k7.size(); ++blocks) {
        std::size_t length = k7[pos] == 0 ? 256 : k7[pos];
        if (k7.size() - pos < length + 1) {
            return -1;
        }
        pos += length + 1;
    }
    return blocks;
}

void check_run(const ConversionSettings& settings, const std::uint8_t* file, std::size_t size) {
    const std::string wav_path = fuzz::scratch_folder() + "/rec.wav";
    const std::string k7_path = fuzz::scratch_folder() + "/rec.k7";
    fuzz::write_bytes(wav_path, file, size);
    std::remove(k7_path.c_str());

    BobinalixState state;
    state.settings = settings;
    state.settings.input_path = wav_path;
    YesIo io;
    const int status = run_wav_to_k7(state, io);
    state.wav_file.close();
    state.k7_file.close();

    long block_lines = 0;
    for (const std::string& line : io.lines) {
        block_lines += line.rfind("Bloc : long=", 0) == 0 ? 1 : 0;
    }
    std::vector<std::uint8_t> k7 = fuzz::read_bytes(k7_path);
    const ReferenceRecording expected = reference_recording(file, size);
    if ((status == ERR_WAV_STRUCTURE || status == ERR_WAV_FORMAT || expected.status != STATUS_OK) &&
        status != expected.status) {
        fuzz::fail("the header checks differ from the rules");
    }
    if (expected.status == STATUS_OK) {
        // The pulses of the plain reading's levels, one byte per frame.
        std::vector<std::int32_t> pulses =
            reference_pulses(settings, RecordingFormat{expected.rate, 1}, expected.levels.data(),
                             expected.levels.size());
        if (settings.phase_inversion) {
            for (std::int32_t& pulse : pulses) {
                pulse = -pulse;
            }
        }
        if (static_cast<std::size_t>(state.pulses.count) != pulses.size() ||
            !std::equal(pulses.begin(), pulses.end(), state.pulses.entries.data())) {
            fuzz::fail("the run's pulses differ from the rules");
        }
    }
    switch (status) {
    case ERR_WAV_STRUCTURE:
    case ERR_WAV_FORMAT:
        break;
    case STATUS_END_OF_DATA:
    case ERR_PREMATURE_END:
        if (count_blocks(k7) != block_lines) {
            fuzz::fail("the K7 file does not hold the blocks the log shows");
        }
        break;
    case ERR_NO_VALID_BLOCK:
        if (!k7.empty() || block_lines != 0) {
            fuzz::fail("no valid block, yet something was written");
        }
        break;
    default:
        fuzz::fail("the run ended with an unexpected status");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < SETTINGS_BYTES) {
        return 0;
    }
    const ConversionSettings settings = settings_from(data);
    const std::size_t chunk = 1 + (data[3] >> 2) * 127u;
    const std::uint8_t* file = data + SETTINGS_BYTES;
    const std::size_t file_size = size - SETTINGS_BYTES;

    if (file_size >= 50) {
        std::FILE* memory = fmemopen(const_cast<std::uint8_t*>(file), file_size, "rb");
        RecordingFormat format;
        if (memory != nullptr && probe_recording(memory, format) == STATUS_OK) {
            check_scanner(settings, format, file + 48, file_size - 48, chunk);
            check_decoding(settings, format, file + 48, file_size - 48,
                           fuzz::scratch_folder() + "/direct.k7");
        }
        if (memory != nullptr) {
            std::fclose(memory);
        }
    }
    check_layout(file, file_size);
    check_run(settings, file, file_size);
    return 0;
}
