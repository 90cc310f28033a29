// Timing analysis: the sample format, the two dominant periods and the polarity.

#include "console/magnetrix.h"

#include <array>
#include <cstdint>
#include <utility>

namespace {

constexpr int kHistogramSize = kPeriodCap + 1;
// Periods closer than this to base0 are its neighbours, never base1.
constexpr int kNeighbourReach = 3;

constexpr std::size_t kFormOffset = 8;   // "WAVE"
constexpr std::size_t kRateOffset = 24;  // three bytes, little-endian
constexpr std::size_t kFrameOffset = 32; // one byte
constexpr std::size_t kHeaderBytes = kFrameOffset + 1;
constexpr char kWaveForm[] = "WAVE";

// The bauds estimate: samples per second * 217 / base1 / 441.
constexpr std::int64_t kBaudsFactor = 217;
constexpr std::int64_t kBaudsDivisor = 441;

using Histogram = std::array<std::int64_t, kHistogramSize>;

// Reads bytes per frame and samples per second. A file that is not WAVE, or
// that ends before a field, keeps the defaults for what it lacks.
void probe_header(MagnetrixState& state) {
    state.bytes_per_frame = 1;
    state.samples_per_second = kDefaultSamplesPerSecond;
    unsigned char header[kHeaderBytes] = {};
    std::size_t got = std::fread(header, 1, sizeof header, state.recording.file);
    for (std::size_t i = 0; i < 4; ++i) {
        if (got <= kFormOffset + i ||
            header[kFormOffset + i] != static_cast<unsigned char>(kWaveForm[i])) {
            return;
        }
    }
    if (got > kRateOffset + 2) {
        state.samples_per_second =
            header[kRateOffset] + 256 * header[kRateOffset + 1] + 65536 * header[kRateOffset + 2];
    }
    if (got > kFrameOffset) {
        state.bytes_per_frame = header[kFrameOffset];
    }
}

// The most frequent counted period, the shortest on a tie; -1 when none
// qualifies. Periods within kNeighbourReach of `excluded` are skipped.
int most_frequent(const Histogram& counts, int excluded) {
    int best_period = -1;
    std::int64_t best_count = 0;
    for (int period = 0; period < kHistogramSize; ++period) {
        int distance = period > excluded ? period - excluded : excluded - period;
        if (excluded >= 0 && distance <= kNeighbourReach) {
            continue;
        }
        if (counts[static_cast<std::size_t>(period)] > best_count) {
            best_count = counts[static_cast<std::size_t>(period)];
            best_period = period;
        }
    }
    return best_period;
}

} // namespace

void find_dominant_periods(MagnetrixState& state) {
    rewind_to_samples(state);
    Histogram counts{};
    for (int period = measure_period(state); period != 0; period = measure_period(state)) {
        ++counts[static_cast<std::size_t>(period)];
    }
    int top = most_frequent(counts, -1);
    if (top >= 0) {
        state.base0 = top;
    }
    int second = most_frequent(counts, state.base0);
    if (second >= 0) {
        state.base1 = second;
    }
    if (state.base1 > state.base0) {
        std::swap(state.base0, state.base1);
    }
}

int estimate_bauds(int samples_per_second, int base1) {
    if (base1 == 0) {
        return 0; // no short period known yet: nothing to divide by
    }
    return static_cast<int>(static_cast<std::int64_t>(samples_per_second) * kBaudsFactor / base1 /
                            kBaudsDivisor);
}

bool analyse_recording(MagnetrixState& state) {
    if (!open_recording(state)) {
        return false;
    }
    probe_header(state);
    std::fprintf(state.out, "\nNombre d'octets par echantillon   : %i", state.bytes_per_frame);
    std::fprintf(state.out, "\nNombre d'echantillons par seconde : %i", state.samples_per_second);

    state.sens = 1;
    find_dominant_periods(state);
    // Periods too close together: measure between falling edges instead.
    if (state.base0 - state.base1 < state.base1 / 2) {
        state.sens = -1;
        find_dominant_periods(state);
    }
    std::fprintf(state.out, "\nVitesse d'enregistrement estimee  : %i bauds",
                 estimate_bauds(state.samples_per_second, state.base1));
    return true;
}
