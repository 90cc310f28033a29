// bench_rescue RECORDING.wav [READERS]
// Times the whole rescue run of magnetrix (reading, decoding, the K7 file)
// on one recording, read by up to READERS threads (as many as the computer
// has, up to 8, by default), and reports the peak memory of the process.
// The K7 file lands in a scratch folder: the run writes it beside its
// input, so the input is reached there through a symbolic link.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/resource.h>

#include "rescue/rescue_run.h"

using namespace rescue;

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_rescue RECORDING.wav [READERS]\n");
        return 2;
    }
    const unsigned readers = argc == 3 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
    std::error_code error;
    const fs::path input = fs::absolute(argv[1], error);
    const std::uintmax_t size = fs::file_size(input, error);
    if (error) {
        std::fprintf(stderr, "bench_rescue: cannot read %s\n", argv[1]);
        return 1;
    }
    const fs::path scratch =
        fs::temp_directory_path() /
        ("bench_rescue_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(scratch, error);
    const fs::path link = scratch / "recording.wav";
    fs::create_symlink(input, link, error);
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (error || sink == nullptr) {
        std::fprintf(stderr, "bench_rescue: cannot prepare %s\n", scratch.string().c_str());
        fs::remove_all(scratch, error);
        return 1;
    }

    RescueOptions options;
    options.readers = readers;
    const auto start = std::chrono::steady_clock::now();
    const int status = run_rescue({link.string()}, options, sink);
    const auto end = std::chrono::steady_clock::now();
    std::fclose(sink);
    const std::uintmax_t k7_size = fs::file_size(scratch / "recording.k7", error);
    fs::remove_all(scratch, error);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double megabytes = static_cast<double>(size) / 1e6;
    std::printf("rescue (%s): %.0f MB in %.3f s = %.0f MB/s, peak memory %.1f MB\n",
                readers == 1 ? "1 thread" : "threads as the computer has, up to 8", megabytes,
                seconds, megabytes / (seconds > 0 ? seconds : 1e-9),
                static_cast<double>(usage.ru_maxrss) / 1024);
    std::printf("  exit status %d, K7 image of %ju bytes\n", status, error ? 0 : k7_size);
    return status == RESCUE_FAILED ? 1 : 0;
}
