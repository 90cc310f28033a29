#include "rescue/conditioned.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rescue {

namespace {

// The local level is measured over this many tape units, centred.
constexpr double LEVEL_UNITS = 64;
// The zero crossing of an edge lies at most this far before the signal
// passes the hysteresis (tape units); farther, the edge is where it passed.
constexpr double MOST_EDGE_UNITS = 10;
constexpr float MOST_SWING = 65535;
// A signal evened by its level has this level; under the least level (about
// the last step of an 8-bit recording at a tenth), nothing is raised.
constexpr float EVEN_LEVEL = 8192;
constexpr float LEAST_EVEN_LEVEL = 16;

double units_per_sample(std::uint32_t rate) {
    return TAPE_UNITS_PER_SECOND / (rate == 0 ? TAPE_UNITS_PER_SECOND : rate);
}

// A second-order Butterworth high-pass, run forward from the steady state
// of the first sample.
void high_pass(std::vector<float>& x, double hz, double rate) {
    if (hz <= 0 || x.empty() || hz >= rate / 2) {
        return;
    }
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    const double b0 = (1 + c) / 2 / a0;
    const double b1 = -(1 + c) / a0;
    const double b2 = b0;
    const double a1 = -2 * c / a0;
    const double a2 = (1 - alpha) / a0;
    double x1 = x[0];
    double x2 = x[0];
    double y1 = 0;
    double y2 = 0;
    for (float& sample : x) {
        const double in = sample;
        const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        sample = static_cast<float>(out);
    }
}

// The mean of |x| over `width` samples centred on each one.
void local_level(const std::vector<float>& x, std::size_t width, std::vector<float>& level) {
    const std::size_t n = x.size();
    std::vector<double> sums(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        sums[i + 1] = sums[i] + std::fabs(x[i]);
    }
    level.resize(n);
    const std::size_t half = width / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t first = i > half ? i - half : 0;
        const std::size_t last = std::min(n, i + half + 1);
        level[i] =
            static_cast<float>((sums[last] - sums[first]) / static_cast<double>(last - first));
    }
}

// A box of `width` samples, centred.
void smooth(std::vector<float>& x, std::size_t width) {
    if (width < 2 || x.empty()) {
        return;
    }
    const std::size_t n = x.size();
    std::vector<double> sums(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        sums[i + 1] = sums[i] + x[i];
    }
    const std::size_t half = width / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t first = i > half ? i - half : 0;
        const std::size_t last = std::min(n, i + half + 1);
        x[i] = static_cast<float>((sums[last] - sums[first]) / static_cast<double>(last - first));
    }
}

std::size_t samples_of(double units, std::uint32_t rate) {
    return static_cast<std::size_t>(std::lround(units / units_per_sample(rate)));
}

} // namespace

void condition_span(const SampleSpan& span, std::uint32_t sample_rate,
                    const ConditionSettings& settings, std::vector<float>& out) {
    out.resize(span.count);
    for (std::size_t i = 0; i < span.count; ++i) {
        out[i] = span.eight_bit != nullptr ? sample_level(span.eight_bit[i])
                                           : sample_level(span.levels[i]);
    }
    const double rate = sample_rate == 0 ? TAPE_UNITS_PER_SECOND : sample_rate;
    high_pass(out, settings.highpass_hz, rate);
    if (settings.clip > 0) {
        std::vector<float> level;
        local_level(out, samples_of(LEVEL_UNITS, sample_rate), level);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float most = settings.clip * level[i];
            out[i] = std::clamp(out[i], -most, most);
        }
    }
    if (settings.smooth_units > 0) {
        smooth(out, samples_of(settings.smooth_units, sample_rate));
    }
    if (settings.even_units > 0) {
        std::vector<float> level;
        local_level(out, samples_of(settings.even_units, sample_rate), level);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = out[i] / std::max(level[i], LEAST_EVEN_LEVEL) * EVEN_LEVEL;
        }
    }
}

void scan_conditioned(const std::vector<float>& samples, std::int64_t first_position,
                      std::uint32_t sample_rate, const ConditionSettings& settings,
                      std::vector<HalfPeriod>& out) {
    const std::size_t n = samples.size();
    if (n < 2) {
        return;
    }
    std::vector<float> level;
    local_level(samples, samples_of(settings.level_units, sample_rate), level);
    const float hysteresis = settings.hysteresis;
    const double ups = units_per_sample(sample_rate);
    const auto most_back = static_cast<std::ptrdiff_t>(std::ceil(MOST_EDGE_UNITS / ups));
    const double base = static_cast<double>(first_position);
    int side = 0;
    double last = -1;
    for (std::size_t i = 1; i < n; ++i) {
        const float threshold = hysteresis * level[i];
        const bool up = side <= 0 && samples[i] > threshold;
        const bool down = side >= 0 && samples[i] < -threshold;
        if (!up && !down) {
            continue;
        }
        // The zero crossing of this edge: the last sample on the other side
        // within reach, and the one after it.
        auto m = static_cast<std::ptrdiff_t>(i);
        const auto on_new_side = [&](std::ptrdiff_t k) {
            return up ? samples[static_cast<std::size_t>(k)] > 0
                      : samples[static_cast<std::size_t>(k)] < 0;
        };
        while (m > 0 && on_new_side(m - 1) && static_cast<std::ptrdiff_t>(i) - m < most_back) {
            --m;
        }
        double time = 0;
        const float a = samples[static_cast<std::size_t>(m > 0 ? m - 1 : 0)];
        const float b = samples[static_cast<std::size_t>(m)];
        if (m > 0 && !on_new_side(m - 1) && a != b) {
            time = static_cast<double>(m - 1) + a / (a - b);
        } else {
            const float before = samples[i - 1];
            const float at = samples[i];
            const float level_passed = up ? threshold : -threshold;
            time = static_cast<double>(i - 1) +
                   (at != before ? std::clamp((level_passed - before) / (at - before), 0.0f, 1.0f)
                                 : 1.0f);
        }
        time += base;
        if (time <= last) {
            time = base + static_cast<double>(i);
        }
        if (side != 0 && last >= 0) {
            HalfPeriod half;
            half.end = time;
            half.length = static_cast<float>((time - last) * ups);
            half.high = side > 0;
            half.swing = static_cast<std::uint16_t>(std::min(MOST_SWING, 2 * level[i]));
            out.push_back(half);
        }
        last = time;
        side = up ? 1 : -1;
    }
}

} // namespace rescue
