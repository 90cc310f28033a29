#include "rescue/conditioned.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace rescue {

namespace {

// The level of a span's sample `i`, whichever width the span holds.
float span_level(const SampleSpan& span, std::size_t i) {
    return span.eight_bit != nullptr ? sample_level(span.eight_bit[i])
                                     : sample_level(span.levels[i]);
}

// The same with the span's mains hum taken away, where it has some.
float level_without_hum(const SampleSpan& span, std::size_t i) {
    const float level = span_level(span, i);
    return span.hum != nullptr && span.hum->size() == span.count ? level - (*span.hum)[i] : level;
}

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

// Mains hum: the mains frequency is sought within this share of 50 and of
// 60 Hz, in steps of STEP_HZ, on the first harmonics of the signal averaged
// down to about DECIMATED_HZ, over at most SEEK_SECONDS.
constexpr double MAINS_SPREAD = 0.012;
constexpr double STEP_HZ = 0.02;
constexpr double DECIMATED_HZ = 1400;
constexpr double SEEK_SECONDS = 4;
constexpr int SEEK_HARMONICS = 3;
// Its harmonics under the sync tone's fundamental (588 Hz: every tone of the
// signal lies above it) are fitted over windows of WINDOW_SECONDS (less on a
// short span, never under SHORTEST_WINDOW_SECONDS), half overlapping: the
// data's own slow changes put some energy at every frequency, which a long
// window averages out, and a steady hum's level and phase change little
// over it. They are taken away when the hum they make is at least
// LEAST_HUM_SHARE of the signal (root mean squares).
constexpr double HIGHEST_HUM_HZ = 560;
constexpr double WINDOW_SECONDS = 0.5;
constexpr double SHORTEST_WINDOW_SECONDS = 0.25;
constexpr double LEAST_HUM_SHARE = 0.05;
// A harmonic is taken for hum when its level and phase in windows a window
// apart agree to this share of its power.
constexpr double LEAST_STEADINESS = 0.6;

// The power of the first harmonics of `hz` in `y` (sampled at `rate`).
double harmonics_power(const std::vector<double>& y, double rate, double hz) {
    double power = 0;
    for (int k = 1; k <= SEEK_HARMONICS; ++k) {
        const double step = -2 * std::numbers::pi * k * hz / rate;
        const std::complex<double> turn = std::polar(1.0, step);
        std::complex<double> phase = 1;
        std::complex<double> sum = 0;
        for (std::size_t m = 0; m < y.size(); ++m) {
            sum += y[m] * phase;
            phase *= turn;
            if ((m & 1023) == 1023) {
                phase /= std::abs(phase); // keep the rotation on the unit circle
            }
        }
        power += std::norm(sum);
    }
    return power;
}

// The mains frequency that the span's low harmonics show most of: 50 or 60
// Hz, or a little off (the mains' own drift, a deck's speed).
double mains_frequency(const std::vector<float>& x, double rate) {
    const auto factor = std::max<std::size_t>(1, static_cast<std::size_t>(rate / DECIMATED_HZ));
    const std::size_t count =
        std::min(x.size(), static_cast<std::size_t>(SEEK_SECONDS * rate)) / factor;
    std::vector<double> y(count, 0.0);
    double mean = 0;
    for (std::size_t m = 0; m < count; ++m) {
        for (std::size_t i = 0; i < factor; ++i) {
            y[m] += x[m * factor + i];
        }
        y[m] /= static_cast<double>(factor);
        mean += y[m];
    }
    mean /= static_cast<double>(std::max<std::size_t>(1, count));
    for (double& value : y) {
        value -= mean;
    }
    const double decimated = rate / static_cast<double>(factor);
    double best = 0;
    double most = -1;
    for (const double mains : {50.0, 60.0}) {
        for (double hz = mains * (1 - MAINS_SPREAD); hz <= mains * (1 + MAINS_SPREAD);
             hz += STEP_HZ) {
            const double power = harmonics_power(y, decimated, hz);
            if (power > most) {
                most = power;
                best = hz;
            }
        }
    }
    return best;
}

} // namespace

