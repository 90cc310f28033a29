// Any bytes as a recording for magnetrix: the timing analysis, the byte
// decoder and the K7 writer, as the batch loop calls them. Checked against
// a plain reading of the rules, frame by frame:
// - every period the fast measurement returns is the one the rules give;
// - the decoded bytes are those the rules assemble from those periods;
// - the K7 file holds exactly the decoded bytes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "console/magnetrix.h"
#include "fuzz/fuzz_scratch.h"

namespace {

constexpr const char* RECORDING = "rec.wav";
constexpr const char* K7_FILE = "rec.k7";

// measure_period by the rules, over the whole file in memory.
struct ReferenceStream {
    const std::vector<std::uint8_t>& file;
    std::size_t pos = 48;
    int bytes_per_frame = 1;
    int sens = 1;

    bool next_sample(int& sample) {
        const std::size_t width =
            bytes_per_frame < 2 ? 1 : static_cast<std::size_t>(bytes_per_frame);
        if (pos >= file.size() || file.size() - pos < width) {
            pos = file.size();
            return false;
        }
        sample = file[pos + width - 1];
        if (width > 1) {
            sample = (sample + 128) % 256;
        }
        pos += width;
        return true;
    }

    int measure() {
        int previous = 128;
        for (int count = 1;; ++count) {
            int sample = 0;
            if (!next_sample(sample)) {
                return 0;
            }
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
    for (int p = measure_period(state); p != 0; p = measure_period(state)) {
        periods.push_back(p);
    }
    return periods;
}

std::vector<int> reference_periods(const std::vector<std::uint8_t>& file, int bytes_per_frame,
                                   int sens) {
    ReferenceStream stream{file, 48, bytes_per_frame, sens};
    std::vector<int> periods;
    for (int p = stream.measure(); p != 0; p = stream.measure()) {
        periods.push_back(p);
    }
    return periods;
}

std::vector<std::uint8_t> reference_bytes(const std::vector<int>& periods, int base0, int base1) {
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
    fuzz::write_bytes(RECORDING, data, size);
    std::remove(K7_FILE);

    MagnetrixState state;
    state.out = null_output();
    state.recording_name = RECORDING;
    if (!analyse_recording(state)) {
        fuzz::fail("the recording could not be opened");
    }
    if ((state.sens != 1 && state.sens != -1) || state.base0 < state.base1) {
        fuzz::fail("analysis left an impossible polarity or period order");
    }
    const std::vector<int> periods = measured_periods(state);
    if (periods != reference_periods(file, state.bytes_per_frame, state.sens)) {
        fuzz::fail("measured periods differ from the rules");
    }
    decode_bytes(state);
    const std::vector<std::uint8_t> expected = reference_bytes(periods, state.base0, state.base1);
    if (static_cast<std::size_t>(state.decoded_count) != expected.size() ||
        !std::equal(expected.begin(), expected.end(), state.decoded_bytes.begin())) {
        fuzz::fail("decoded bytes differ from the rules");
    }
    write_k7_file(state);
    close_recording(state);
    if (fuzz::read_bytes(K7_FILE) != expected) {
        fuzz::fail("the K7 file does not hold the decoded bytes");
    }
    return 0;
}
