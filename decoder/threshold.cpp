#include "decoder/threshold.h"

namespace {

constexpr int ROW_STEPS = 10;
constexpr int ROW_HEADROOM = 5; // the top row's threshold m + 5 is above every count

} // namespace

PulseCounters count_magnitudes(const PulseList& list) {
    PulseCounters counters{};
    for (std::int32_t i = 0; i < list.count; ++i) {
        std::int64_t magnitude = list.entries[static_cast<std::size_t>(i)];
        if (magnitude < 0) {
            magnitude = -magnitude;
        }
        if (magnitude > HISTOGRAM_BINS - 1) {
            magnitude = HISTOGRAM_BINS - 1;
        }
        counters[static_cast<std::size_t>(magnitude)] += 1;
    }
    return counters;
}

std::string histogram_row(const PulseCounters& counters, std::int64_t t) {
    std::string row(HISTOGRAM_ROW_WIDTH, HISTOGRAM_EMPTY);
    for (int p = HISTOGRAM_FIRST_COLUMN; p < HISTOGRAM_ROW_WIDTH; ++p) {
        if (counters[static_cast<std::size_t>(p)] > t) {
            row[static_cast<std::size_t>(p)] = HISTOGRAM_BAR;
        }
    }
    return row;
}

std::string histogram_axis() {
    std::string axis(HISTOGRAM_AXIS_WIDTH, ' ');
    for (int p = 0; p < HISTOGRAM_AXIS_WIDTH - 1; p += 5) {
        axis[static_cast<std::size_t>(p)] = p % 10 == 0 ? 'I' : '.';
    }
    axis.back() = '>';
    return axis;
}

void compute_threshold(BobinalixState& state, RunIo& io) {
    PulseCounters counters = count_magnitudes(state.pulses);
    int f = 0;
    std::int32_t m = 0;
    for (int d = 0; d < HISTOGRAM_BINS; ++d) {
        if (counters[static_cast<std::size_t>(d)] > m) { // strictly: a tie keeps the smaller
            m = counters[static_cast<std::size_t>(d)];
            f = d;
        }
    }
    state.seuil = (3 * f + 1) / 2;
    io.log_line("Periode la plus frequente = " + std::to_string(f));
    io.log_line("Seuil utilisé = " + std::to_string(state.seuil));
    io.log_line("");
    io.log_line("Histogramme des périodes");
    for (int j = ROW_STEPS; j >= 0; --j) {
        // In 64 bits: the count m may be close to INT32_MAX.
        std::int64_t t = j * (static_cast<std::int64_t>(m) + ROW_HEADROOM) / ROW_STEPS;
        io.log_line(histogram_row(counters, t));
    }
    io.log_line(histogram_axis());
    io.log_line("Si la conversion échoue, essayez de modifier les paramètres ou vérifiez la "
                "qualité du fichier .wav.");
    io.log_line("");
}
