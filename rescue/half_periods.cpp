#include "rescue/half_periods.h"

#include <algorithm>
#include <cmath>

namespace {

// A level window spans about three sync periods, so it always holds both
// sides of the tape signal.
constexpr double kWindowUnits = 192;
// The followed levels move half-way to each window's extremes: a click
// moves them for a window or two only, and a fading signal is followed
// within a few milliseconds.
constexpr float kLevelFollow = 0.5f;
// A centre crossing this long (tape units) before the threshold was passed
// belongs to a sag that stayed short of the threshold, not to the edge.
constexpr double kMaxEdgeUnits = 6;
// The smallest hysteresis, in least significant bits of the source: the
// last bit of an 8-bit recording flickers, and makes no crossing.
constexpr float kFloorLsb = 0.75f;
// ... and never below this fraction of full scale, for wider samples.
constexpr float kFloorFullScale = 0.001f;
constexpr float kFullScale = 32767.0f;

void update_levels(FrontEnd& front) {
    if (!front.levels_known) {
        front.high = front.window_max;
        front.low = front.window_min;
        front.levels_known = true;
    } else {
        front.high += (front.window_max - front.high) * kLevelFollow;
        front.low += (front.window_min - front.low) * kLevelFollow;
    }
    front.centre = (front.high + front.low) * 0.5f;
    front.threshold =
        std::max(front.settings.hysteresis * (front.high - front.low) * 0.5f, front.floor);
}

// Where between the samples at `index - 1` (value `before`) and `index`
// (value `after`) the signal passed `level`.
double between(std::int64_t index, float before, float after, float level) {
    const float span = before - after;
    double fraction = span != 0 ? static_cast<double>((before - level) / span) : 1.0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    return static_cast<double>(index - 1) + fraction;
}

void accept_crossing(FrontEnd& front, double centre_time, double threshold_time, int new_side,
                     std::vector<HalfPeriod>& out) {
    // The edge is where the signal crossed the centre, unless that crossing
    // is stale: older than the last accepted one, or too long before the
    // threshold was passed (a sag that turned back).
    double time = threshold_time;
    if (centre_time > front.last_crossing && threshold_time - centre_time <= front.max_edge) {
        time = centre_time;
    }
    if (front.side != 0 && front.last_crossing >= 0) {
        HalfPeriod half;
        half.start = front.last_crossing;
        half.end = time;
        half.length = static_cast<float>((time - front.last_crossing) * front.units_per_sample);
        half.centre = front.centre;
        half.swing = (front.high - front.low) * 0.5f;
        half.high = front.side > 0;
        out.push_back(half);
    }
    front.last_crossing = time;
    front.side = new_side;
}

template <typename Sample>
void scan(FrontEnd& front, const Sample* samples, std::size_t count, std::vector<HalfPeriod>& out) {
    for (std::size_t i = 0; i < count; ++i) {
        const float x = sample_level(samples[i]);
        const std::int64_t index = front.position + static_cast<std::int64_t>(i);
        if (!front.have_previous) {
            front.previous = x;
            front.have_previous = true;
            front.window_max = x;
            front.window_min = x;
        }
        const float before = front.previous;
        if (front.levels_known) {
            const float c = front.centre;
            if (before >= c && x < c) {
                front.centre_down = between(index, before, x, c);
            } else if (before < c && x >= c) {
                front.centre_up = between(index, before, x, c);
            }
            const float lower = c - front.threshold;
            const float upper = c + front.threshold;
            if (front.side >= 0 && x < lower) {
                accept_crossing(front, front.centre_down, between(index, before, x, lower), -1,
                                out);
            } else if (front.side <= 0 && x > upper) {
                accept_crossing(front, front.centre_up, between(index, before, x, upper), 1, out);
            }
        }
        front.window_max = std::max(front.window_max, x);
        front.window_min = std::min(front.window_min, x);
        if (++front.window_fill == front.window) {
            update_levels(front);
            front.window_fill = 0;
            front.window_max = x;
            front.window_min = x;
        }
        front.previous = x;
    }
    front.position += static_cast<std::int64_t>(count);
}

} // namespace

void start_front_end(FrontEnd& front, std::uint32_t sample_rate, int sample_bits,
                     const FrontEndSettings& settings, std::int64_t position) {
    front = FrontEnd{};
    front.settings = settings;
    const double rate = sample_rate == 0 ? kTapeUnitsPerSecond : sample_rate;
    front.units_per_sample = kTapeUnitsPerSecond / rate;
    front.window =
        std::max(1, static_cast<int>(std::lround(kWindowUnits / front.units_per_sample)));
    front.max_edge = kMaxEdgeUnits / front.units_per_sample;
    const int bits = std::clamp(sample_bits, 1, 16);
    const float lsb = kFullScale / static_cast<float>(1 << (bits - 1));
    front.floor = std::max(kFloorLsb * lsb, kFloorFullScale * kFullScale);
    front.position = position;
}

void preset_levels(FrontEnd& front, float centre, float swing) {
    front.high = centre + swing;
    front.low = centre - swing;
    front.levels_known = true;
    front.centre = centre;
    front.threshold = std::max(front.settings.hysteresis * swing, front.floor);
}

void scan_samples(FrontEnd& front, const std::uint8_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out) {
    scan(front, samples, count, out);
}

void scan_samples(FrontEnd& front, const std::int16_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out) {
    scan(front, samples, count, out);
}
