// bench_synth OUT.wav
// Turns a 512 KiB random K7 image into a recording of about 150 MB with the
// K7-to-WAV run of bobinalix and prints its rate. The K7 file is written
// beside OUT.wav (same name, ".k7") and removed afterwards.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/k7.h"
#include "common/paths.h"
#include "common/run_io.h"
#include "common/state.h"
#include "common/status.h"
#include "synth/k7_to_wav.h"

namespace {

constexpr std::size_t K7_IMAGE_SIZE = 512 * 1024;
constexpr std::uint32_t SEED = 1;

// Answers Yes to the overwrite question and logs nowhere.
class YesIo : public RunIo {
  public:
    void log_line(const std::string&) override {}
    StatusCode ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

// Random bytes make random blocks: a length byte, then what it announces.
// The last block is cut to the size, so it is completed with zeros.
std::vector<std::uint8_t> random_k7_image() {
    std::mt19937 random(SEED);
    std::vector<std::uint8_t> image(K7_IMAGE_SIZE);
    for (std::uint8_t& byte : image) {
        byte = static_cast<std::uint8_t>(random());
    }
    std::size_t cursor = 0;
    while (cursor < image.size()) {
        std::size_t next = cursor + 1 + static_cast<std::size_t>(k7_data_count(image[cursor]));
        if (next > image.size()) {
            image[cursor] = static_cast<std::uint8_t>(image.size() - cursor - 1);
            break;
        }
        cursor = next;
    }
    return image;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FileSlot out;
    return out.open(path, "wb") &&
           std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size() && out.close();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_synth OUT.wav\n");
        return 2;
    }
    const std::string out_path = argv[1];
    BobinalixState state;
    state.settings.direction = Direction::K7ToWav;
    state.settings.input_path = derive_output_name(out_path, K7_EXTENSION);
    if (derive_output_name(state.settings.input_path, WAV_EXTENSION) != out_path) {
        std::fprintf(stderr, "bench_synth: the output name must end in .wav\n");
        return 2;
    }
    if (!write_file(state.settings.input_path, random_k7_image())) {
        std::fprintf(stderr, "bench_synth: cannot write %s\n", state.settings.input_path.c_str());
        return 1;
    }
    YesIo io;
    auto start = std::chrono::steady_clock::now();
    StatusCode status = run_k7_to_wav(state, io);
    auto stop = std::chrono::steady_clock::now();
    std::remove(state.settings.input_path.c_str());
    if (status != STATUS_END_OF_DATA) {
        const char* message = status_message(status);
        std::fprintf(stderr, "bench_synth: %s\n", message != nullptr ? message : "cancelled");
        return 1;
    }
    FileSlot result;
    std::int64_t bytes = -1;
    if (result.open(out_path, "rb") && seek_to(result.get(), 0, SEEK_END) == 0) {
        bytes = tell_position(result.get());
    }
    double seconds = std::chrono::duration<double>(stop - start).count();
    double mb = static_cast<double>(bytes) / 1e6;
    std::printf("synth: %.0f MB in %.4f s = %.0f MB/s\n", mb, seconds, mb / seconds);
    return 0;
}
