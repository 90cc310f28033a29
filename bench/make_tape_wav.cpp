// make_tape_wav OUT.wav SECONDS [SEED]
// Writes the recording of a random K7 image sized to play for about SECONDS
// seconds: the tape signal of bobinalix, 8-bit mono 44,100 Hz. Used to give
// the converters' benchmarks a long recording to read.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/k7.h"
#include "common/run_io.h"
#include "common/status.h"
#include "synth/tape_signal.h"
#include "synth/wav_writer.h"

namespace {

constexpr int ZERO_LEVEL = 128;

// The benchmark has no one to talk to.
class SilentIo : public RunIo {
  public:
    void log_line(const std::string&) override {}
    int ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

// Random blocks, with random lengths (256-byte ones included), until the
// recording would reach about the wanted number of samples. Each block is
// counted on its own, which can miss a rare long sync: "about" is enough.
std::vector<std::uint8_t> random_k7_image(std::uint64_t wanted_samples, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> block;
    const std::uint64_t bare_tape = count_tape_samples({});
    std::uint64_t samples = bare_tape;
    while (true) {
        std::uint8_t length = static_cast<std::uint8_t>(random());
        block.assign(1, length);
        for (int i = 0; i < k7_data_count(length); ++i) {
            block.push_back(static_cast<std::uint8_t>(random()));
        }
        samples += count_tape_samples(block) - bare_tape;
        if (samples > wanted_samples) {
            return image;
        }
        image.insert(image.end(), block.begin(), block.end());
    }
}

int write_tape(const std::string& path, const std::vector<std::uint8_t>& image) {
    WavWriter writer;
    FileSlot out;
    if (!prepare_wav_writer(writer)) {
        return ERR_OUT_OF_MEMORY;
    }
    if (!out.open(path, "w+b")) {
        return ERR_OUTPUT_OPEN;
    }
    writer.file = out.get();
    TapeSignal tape;
    tape.k7_image = image;
    SilentIo io;
    int status = write_wav_header(writer);
    if (status == STATUS_OK) {
        status = write_tape_signal(tape, writer, ZERO_LEVEL, io);
    }
    if (status == STATUS_END_OF_DATA) {
        status = patch_wav_lengths(writer);
    }
    if (!out.close() && status == STATUS_OK) {
        status = ERR_OUTPUT_WRITE;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: make_tape_wav OUT.wav SECONDS [SEED]\n");
        return 2;
    }
    const std::string out_path = argv[1];
    const double seconds = std::strtod(argv[2], nullptr);
    const std::uint32_t seed =
        argc == 4 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1;
    if (!(seconds > 0) || seconds > 24 * 3600) {
        std::fprintf(stderr, "make_tape_wav: SECONDS must be between 0 and 86400\n");
        return 2;
    }
    const auto wanted = static_cast<std::uint64_t>(seconds * WAV_SAMPLE_RATE);
    std::vector<std::uint8_t> image = random_k7_image(wanted, seed);
    int status = write_tape(out_path, image);
    if (status != STATUS_OK) {
        const char* message = status_message(status);
        std::fprintf(stderr, "make_tape_wav: %s: %s\n", out_path.c_str(),
                     message != nullptr ? message : "erreur");
        return 1;
    }
    std::printf("%s: %zu K7 bytes, %llu samples\n", out_path.c_str(), image.size(),
                static_cast<unsigned long long>(count_tape_samples(image)));
    return 0;
}
