// Any bytes as a recording for bobinalix's decoder. The first four bytes are
// the settings: bytes 0 and 1 the zero level, byte 2 the noise amplitude,
// byte 3 phase inversion (bit 0), a noise scale (bit 1) and the size of the
// chunks the scanner is fed (bits 2 to 7); the rest is the file. Everything
// runs on memory, through the decoder's in-memory entry points; each input is
// checked three ways:
// - the WAV layout (chunk walk, format, frames, levels) is the one the plain
//   reading of fuzz/wav_reference.h gives, whether the walk reads memory or a file (a
//   stream over the input, no disk), and the walk asks for no byte outside
//   the file;
// - the chunk scanner, fed in chunks of any size, gives exactly the pulses of
//   reference_pulses below, the pulse rule of decoder/pulse_scan.h read byte
//   by byte, while the list grows in the
//   middle of them (in place, or for one input in MOVED_GROWTH by moving)
//   and keeps the entries it held;
// - the whole decoding, from the recording in memory to a K7 image in
//   memory, ends with the status of the header checks (under 50 bytes or no
//   "WAVE" at offset 8: ERR_WAV_STRUCTURE; chunks naming a format that
//   cannot be read: ERR_WAV_FORMAT; a sample rate of 0: ERR_WAV_STRUCTURE),
//   finds the pulses of the
//   plain reading's levels, logs the histogram's 18 lines, keeps the pulse
//   cursor within the list after every block, and writes what it logged:
//   whole K7 blocks, one line each.
// For one input in RUN_ON_DISK, the whole WAV-to-K7 run also runs on a real
// file, as the dialog runs it: the same status, and on disk the K7 image
// that the decoding made in memory.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bobinalix/pulse_list.h"
#include "bobinalix/run_io.h"
#include "bobinalix/state.h"
#include "bobinalix/status.h"
#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "decoder/block_decoder.h"
#include "decoder/pulse_scan.h"
#include "decoder/pulses.h"
#include "decoder/recording_probe.h"
#include "decoder/threshold.h"
#include "decoder/wav_to_k7.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/wav_reference.h"

using namespace bobinalix;
using namespace common;
using namespace decoder;

namespace {

constexpr std::size_t SETTINGS_BYTES = 4;

struct YesIo : RunIo {
    std::vector<std::string> lines;
    void log_line(const std::string& text) override { lines.push_back(text); }
    StatusCode ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

ConversionSettings settings_from(const std::uint8_t* data) {
    ConversionSettings settings;
    // The dialog reads three characters per field: -99 to 999.
    settings.zero_level = (data[0] | data[1] << 8) % 1099 - 99;
    settings.noise_amplitude = static_cast<std::int8_t>(data[2]) * ((data[3] & 2) != 0 ? 8 : 1);
    settings.phase_inversion = (data[3] & 1) != 0;
    return settings;
}

// The pulses of the sample bytes by the pulse rule, one byte at a time.
FUZZ_UNTRACED std::vector<std::int32_t> reference_pulses(const ConversionSettings& settings,
                                                         const WavLayout& format,
                                                         const std::uint8_t* samples,
                                                         std::size_t size) {
    std::vector<std::int32_t> pulses;
    const std::int64_t zero_level = settings.zero_level;
    std::int64_t side_sample = zero_level;
    std::int64_t last_crossing_frame = 0;
    std::int64_t frames_read = 0;
    int frame_bytes_read = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (++frame_bytes_read < format.bytes_per_frame) {
            continue;
        }
        ++frames_read;
        frame_bytes_read = 0;
        std::int64_t s = samples[i];
        if (format.bytes_per_frame > 1) {
            s = (s + 128) % 256;
        }
        if ((s >= zero_level) == (side_sample >= zero_level)) {
            side_sample = s;
            continue;
        }
        const std::int64_t distance = s > zero_level ? s - zero_level : zero_level - s;
        if (2 * distance < settings.noise_amplitude) {
            continue;
        }
        std::int64_t duration =
            ((frames_read - last_crossing_frame) * 44100 + format.sample_rate / 2) /
            format.sample_rate;
        if (duration > INT32_MAX) {
            duration = INT32_MAX; // the decoder's documented cap
        }
        pulses.push_back(
            static_cast<std::int32_t>(side_sample < zero_level ? -duration : duration));
        last_crossing_frame = frames_read;
        side_sample = s;
    }
    return pulses;
}

// Entries that stand for the pulses of an earlier part of the recording,
// each a duration that its byte holds.
const std::vector<std::int8_t>& prefill_pattern() {
    static const std::vector<std::int8_t> pattern = [] {
        std::vector<std::int8_t> entries(PULSE_LIST_START_CAPACITY);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i] = static_cast<std::int8_t>(i % 2 == 0 ? 15 + i % 31 : -(14 + i % 7));
        }
        return entries;
    }();
    return pattern;
}

