// Any bytes as a K7 image for bobinalix's K7-to-WAV run. The first byte is
// the settings (zero level, phase inversion); the rest is the K7 file. The run
// writes its recording into a scratch folder; a finished recording must have
// the length the tape signal takes, counted here from the image alone, and
// its two length fields must equal its sizes. A recording cut by a premature
// end keeps both fields at 0. Either way bobinalix's decoder must read the
// image's complete blocks back from it, when the silence lies on the side the
// default zero level expects.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/run_io.h"
#include "common/state.h"
#include "common/status.h"
#include "decoder/wav_to_k7.h"
#include "fuzz/fuzz_scratch.h"
#include "synth/k7_to_wav.h"

namespace {

constexpr std::uint64_t HEADER_BYTES = 44;
// Two seconds of silence at each end and the 6000-period leader sync.
constexpr std::uint64_t FIXED_SAMPLES = 2 * 88200 + 6000 * 75;

struct YesIo : RunIo {
    long block_lines = 0;
    void log_line(const std::string& text) override {
        block_lines += text.rfind("Bloc long=", 0) == 0 ? 1 : 0;
    }
    int ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

std::uint64_t byte_samples(std::uint8_t byte) {
    std::uint64_t samples = 0;
    for (int bit = 0; bit < 8; ++bit) {
        samples += ((byte >> bit) & 1) != 0 ? 44 : 29;
    }
    return samples;
}

// The samples of a whole recording of `k7`, or 0 when the image ends inside
// a block; `blocks` counts the complete ones.
std::uint64_t expected_samples(const std::vector<std::uint8_t>& k7, long& blocks) {
    std::uint64_t samples = FIXED_SAMPLES;
    std::uint8_t tail = 0;
    blocks = 0;
    for (std::size_t pos = 0; pos < k7.size(); ++blocks) {
        const std::size_t n = k7[pos] == 0 ? 256 : k7[pos];
        if (k7.size() - pos < n + 1) {
            return 0;
        }
        for (std::size_t i = pos; i <= pos + n; ++i) {
            samples += byte_samples(k7[i]);
        }
        const int sync = n == 1 && tail == 0xFE ? 150 : 4;
        tail = n == 5 ? k7[pos + n] : 0;
        samples += 75u * static_cast<std::uint64_t>(sync);
        pos += n + 1;
    }
    return samples;
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The image's complete blocks, in order: what a decoder can give back.
std::vector<std::uint8_t> complete_blocks(const std::vector<std::uint8_t>& k7) {
    std::size_t end = 0;
    while (end < k7.size()) {
        const std::size_t n = k7[end] == 0 ? 256 : k7[end];
        if (k7.size() - end < n + 1) {
            break;
        }
        end += n + 1;
    }
    return std::vector<std::uint8_t>(k7.begin(), k7.begin() + static_cast<long>(end));
}

// bobinalix's own decoder, with the default settings and the same phase,
// reads every complete block of the recording back, whatever the bytes.
void check_round_trip(const std::string& wav_path, const std::vector<std::uint8_t>& k7,
                      bool phase_inversion, int synth_status) {
    BobinalixState state;
    state.settings.input_path = wav_path;
    state.settings.phase_inversion = phase_inversion;
    YesIo io;
    const int status = run_wav_to_k7(state, io);
    state.wav_file.close();
    state.k7_file.close();
    const std::vector<std::uint8_t> expected = complete_blocks(k7);
    const int expected_status = synth_status == ERR_PREMATURE_END ? ERR_PREMATURE_END
                                : expected.empty()                ? ERR_NO_VALID_BLOCK
                                                                  : STATUS_END_OF_DATA;
    if (status != expected_status) {
        fuzz::fail("reading the recording back ended with another status");
    }
    const std::string back_path = wav_path.substr(0, wav_path.size() - 4) + ".k7";
    if (fuzz::read_bytes(back_path) != expected) {
        fuzz::fail("the recording does not read back to the image's blocks");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string k7_path = fuzz::scratch_folder() + "/tape.k7";
    const std::string wav_path = fuzz::scratch_folder() + "/tape.wav";
    std::vector<std::uint8_t> k7(data + 1, data + size);
    fuzz::write_bytes(k7_path, k7.data(), k7.size());
    std::remove(wav_path.c_str());

    BobinalixState state;
    state.settings.direction = Direction::K7ToWav;
    state.settings.input_path = k7_path;
    state.settings.zero_level = static_cast<std::int8_t>(data[0] & 0xFE) * 4 + 128;
    state.settings.phase_inversion = (data[0] & 1) != 0;
    YesIo io;
    const int status = run_k7_to_wav(state, io);
    state.wav_file.close();
    state.k7_file.close();

    long blocks = 0;
    const std::uint64_t samples = expected_samples(k7, blocks);
    // Only the header is read back: the recordings run to megabytes.
    std::vector<std::uint8_t> header = fuzz::read_bytes(wav_path, HEADER_BYTES);
    struct stat info {};
    if (stat(wav_path.c_str(), &info) != 0 || header.size() < HEADER_BYTES) {
        fuzz::fail("the run left no recording");
    }
    const auto length = static_cast<std::uint64_t>(info.st_size);
    if (io.block_lines != blocks) {
        fuzz::fail("block lines differ from the complete blocks of the image");
    }
    if (status == STATUS_END_OF_DATA) {
        if (samples == 0 || length != HEADER_BYTES + samples) {
            fuzz::fail("finished recording has the wrong length");
        }
        if (le32(header, 4) != length - 8 || le32(header, 40) != length - 44) {
            fuzz::fail("length fields do not match the file");
        }
    } else if (status == ERR_PREMATURE_END) {
        if (samples != 0) {
            fuzz::fail("a whole image was reported as cut");
        }
        if (le32(header, 4) != 0 || le32(header, 40) != 0) {
            fuzz::fail("a cut recording had its length fields filled");
        }
    } else {
        fuzz::fail("the run ended with an unexpected status");
    }
    // The leader silence must lie on the side of the bits' first parts, or it
    // closes a sync half-period of its own and the decoder's histogram can
    // take the sync period for the most frequent one (a tape of nearly no 0
    // bits): that is the decoder's rule, not a fault.
    const bool silence_above = ((state.settings.zero_level % 256) + 256) % 256 >= 128;
    if (silence_above != state.settings.phase_inversion) {
        check_round_trip(wav_path, k7, state.settings.phase_inversion, status);
    }
    return 0;
}
