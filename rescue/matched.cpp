#include "rescue/matched.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rescue/conditioned.h"

namespace rescue {

namespace {

// Each bit may be this many samples (at 44,100 Hz, scaled to the rate)
// longer or shorter than its length at the frame's speed.
constexpr int STRETCH_SAMPLES = 2;
// The path may end this many samples away from where the next sync run
// starts.
constexpr int END_SAMPLES = 6;
// A bit is clear when reading the other bit there costs the best path this
// share of a whole 0 bit's correlation.
constexpr double LEAST_MARGIN = 0.35;
constexpr float MOST_SWING = 65535;

struct Step {
    int bit = -1; // the bit that ends at this sample on the best path, -1 for none
    int length = 0;
};

// The correlation of samples [t, t + length) with a bit whose first part is
// `first` samples long, the first part counting positive.
double correlation(const std::vector<double>& sums, int t, int first, int length, double scale) {
    const double high =
        sums[static_cast<std::size_t>(t + first)] - sums[static_cast<std::size_t>(t)];
    const double low =
        sums[static_cast<std::size_t>(t + length)] - sums[static_cast<std::size_t>(t + first)];
    return (high - low) * scale;
}

// One frame read by the bits' shapes: its periods, between samples `begin`
// and `end` of the span (the end of the sync run before it and the start of
// the one after).
struct Reader {
    const std::vector<double>& sums; // prefix sums of the signal, sign turned for the polarity
    double units_per_sample;
    double base; // recording position of sample 0
    int lengths[2];
    int firsts[2];
    int stretch;
    double scale; // 1 / amplitude

    // In samples of a bit of amplitude 1: every path covers the same
    // samples, so no path gains by its number of bits.
    double score(int t, int bit, int length) const {
        const int first = (firsts[bit] * length + lengths[bit] / 2) / lengths[bit];
        return correlation(sums, t, first, length, scale);
    }