// What the reading of fuzz/wav_reference.h and the header checks make of
// the file, read once for all the checks of an input: its chunks, the
// status, and the levels of its frames (those the chunks give, even when the
// header checks refuse the file).
struct ReferenceRecording {
    fuzz::ReferenceChunks chunks;
    int status = STATUS_OK;
    std::uint32_t rate = 0;
    std::vector<std::uint8_t> levels;
};

FUZZ_UNTRACED ReferenceRecording reference_recording(const std::uint8_t* file, std::size_t size) {
    ReferenceRecording r;
    r.chunks = fuzz::reference_chunks(file, size);
    if (r.chunks.kind == fuzz::ReferenceChunks::Kind::Readable) {
        r.rate = r.chunks.rate;
        r.levels = fuzz::reference_levels(file, r.chunks.start, r.chunks.end, r.chunks.block_align,
                                          r.chunks.coding);
    }
    if (size < 50 || std::memcmp(file + 8, "WAVE", 4) != 0) {
        r.status = ERR_WAV_STRUCTURE;
        return r;
    }
    if (r.chunks.kind == fuzz::ReferenceChunks::Kind::Refused) {
        r.status = ERR_WAV_FORMAT;
        return r;
    }
    if (r.chunks.kind == fuzz::ReferenceChunks::Kind::NoChunks) {
        r.rate = file[24] | file[25] << 8 | file[26] << 16;
        r.levels = fuzz::reference_fixed_levels(file, size, file[32]);
    }
    if (r.rate == 0) {
        r.status = ERR_WAV_STRUCTURE;
    }
    return r;
}

// Every read the walk asks for must lie inside the file; the reads are counted.
class CheckedBytes : public ByteSource {
  public:
    CheckedBytes(const std::uint8_t* data, std::size_t size) : memory_(data, size), size_(size) {}
    std::int64_t size() override { return static_cast<std::int64_t>(size_); }
    std::size_t read_at(std::int64_t offset, std::uint8_t* out, std::size_t size) override {
        if (offset < 0 || static_cast<std::uint64_t>(offset) + size > size_) {
            fuzz::fail("the chunk walk read outside the file");
        }
        ++reads;
        return memory_.read_at(offset, out, size);
    }
    std::size_t reads = 0;

  private:
    MemorySource memory_;
    std::size_t size_;
};

void check_layout(const ReferenceRecording& reference, const std::uint8_t* file, std::size_t size) {
    const fuzz::ReferenceChunks& expected = reference.chunks;
    CheckedBytes checked(file, size);
    WavLayout layout;
    const WavReading reading = read_wav_layout(checked, static_cast<std::int64_t>(size), layout);
    // Each chunk header is read once, and at most the format and ds64 besides.
    if (checked.reads > size / 8 + 4) {
        fuzz::fail("the chunk walk read more often than the file has chunks");
    }
    const WavReading expected_reading =
        expected.kind == fuzz::ReferenceChunks::Kind::Readable  ? WavReading::Chunks
        : expected.kind == fuzz::ReferenceChunks::Kind::Refused ? WavReading::Unsupported
                                                                : WavReading::FixedOffsets;
    if (reading != expected_reading) {
        fuzz::fail("the chunk walk found another reading than the plain one");
    }
    if (reading == WavReading::Chunks &&
        (layout.sample_rate != expected.rate ||
         static_cast<std::uint64_t>(layout.bytes_per_frame) != expected.block_align ||
         layout.coding != expected.coding ||
         static_cast<std::uint64_t>(layout.start) != expected.start ||
         static_cast<std::uint64_t>(layout.end) != expected.end)) {
        fuzz::fail("the layout differs from the plain reading");
    }
    // The same walk through a file.
    std::FILE* memory = fmemopen(const_cast<std::uint8_t*>(file), size, "rb");
    if (memory != nullptr) {
        FileSource through_file(memory);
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
        // The levels in bulk, frame by frame and by the plain reading.
        const std::vector<std::uint8_t>& plain = reference.levels;
        const auto from = static_cast<std::size_t>(layout.start);
        const std::size_t bytes =
            layout.end > layout.start ? static_cast<std::size_t>(layout.end - layout.start) : 0;
        std::vector<std::uint8_t> levels(bytes / frame_size(layout) + 1);
        const std::size_t count = frame_levels(layout, file + from, bytes, levels.data());
        levels.resize(count);
        if (levels != plain) {
            fuzz::fail("frame levels differ from the plain reading");
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (frame_level(layout, file + from + i * frame_size(layout)) != levels[i]) {
                fuzz::fail("a frame's level differs from the bulk conversion");
            }
        }
    }
}

