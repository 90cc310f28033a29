// Times the whole WAV-to-K7 run (pulse extraction, threshold, decoding) on one
// recording. The K7 file lands in a scratch folder: the run writes it beside
// its input, so the input is reached there through a symbolic link.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/state.h"
#include "common/status.h"
#include "decoder/wav_to_k7.h"

namespace fs = std::filesystem;

namespace {

// Logs into nothing and answers Yes to every question.
class SilentYesIo : public RunIo {
  public:
    void log_line(const std::string&) override {}
    StatusCode ask_confirmation(Question, const std::string&) override { return STATUS_OK; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_decoder RECORDING.wav\n");
        return 2;
    }
    std::error_code error;
    const fs::path input = fs::absolute(argv[1], error);
    const std::uintmax_t size = fs::file_size(input, error);
    if (error) {
        std::fprintf(stderr, "bench_decoder: cannot read %s\n", argv[1]);
        return 1;
    }
    const fs::path scratch =
        fs::temp_directory_path() /
        ("bench_decoder_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(scratch, error);
    const fs::path link = scratch / "recording.wav";
    fs::create_symlink(input, link, error);
    if (error) {
        std::fprintf(stderr, "bench_decoder: cannot prepare %s\n", scratch.string().c_str());
        fs::remove_all(scratch, error);
        return 1;
    }

    BobinalixState state;
    state.settings.input_path = link.string();
    SilentYesIo io;
    auto start = std::chrono::steady_clock::now();
    int status = run_wav_to_k7(state, io);
    auto end = std::chrono::steady_clock::now();
    state.wav_file.close();
    state.k7_file.close();
    // A run that wrote no K7 file (a refused recording) has no size to show.
    const std::uintmax_t k7_size = fs::file_size(scratch / "recording.k7", error);
    const bool k7_written = !error;
    fs::remove_all(scratch, error);

    double seconds = std::chrono::duration<double>(end - start).count();
    double megabytes = static_cast<double>(size) / 1e6;
    std::printf("decoder: %.0f MB in %.4f s = %.0f MB/s\n", megabytes, seconds,
                megabytes / (seconds > 0 ? seconds : 1e-9));
    if (k7_written) {
        std::printf("  status %d, %d pulses, K7 image of %ju bytes\n", status, state.pulses.count,
                    k7_size);
    } else {
        std::printf("  status %d, %d pulses, no K7 file\n", status, state.pulses.count);
    }
    return status == STATUS_END_OF_DATA ? 0 : 1;
}
