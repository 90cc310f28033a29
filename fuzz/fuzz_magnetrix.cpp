// Any bytes as a recording for magnetrix: the timing analysis, the byte
// decoder and the K7 writer, as the batch loop calls them, on the recording
// in memory. Checked against plain readings, frame by frame:
// - the sample format and the levels of the frames are those that
//   fuzz/wav_reference.h reads (chunks, or the fixed offsets), and a format
//   that cannot be read is refused;
// - every period the fast measurement returns is the count of frames up to
//   the next like edge at level 128 (rising: a level at 128 or above after
//   one below it; falling: at 128 or below after one above it), 1023 when
//   none comes within 1022 frames, 0 at the end of the frames;
// - the decoded bytes are the runs of eight periods between min and max,
//   least significant bit first, a bit 1 when its period is over seuil (a
//   period outside the range drops the byte under way);
// - the K7 file holds exactly the decoded bytes.
// The recording is read from memory for every input; for one input in
// ON_DISK it is also read from a file, as the batch reads it, and must give
// the same analysis, and the K7 file is written.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/analysis.h"
#include "console/decoding.h"
#include "console/recording_stream.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/wav_reference.h"

using namespace common;
using namespace console;

namespace {

constexpr const char* RECORDING = "rec.wav";
constexpr const char* K7_FILE = "rec.k7";

// The sample format and the frames' levels as fuzz/wav_reference.h reads them; false
// when the chunks name a format that cannot be read.
struct ReferenceFormat {
    int bytes_per_frame = 1;
    std::int64_t samples_per_second = 44100;
    std::vector<std::uint8_t> levels;
};

FUZZ_UNTRACED bool reference_format(const std::vector<std::uint8_t>& file,
                                    ReferenceFormat& format) {
    const fuzz::ReferenceChunks chunks = fuzz::reference_chunks(file.data(), file.size());
    if (chunks.kind == fuzz::ReferenceChunks::Kind::Refused) {
        return false;
    }
    if (chunks.kind == fuzz::ReferenceChunks::Kind::Readable) {
        format.bytes_per_frame = static_cast<int>(chunks.block_align);
        format.samples_per_second = chunks.rate;
        format.levels = fuzz::reference_levels(file.data(), chunks.start, chunks.end,
                                               chunks.block_align, chunks.coding);
        return true;
    }
    // The fixed offsets: each field that the file holds, when it is WAVE.
    const bool wave = file.size() >= 12 && std::memcmp(file.data() + 8, "WAVE", 4) == 0;
    if (wave && file.size() > 26) {
        format.samples_per_second = file[24] | file[25] << 8 | file[26] << 16;
    }
    if (wave && file.size() > 32) {
        format.bytes_per_frame = file[32];
    }
    format.levels = fuzz::reference_fixed_levels(file.data(), file.size(), format.bytes_per_frame);
    return true;
}

// measure_period read plainly, over the frames' levels.
struct ReferenceStream {
    const std::vector<std::uint8_t>& levels;
    std::size_t pos = 0;
    int sens = 1;