// Places of the entries written before the scan when the list grows in
// place: its first pages, spread over it, and its last entries. Each place
// written costs a page of memory, so they are few.
FUZZ_UNTRACED std::vector<std::size_t> sentinel_places(std::size_t prefill) {
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < prefill; i += prefill / 8 + 1) {
        places.push_back(i);
    }
    for (std::size_t i = prefill > 64 ? prefill - 64 : 0; i < prefill; ++i) {
        places.push_back(i);
    }
    return places;
}

// `moved`: the list grows by moving into a larger block, as when no address
// space could be set aside; otherwise it grows in place, as in a run.
void check_scanner(const ConversionSettings& settings, const WavLayout& format,
                   const std::uint8_t* samples, std::size_t size, std::size_t chunk, bool moved) {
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
    const std::vector<std::int8_t>& pattern = prefill_pattern();
    const std::vector<std::size_t> sentinels = sentinel_places(static_cast<std::size_t>(prefill));
    if (moved) {
        std::memcpy(fast.entries.data(), pattern.data(), static_cast<std::size_t>(prefill));
    } else {
        reserve_pulse_storage(fast, prefill + static_cast<std::int64_t>(size));
        for (std::size_t place : sentinels) {
            fast.entries[place] = pattern[place];
        }
    }
    const std::int8_t* before = fast.entries.data();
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
        const std::vector<std::int32_t> durations = pulse_durations(*list);
        if (static_cast<std::size_t>(list->count - first) != expected.size() ||
            !std::equal(expected.begin(), expected.end(), durations.begin() + first)) {
            fuzz::fail("scanner pulses differ from the pulse rule");
        }
        if (list->entries.capacity() <= static_cast<std::size_t>(list->count)) {
            fuzz::fail("pulse list has no room for the next entry");
        }
    }
    if (moved) {
        // memcmp rather than a loop: the fuzzer instruments every comparison of a loop.
        if (std::memcmp(fast.entries.data(), pattern.data(), static_cast<std::size_t>(prefill)) !=
            0) {
            fuzz::fail("growing the pulse list changed the entries before");
        }
        return;
    }
    if (fast.entries.capacity() > PULSE_LIST_START_CAPACITY && fast.entries.data() != before) {
        fuzz::fail("the pulse list moved inside the address space set aside for it");
    }
    for (std::size_t place : sentinels) {
        if (fast.entries[place] != pattern[place]) {
            fuzz::fail("growing the pulse list changed the entries before");
        }
    }
}

