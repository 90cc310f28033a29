// Timing analysis: the sample format, the two dominant periods and the polarity.

#include "console/analysis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "common/wav_layout.h"

namespace console {

using common::ByteSource;
using common::fixed_offset_layout;
using common::fixed_offset_rate;
using common::read_wav_layout;
using common::WAV_FIXED_FIELDS_BYTES;
using common::WAV_FRAME_OFFSET;
using common::WAV_RATE_OFFSET;
using common::WAV_TAG_OFFSET;
using common::WavLayout;
using common::WavReading;

namespace {

constexpr int HISTOGRAM_SIZE = PERIOD_CAP + 1;
// Periods closer than this to base0 are its neighbours, never base1.
constexpr int NEIGHBOUR_REACH = 3;

constexpr char WAVE_FORM[] = "WAVE";

// The bauds estimate: samples per second * 217 / base1 / 441.
constexpr std::int64_t BAUDS_FACTOR = 217;
constexpr std::int64_t BAUDS_DIVISOR = 441;

using Histogram = std::array<std::int64_t, HISTOGRAM_SIZE>;

// The fixed-offset reading: bytes per frame and samples per second from the
// header's first bytes. A file that is not WAVE, or that ends before a
// field, keeps the defaults for what it lacks.
void read_fixed_offsets(MagnetrixState& state, std::int64_t length) {
    state.bytes_per_frame = 1;
    state.samples_per_second = DEFAULT_SAMPLES_PER_SECOND;
    std::uint8_t header[WAV_FIXED_FIELDS_BYTES] = {};
    const std::size_t got = state.recording.frames.source->read_at(0, header, sizeof header);
    bool wave = true;
    for (std::size_t i = 0; i < 4 && wave; ++i) {
        wave = got > WAV_TAG_OFFSET + i &&
               header[WAV_TAG_OFFSET + i] == static_cast<unsigned char>(WAVE_FORM[i]);
    }
    if (wave && got > WAV_RATE_OFFSET + 2) {
        state.samples_per_second = fixed_offset_rate(header);
    }
    if (wave && got > WAV_FRAME_OFFSET) {
        state.bytes_per_frame = header[WAV_FRAME_OFFSET];
    }
    state.recording.frames.layout = fixed_offset_layout(
        static_cast<std::uint32_t>(state.samples_per_second), state.bytes_per_frame, length);
}

// Reads the sample format: from the chunks of a WAVE file that has them, at
// the fixed offsets otherwise. False when the chunks name a format that
// cannot be read.
bool probe_header(MagnetrixState& state) {
    ByteSource& recording = *state.recording.frames.source;
    // A recording that cannot be measured is read as one without chunks.
    const std::int64_t length = std::max<std::int64_t>(0, recording.size());
    WavLayout layout;
    switch (read_wav_layout(recording, length, layout)) {
    case WavReading::Unsupported:
        return false;
    case WavReading::Chunks:
        state.bytes_per_frame = layout.bytes_per_frame;
        state.samples_per_second = layout.sample_rate;
        state.recording.frames.layout = layout;
        return true;
    case WavReading::FixedOffsets:
        break;
    }
    read_fixed_offsets(state, length);
    return true;
}

// The most frequent counted period, the shortest on a tie; -1 when none
// qualifies. Periods within NEIGHBOUR_REACH of `excluded` are skipped.
int most_frequent(const Histogram& counts, int excluded) {
    int best_period = -1;
    std::int64_t best_count = 0;
    for (int period = 0; period < HISTOGRAM_SIZE; ++period) {
        int distance = period > excluded ? period - excluded : excluded - period;
        if (excluded >= 0 && distance <= NEIGHBOUR_REACH) {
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
    RecordingStream& recording = state.recording;
    const int sens = state.sens;
    for (int period = measure_period(recording, sens); period != 0;
         period = measure_period(recording, sens)) {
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

int estimate_bauds(std::int64_t samples_per_second, int base1) {
    if (base1 == 0) {
        return 0; // no short period known yet: nothing to divide by
    }
    return static_cast<int>(samples_per_second * BAUDS_FACTOR / base1 / BAUDS_DIVISOR);
}

namespace {

AnalysisOutcome analyse_open_recording(MagnetrixState& state) {
    if (!probe_header(state)) {
        return AnalysisOutcome::Unsupported;
    }
    std::fprintf(state.out, "\nNombre d'octets par echantillon   : %i", state.bytes_per_frame);
    std::fprintf(state.out, "\nNombre d'echantillons par seconde : %lld",
                 static_cast<long long>(state.samples_per_second));

    state.sens = 1;
    find_dominant_periods(state);
    // Periods too close together: measure between falling edges instead.
    if (state.base0 - state.base1 < state.base1 / 2) {
        state.sens = -1;
        find_dominant_periods(state);
    }
    std::fprintf(state.out, "\nVitesse d'enregistrement estimee  : %i bauds",
                 estimate_bauds(state.samples_per_second, state.base1));
    return AnalysisOutcome::Done;
}

} // namespace

AnalysisOutcome analyse_recording(MagnetrixState& state) {
    if (!open_recording(state)) {
        return AnalysisOutcome::NotOpened;
    }
    return analyse_open_recording(state);
}

AnalysisOutcome analyse_recording_from(MagnetrixState& state, ByteSource& recording) {
    open_recording_from(state, recording);
    return analyse_open_recording(state);
}

} // namespace console