    std::vector<Period> read(int begin, int end, std::uint16_t swing) const {
        const int last = std::min(end + END_SAMPLES, static_cast<int>(sums.size()) - 1);
        const double none = -std::numeric_limits<double>::infinity();
        const auto size = static_cast<std::size_t>(last - begin + 1);
        std::vector<double> best(size, none);
        std::vector<Step> step(size);
        best[0] = 0;
        for (int t = begin; t < last; ++t) {
            const double here = best[static_cast<std::size_t>(t - begin)];
            if (here == none) {
                continue;
            }
            for (int bit = 0; bit < 2; ++bit) {
                for (int length = lengths[bit] - stretch; length <= lengths[bit] + stretch;
                     ++length) {
                    const int next = t + length;
                    if (next > last) {
                        continue;
                    }
                    const double total = here + score(t, bit, length);
                    double& there = best[static_cast<std::size_t>(next - begin)];
                    if (total > there) {
                        there = total;
                        step[static_cast<std::size_t>(next - begin)] = {bit, length};
                    }
                }
            }
        }
        // The path's end: the best total near where the next sync starts.
        int stop = -1;
        for (int t = std::max(begin + 1, end - END_SAMPLES); t <= last; ++t) {
            if (best[static_cast<std::size_t>(t - begin)] != none &&
                (stop < 0 || best[static_cast<std::size_t>(t - begin)] >
                                 best[static_cast<std::size_t>(stop - begin)])) {
                stop = t;
            }
        }
        if (stop < 0) {
            return {};
        }
        // The best totals from each sample to the path's end.
        std::vector<double> rest(size, none);
        rest[static_cast<std::size_t>(stop - begin)] = 0;
        for (int t = stop - 1; t >= begin; --t) {
            double most = none;
            for (int bit = 0; bit < 2; ++bit) {
                for (int length = lengths[bit] - stretch; length <= lengths[bit] + stretch;
                     ++length) {
                    const int next = t + length;
                    if (next > stop || rest[static_cast<std::size_t>(next - begin)] == none) {
                        continue;
                    }
                    most = std::max(most, score(t, bit, length) +
                                              rest[static_cast<std::size_t>(next - begin)]);
                }
            }
            rest[static_cast<std::size_t>(t - begin)] = most;
        }
        // Back along the best path, each bit against the best path that
        // reads the other bit at its place.
        std::vector<Period> periods;
        for (int t = stop; t > begin;) {
            const Step chosen = step[static_cast<std::size_t>(t - begin)];
            if (chosen.bit < 0) {
                return {};
            }
            const int start = t - chosen.length;
            const double own =
                score(start, chosen.bit, chosen.length) + rest[static_cast<std::size_t>(t - begin)];
            double other = none;
            const int bit = 1 - chosen.bit;
            for (int length = lengths[bit] - stretch; length <= lengths[bit] + stretch; ++length) {
                const int next = start + length;
                if (next <= stop && rest[static_cast<std::size_t>(next - begin)] != none) {
                    other = std::max(other, score(start, bit, length) +
                                                rest[static_cast<std::size_t>(next - begin)]);
                }
            }
            const int first = (firsts[chosen.bit] * chosen.length + lengths[chosen.bit] / 2) /
                              lengths[chosen.bit];
            Period period;
            period.start = base + start;
            period.end = base + t;
            period.first = static_cast<float>(first * units_per_sample);
            period.second = static_cast<float>((chosen.length - first) * units_per_sample);
            period.length = period.first + period.second;
            period.swing = swing;
            period.leans_one = chosen.bit == 1;
            const bool clear = own - other >= LEAST_MARGIN * lengths[0];
            period.kind = !clear            ? PeriodKind::Doubtful
                          : chosen.bit == 1 ? PeriodKind::One
                                            : PeriodKind::Zero;
            periods.push_back(period);
            t = start;
        }
        std::reverse(periods.begin(), periods.end());
        return periods;
    }
};

} // namespace

void read_matched(const Frame& frame, const SampleSpan& span, std::uint32_t sample_rate,
                  const ConditionSettings& framing, const ConditionSettings& signal_settings,
                  std::vector<BlockResult>& blocks) {
    if (span.count == 0 || frame.periods.empty()) {
        return;
    }
    const std::vector<Frame> frames = conditioned_frames(frame, span, sample_rate, framing);
    std::vector<float> signal;
    condition_span(span, sample_rate, signal_settings, signal);
    const double units_per_sample =
        TAPE_UNITS_PER_SECOND / (sample_rate == 0 ? TAPE_UNITS_PER_SECOND : sample_rate);
    std::vector<double> sums[2];
    for (int sign = 0; sign < 2; ++sign) {
        sums[sign].assign(signal.size() + 1, 0.0);
    }
    for (std::size_t i = 0; i < signal.size(); ++i) {
        sums[0][i + 1] = sums[0][i] + signal[i];
        sums[1][i + 1] = sums[1][i] - signal[i];
    }
    const auto position = static_cast<double>(span.first_position);
    std::vector<Frame> read;
    for (const Frame& found : frames) {
        if (!found.synced_start || found.periods.empty()) {
            continue;
        }
        // From the end of the sync run before the frame to the start of the
        // one after it, at the frame's speed; the polarity of its sync.
        const auto begin = static_cast<int>(std::lround(found.periods.front().start - position));
        const auto end = static_cast<int>(std::lround(found.periods.back().end - position));
        if (begin < 0 || end <= begin || end >= static_cast<int>(signal.size())) {
            continue;
        }
        double size = 0;
        for (int i = begin; i < end; ++i) {
            size += std::fabs(signal[static_cast<std::size_t>(i)]);
        }
        const double amplitude = size / (end - begin);
        if (amplitude <= 0) {
            continue;
        }
        const double unit = found.sync_length / NOMINAL_SYNC / units_per_sample;
        const Reader reader{
            sums[found.long_half_first ? 0 : 1],
            units_per_sample,
            position,
            {static_cast<int>(std::lround(NOMINAL_ZERO * unit)),
             static_cast<int>(std::lround(NOMINAL_ONE * unit))},
            {static_cast<int>(std::lround(15 * unit)), static_cast<int>(std::lround(30 * unit))},
            std::max(1, static_cast<int>(std::lround(STRETCH_SAMPLES / units_per_sample))),
            1.0 / amplitude};
        if (reader.lengths[0] <= 2 * reader.stretch + 1 ||
            reader.lengths[1] <= reader.lengths[0] + 2 * reader.stretch) {
            continue; // too few samples a bit to tell the two shapes apart
        }
        Frame bits = found;
        bits.periods = reader.read(
            begin, end,
            static_cast<std::uint16_t>(std::min(2 * amplitude, static_cast<double>(MOST_SWING))));
        bits.clear = false; // the framing reads its periods
        if (!bits.periods.empty()) {
            read.push_back(std::move(bits));
        }
    }
    blocks_of_frames(frame, read, blocks);
}

} // namespace rescue