// A K7 file is whole blocks; returns how many, or -1 when one is cut.
FUZZ_UNTRACED long count_blocks(const std::vector<std::uint8_t>& k7) {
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

// The whole decoding of the recording, from memory into memory: what the
// run does between its questions.
struct Decoding {
    int status = STATUS_OK;
    std::vector<std::int32_t> pulses;
    std::vector<std::uint8_t> k7;
    long block_lines = 0;
};

Decoding decode_in_memory(const ConversionSettings& settings, const std::uint8_t* file,
                          std::size_t size) {
    BobinalixState state;
    state.settings = settings;
    MemorySource recording(file, size);
    YesIo io;
    Decoding result;
    result.status = extract_pulses_from(recording, settings, state.pulses, io);
    if (result.status == STATUS_OK) {
        compute_threshold(state.pulses, state.seuil, io);
        if (io.lines.size() != 21) {
            fuzz::fail("the analysis logged other than its three lines and the histogram's 18");
        }
        // Block after block as the run decodes them, the cursor checked after each.
        MemorySink k7;
        state.pulse_cursor = 0;
        int status = STATUS_OK;
        while (status == STATUS_OK) {
            status = decode_block_to(state.pulses, state.seuil, state.pulse_cursor, k7, io);
            if (state.pulse_cursor > state.pulses.count) {
                fuzz::fail("pulse cursor passed the list");
            }
        }
        result.status = status;
        if (status == STATUS_END_OF_DATA && k7.bytes.empty()) {
            result.status = ERR_NO_VALID_BLOCK;
        }
        result.k7 = std::move(k7.bytes);
    }
    result.pulses = pulse_durations(state.pulses);
    for (const std::string& line : io.lines) {
        result.block_lines += line.rfind("Bloc : long=", 0) == 0 ? 1 : 0;
    }
    return result;
}

void check_decoding_of_file(const ConversionSettings& settings, const Decoding& decoding,
                            const ReferenceRecording& expected) {
    const int status = decoding.status;
    if ((status == ERR_WAV_STRUCTURE || status == ERR_WAV_FORMAT || expected.status != STATUS_OK) &&
        status != expected.status) {
        fuzz::fail("the header checks differ from the plain reading");
    }
    if (expected.status == STATUS_OK) {
        // The pulses of the plain reading's levels, one byte per frame.
        std::vector<std::int32_t> pulses = reference_pulses(
            settings, WavLayout{expected.rate, 1}, expected.levels.data(), expected.levels.size());
        if (settings.phase_inversion) {
            for (std::int32_t& pulse : pulses) {
                pulse = -pulse;
            }
        }
        if (decoding.pulses != pulses) {
            fuzz::fail("the decoding's pulses differ from the pulse rule");
        }
    }
    switch (status) {
    case ERR_WAV_STRUCTURE:
    case ERR_WAV_FORMAT:
        break;
    case STATUS_END_OF_DATA:
    case ERR_PREMATURE_END:
        if (count_blocks(decoding.k7) != decoding.block_lines) {
            fuzz::fail("the K7 image does not hold the blocks the log shows");
        }
        break;
    case ERR_NO_VALID_BLOCK:
        if (!decoding.k7.empty() || decoding.block_lines != 0) {
            fuzz::fail("no valid block, yet something was written");
        }
        break;
    default:
        fuzz::fail("the decoding ended with an unexpected status");
    }
}

// The run as the dialog starts it, on files: its status, and the K7 file it
// leaves, must be those of the decoding in memory.
void check_run_on_disk(const ConversionSettings& settings, const Decoding& decoding,
                       const std::uint8_t* file, std::size_t size) {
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
    if (status != decoding.status) {
        fuzz::fail("the run on disk ended otherwise than the decoding in memory");
    }
    if (pulse_durations(state.pulses) != decoding.pulses) {
        fuzz::fail("the run on disk found other pulses than the decoding in memory");
    }
    const bool written =
        status == STATUS_END_OF_DATA || status == ERR_PREMATURE_END || status == ERR_NO_VALID_BLOCK;
    if (written && fuzz::read_bytes(k7_path) != decoding.k7) {
        fuzz::fail("the K7 file on disk differs from the image decoded in memory");
    }
}

// The shares of inputs whose list grows by moving, and that also run on
// disk: enough to keep those paths under the fuzzer, few enough to keep it
// fast. Chosen by a hash of the input, so that an input always takes the
// same paths.
constexpr std::uint32_t MOVED_GROWTH = 8;
constexpr std::uint32_t RUN_ON_DISK = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < SETTINGS_BYTES) {
        return 0;
    }
    const ConversionSettings settings = settings_from(data);
    const std::size_t chunk = 1 + (data[3] >> 2) * 127u;
    const std::uint8_t* file = data + SETTINGS_BYTES;
    const std::size_t file_size = size - SETTINGS_BYTES;

    const std::uint32_t hash = fuzz::input_hash(data, size);
    MemorySource recording(file, file_size);
    WavLayout format;
    if (probe_recording(recording, format) == STATUS_OK) {
        check_scanner(settings, format, file + 48, file_size - 48, chunk, hash % MOVED_GROWTH == 0);
    }
    const ReferenceRecording reference = reference_recording(file, file_size);
    check_layout(reference, file, file_size);
    const Decoding decoding = decode_in_memory(settings, file, file_size);
    check_decoding_of_file(settings, decoding, reference);
    if (hash / MOVED_GROWTH % RUN_ON_DISK == 0) {
        check_run_on_disk(settings, decoding, file, file_size);
    }
    return 0;
}