std::vector<float> span_hum(const SampleSpan& span, std::uint32_t sample_rate) {
    std::vector<float> x(span.count);
    for (std::size_t i = 0; i < span.count; ++i) {
        x[i] = span_level(span, i);
    }
    const double rate = sample_rate == 0 ? TAPE_UNITS_PER_SECOND : sample_rate;
    // The longest window that leaves three in the span, within bounds.
    const auto width = static_cast<std::size_t>(
        std::min(WINDOW_SECONDS * rate, static_cast<double>(x.size()) / 3));
    if (width < static_cast<std::size_t>(SHORTEST_WINDOW_SECONDS * rate) || width < 16) {
        return {};
    }
    const double hz = mains_frequency(x, rate);
    const int harmonics = static_cast<int>(HIGHEST_HUM_HZ / hz);
    if (harmonics < 1) {
        return {};
    }
    std::vector<double> window(width);
    double window_sum = 0;
    for (std::size_t n = 0; n < width; ++n) {
        const double s = std::sin(std::numbers::pi * (static_cast<double>(n) + 0.5) /
                                  static_cast<double>(width));
        window[n] = s * s;
        window_sum += window[n];
    }
    // The level and phase of each harmonic in each window, the phase
    // counted from the span's start: those of a steady hum are the same
    // from window to window.
    const std::size_t hop = width / 2;
    std::vector<std::size_t> firsts;
    for (std::size_t start = 0;; start += hop) {
        firsts.push_back(std::min(start, x.size() - width));
        if (firsts.back() + width >= x.size()) {
            break;
        }
    }
    const auto count = static_cast<std::size_t>(harmonics);
    std::vector<std::complex<double>> levels(firsts.size() * count);
    for (std::size_t w = 0; w < firsts.size(); ++w) {
        for (std::size_t k = 1; k <= count; ++k) {
            const double step = 2 * std::numbers::pi * static_cast<double>(k) * hz / rate;
            const std::complex<double> turn = std::polar(1.0, -step);
            std::complex<double> phase = std::polar(1.0, -step * static_cast<double>(firsts[w]));
            std::complex<double> sum = 0;
            for (std::size_t n = 0; n < width; ++n) {
                sum += window[n] * static_cast<double>(x[firsts[w] + n]) * phase;
                phase *= turn;
            }
            levels[w * count + k - 1] = 2.0 * sum / window_sum;
        }
    }
    // A harmonic is hum when windows apart (not overlapping) agree on it;
    // what the signal's own changes (drops, a gain's pumping, the data)
    // put at its frequency changes from one window to the next.
    std::vector<bool> steady(count, false);
    for (std::size_t k = 0; k < count; ++k) {
        double agreeing = 0;
        double power = 0;
        for (std::size_t w = 0; w + 2 < firsts.size(); ++w) {
            const std::complex<double> one = levels[w * count + k];
            const std::complex<double> later = levels[(w + 2) * count + k];
            agreeing += (one * std::conj(later)).real();
            power += 0.5 * (std::norm(one) + std::norm(later));
        }
        steady[k] = power > 0 && agreeing >= LEAST_STEADINESS * power;
    }
    std::vector<float> hum(x.size(), 0.0f);
    std::vector<float> weight(x.size(), 0.0f);
    for (std::size_t w = 0; w < firsts.size(); ++w) {
        const std::size_t first = firsts[w];
        for (std::size_t k = 1; k <= count; ++k) {
            if (!steady[k - 1]) {
                continue;
            }
            const double step = 2 * std::numbers::pi * static_cast<double>(k) * hz / rate;
            const std::complex<double> turn = std::polar(1.0, step);
            std::complex<double> phase =
                levels[w * count + k - 1] * std::polar(1.0, step * static_cast<double>(first));
            for (std::size_t n = 0; n < width; ++n) {
                hum[first + n] += static_cast<float>(window[n] * phase.real());
                phase *= turn;
            }
        }
        for (std::size_t n = 0; n < width; ++n) {
            weight[first + n] += static_cast<float>(window[n]);
        }
    }
    double hum_power = 0;
    double signal_power = 0;
    double mean = 0;
    for (const float value : x) {
        mean += value;
    }
    mean /= static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        hum[i] = weight[i] > 0 ? hum[i] / weight[i] : 0.0f;
        hum_power += static_cast<double>(hum[i]) * hum[i];
        signal_power += (x[i] - mean) * (x[i] - mean);
    }
    if (hum_power < LEAST_HUM_SHARE * LEAST_HUM_SHARE * signal_power) {
        return {};
    }
    return hum;
}

// Two tracks of a head summed out of time (a head turned off the azimuth the
// tape was recorded at): each sample is the tape's plus GAIN times the
// tape's DELAY samples earlier, over 1 + GAIN. The pair sought is the one
// whose undoing leaves the signal most like two levels (its fourth moment
// over its squared second, 1 for two levels, 1.5 for a sine, more for the
// lopsided mix the sum makes), over at most COMB_SECONDS in the middle of
// the bits (at least SHORTEST_COMB_SECONDS of them), and it is kept only
// when it leaves them clearly so.
constexpr double COMB_SECONDS = 1;
constexpr double SHORTEST_COMB_SECONDS = 0.5;
constexpr double SHORTEST_DELAY_UNITS = 2;
constexpr double LONGEST_DELAY_UNITS = 36;
constexpr double DELAY_STEP_UNITS = 0.5;
constexpr double COMB_GAINS[] = {0.3, 0.5, 0.7, 0.8, 0.9, 0.95};
constexpr double LEAST_COMB_GAIN_SHARE = 0.75;
constexpr double FLATNESS_UNITS = 512;
// Found on two stretches, the pair must agree this well.
constexpr double SAME_DELAY_UNITS = 1;
constexpr double SAME_GAIN = 0.15;