    FUZZ_UNTRACED int measure() {
        int previous = 128;
        for (int count = 1;; ++count) {
            if (pos >= levels.size()) {
                return 0;
            }
            const int sample = levels[pos++];
            if (count > 1022) {
                return 1023;
            }
            const bool edge =
                sens > 0 ? previous < 128 && sample >= 128 : previous > 128 && sample <= 128;
            if (edge) {
                return count;
            }
            previous = sample;
        }
    }
};

std::vector<int> measured_periods(MagnetrixState& state) {
    std::vector<int> periods;
    rewind_to_samples(state);
    for (int p = measure_period(state.recording, state.sens); p != 0;
         p = measure_period(state.recording, state.sens)) {
        periods.push_back(p);
    }
    return periods;
}

FUZZ_UNTRACED std::vector<int> reference_periods(const std::vector<std::uint8_t>& levels,
                                                 int sens) {
    ReferenceStream stream{levels, 0, sens};
    std::vector<int> periods;
    for (int p = stream.measure(); p != 0; p = stream.measure()) {
        periods.push_back(p);
    }
    return periods;
}

FUZZ_UNTRACED std::vector<std::uint8_t> reference_bytes(const std::vector<int>& periods, int base0,
                                                        int base1) {
    const int min = (base1 + 1) / 2;
    const int seuil = (base0 + base1 + 1) / 2;
    const int max = base0 + min;
    std::vector<std::uint8_t> bytes;
    unsigned byte = 0;
    int bits = 0;
    for (int p : periods) {
        if (p > max || p < min) {
            byte = 0;
            bits = 0;
            continue;
        }
        byte |= (p > seuil ? 1u : 0u) << bits;
        if (++bits == 8) {
            bytes.push_back(static_cast<std::uint8_t>(byte));
            byte = 0;
            bits = 0;
        }
    }
    return bytes;
}

// The share of inputs also read from a file, chosen by a hash of the input
// so that an input always takes the same path.
constexpr std::uint32_t ON_DISK = 32;

std::FILE* null_output();

// The recording read from a file, as the batch reads it, must give what it
// gave from memory.
void check_analysis_of_file(const MagnetrixState& from_memory, const std::uint8_t* data,
                            std::size_t size, AnalysisOutcome outcome) {
    fuzz::write_bytes(RECORDING, data, size);
    MagnetrixState state;
    state.out = null_output();
    state.recording_name = RECORDING;
    if (analyse_recording(state) != outcome ||
        state.bytes_per_frame != from_memory.bytes_per_frame ||
        state.samples_per_second != from_memory.samples_per_second ||
        state.base0 != from_memory.base0 || state.base1 != from_memory.base1 ||
        state.sens != from_memory.sens) {
        fuzz::fail("the recording read from a file gives another analysis than from memory");
    }
    close_recording(state);
}

std::FILE* null_output() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The K7 name is derived from a bare recording name in the current folder.
    static const bool in_scratch = chdir(fuzz::scratch_folder().c_str()) == 0;
    if (!in_scratch || null_output() == nullptr) {
        fuzz::fail("scratch folder not usable");
    }
    const std::vector<std::uint8_t> file(data, data + size);
    MemorySource recording(data, size);

    MagnetrixState state;
    state.out = null_output();
    state.recording_name = RECORDING;
    ReferenceFormat format;
    const bool readable = reference_format(file, format);
    const AnalysisOutcome outcome = analyse_recording_from(state, recording);
    if (outcome != (readable ? AnalysisOutcome::Done : AnalysisOutcome::Unsupported)) {
        fuzz::fail("the analysis took the format otherwise than the plain reading");
    }
    const bool on_disk = fuzz::input_hash(data, size) % ON_DISK == 0;
    if (on_disk) {
        check_analysis_of_file(state, data, size, outcome);
    }
    if (!readable) {
        close_recording(state);
        return 0;
    }
    if (state.bytes_per_frame != format.bytes_per_frame ||
        state.samples_per_second != format.samples_per_second) {
        fuzz::fail("the sample format differs from the plain reading");
    }
    if ((state.sens != 1 && state.sens != -1) || state.base0 < state.base1) {
        fuzz::fail("analysis left an impossible polarity or period order");
    }
    const std::vector<int> periods = measured_periods(state);
    if (periods != reference_periods(format.levels, state.sens)) {
        fuzz::fail("measured periods differ from the plain reading");
    }
    decode_bytes(state);
    const std::vector<std::uint8_t> expected = reference_bytes(periods, state.base0, state.base1);
    if (static_cast<std::size_t>(state.decoded_count) != expected.size() ||
        !std::equal(expected.begin(), expected.end(), state.decoded_bytes.begin())) {
        fuzz::fail("decoded bytes differ from the plain reading");
    }
    if (on_disk) {
        std::remove(K7_FILE);
        write_k7_file(state);
        if (fuzz::read_bytes(K7_FILE) != expected) {
            fuzz::fail("the K7 file does not hold the decoded bytes");
        }
    }
    close_recording(state);
    return 0;
}
