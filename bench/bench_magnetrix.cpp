// bench_magnetrix RECORDING.wav
// Times each pass of magnetrix over a recording: the one or two passes that
// find the dominant periods, then the decoding pass. Prints one line per pass,
// "magnetrix pass N: X MB in S s = R MB/s", the rate counted over the whole file.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "console/magnetrix.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(int pass, double bytes, double seconds) {
    if (seconds <= 0) {
        seconds = 1e-9;
    }
    std::printf("magnetrix pass %d: %.0f MB in %.4f s = %.0f MB/s\n", pass, bytes / 1e6, seconds,
                bytes / 1e6 / seconds);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_magnetrix RECORDING.wav\n");
        return 2;
    }
    std::error_code error;
    auto size = std::filesystem::file_size(argv[1], error);
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (error || sink == nullptr) {
        std::fprintf(stderr, "bench_magnetrix: cannot read %s\n", argv[1]);
        return 1;
    }
    MagnetrixState state;
    state.out = sink;
    state.recording_name = argv[1];
    // A first whole analysis learns the sample format and the polarity, and
    // brings the file into the page cache; the timed passes follow.
    if (analyse_recording(state) != AnalysisOutcome::Done) {
        std::fprintf(stderr, "bench_magnetrix: cannot open %s\n", argv[1]);
        return 1;
    }
    int final_sens = state.sens;
    auto bytes = static_cast<double>(size);
    int pass = 1;

    state.sens = 1;
    auto start = std::chrono::steady_clock::now();
    find_dominant_periods(state);
    report(pass++, bytes, seconds_since(start));
    if (final_sens < 0) {
        state.sens = -1;
        start = std::chrono::steady_clock::now();
        find_dominant_periods(state);
        report(pass++, bytes, seconds_since(start));
    }
    start = std::chrono::steady_clock::now();
    decode_bytes(state);
    report(pass, bytes, seconds_since(start));

    std::printf("magnetrix decoded %d bytes (base0=%d base1=%d sens=%d)\n", state.decoded_count,
                state.base0, state.base1, state.sens);
    close_recording(state);
    std::fclose(sink);
    return 0;
}