void undo_comb(std::vector<float>& x, const TwoTracks& tracks) {
    if (tracks.gain <= 0 || tracks.delay < 1) {
        return;
    }
    const auto whole = static_cast<std::size_t>(tracks.delay);
    const double share = tracks.delay - static_cast<double>(whole);
    const double g = tracks.gain;
    // In place: the earlier samples it takes are those already undone.
    for (std::size_t n = 0; n < x.size(); ++n) {
        double late = 0;
        if (n >= whole + 1) {
            late = x[n - whole] * (1 - share) + x[n - whole - 1] * share;
        } else if (n >= whole) {
            late = x[n - whole];
        }
        x[n] = static_cast<float>((1 + g) * x[n] - g * late);
    }
}

namespace {

// How far `x` is from two levels: its fourth moment over its squared
// second, about the mean, on stretches of FLATNESS_UNITS; the middle value
// of theirs, so that a drop of the level or a stretch of silence among
// them weighs nothing.
double flatness(const std::vector<float>& x, double rate) {
    const auto width = std::max<std::size_t>(
        16, static_cast<std::size_t>(FLATNESS_UNITS * rate / TAPE_UNITS_PER_SECOND));
    std::vector<double> values;
    for (std::size_t start = 0; start + width <= x.size(); start += width) {
        double mean = 0;
        for (std::size_t i = start; i < start + width; ++i) {
            mean += x[i];
        }
        mean /= static_cast<double>(width);
        double second = 0;
        double fourth = 0;
        for (std::size_t i = start; i < start + width; ++i) {
            const double d = x[i] - mean;
            second += d * d;
            fourth += d * d * d * d;
        }
        values.push_back(second > 0 ? fourth * static_cast<double>(width) / (second * second)
                                    : 0.0);
    }
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// The pair that, undone, leaves `x` nearest two levels, and how near; no
// pair when none leaves it clearly nearer than it is.
TwoTracks squarest(const std::vector<float>& x, double rate) {
    const double as_is = flatness(x, rate);
    TwoTracks best;
    double least = as_is;
    const double per_unit = rate / TAPE_UNITS_PER_SECOND;
    std::vector<float> trial;
    for (double units = SHORTEST_DELAY_UNITS; units <= LONGEST_DELAY_UNITS;
         units += DELAY_STEP_UNITS) {
        if (units * per_unit < 1) {
            continue; // under a sample, at a low rate: no delay to undo
        }
        for (const double gain : COMB_GAINS) {
            trial = x;
            const TwoTracks tracks{units * per_unit, gain};
            undo_comb(trial, tracks);
            const double value = flatness(trial, rate);
            if (value < least) {
                least = value;
                best = tracks;
            }
        }
    }
    return least <= LEAST_COMB_GAIN_SHARE * as_is ? best : TwoTracks{};
}

} // namespace

TwoTracks span_tracks(const SampleSpan& span, std::uint32_t sample_rate, double from, double to) {
    const double rate = sample_rate == 0 ? TAPE_UNITS_PER_SECOND : sample_rate;
    // The middle of the bits: the sync tone's lopsided halves, or a silence,
    // are far from the even two levels of the bits whatever is undone.
    const auto begin = static_cast<std::size_t>(std::clamp(
        from - static_cast<double>(span.first_position), 0.0, static_cast<double>(span.count)));
    const auto end = static_cast<std::size_t>(
        std::clamp(to - static_cast<double>(span.first_position), static_cast<double>(begin),
                   static_cast<double>(span.count)));
    const auto length = std::min(end - begin, static_cast<std::size_t>(COMB_SECONDS * rate));
    if (length < static_cast<std::size_t>(SHORTEST_COMB_SECONDS * rate) || length < 128) {
        return {}; // too little of the bits to tell a sum of two tracks
    }
    // Two stretches side by side: the heads' geometry is the same in both;
    // what the level's changes or the noise make look like a sum of two
    // tracks is not.
    const std::size_t first = begin + (end - begin - length) / 2;
    TwoTracks found[2];
    for (int part = 0; part < 2; ++part) {
        std::vector<float> x(length / 2);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const std::size_t at = first + static_cast<std::size_t>(part) * x.size() + i;
            x[i] = level_without_hum(span, at);
        }
        found[part] = squarest(x, rate);
        if (found[part].gain <= 0) {
            return {};
        }
    }
    const double per_unit = rate / TAPE_UNITS_PER_SECOND;
    if (std::fabs(found[0].delay - found[1].delay) > SAME_DELAY_UNITS * per_unit ||
        std::fabs(found[0].gain - found[1].gain) > SAME_GAIN) {
        return {};
    }
    return found[0];
}

namespace {

std::size_t samples_of(double units, std::uint32_t rate) {
    return static_cast<std::size_t>(std::lround(units / units_per_sample(rate)));
}

} // namespace

void condition_span(const SampleSpan& span, std::uint32_t sample_rate,
                    const ConditionSettings& settings, std::vector<float>& out) {
    out.resize(span.count);
    for (std::size_t i = 0; i < span.count; ++i) {
        out[i] = level_without_hum(span, i);
    }
    const double rate = sample_rate == 0 ? TAPE_UNITS_PER_SECOND : sample_rate;
    if (span.tracks != nullptr) {
        undo_comb(out, *span.tracks);
    }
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
