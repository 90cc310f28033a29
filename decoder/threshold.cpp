#include "decoder/threshold.h"

namespace {

constexpr int ROW_STEPS = 10;
constexpr int ROW_HEADROOM = 5; // the top row's threshold m + 5 is above every count

} // namespace

namespace {

std::size_t histogram_bin(std::int32_t entry) {
    // Magnitudes are at most INT32_MAX: entries are clamped, never INT32_MIN.
    auto magnitude = static_cast<std::uint32_t>(entry < 0 ? -entry : entry);
    return magnitude < HISTOGRAM_BINS ? magnitude : HISTOGRAM_BINS - 1;
}

} // namespace

PulseCounters count_magnitudes(const PulseList& list) {
    // Tape signal repeats a few magnitudes, so one set of counters would make
    // every increment wait for the one before; four sets, added at the end,
    // let them overlap.
    std::array<PulseCounters, 4> sets{};
    const std::int32_t* entries = list.entries.data();
    const auto count = static_cast<std::size_t>(list.count);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        sets[0][histogram_bin(entries[i])] += 1;
        sets[1][histogram_bin(entries[i + 1])] += 1;
        sets[2][histogram_bin(entries[i + 2])] += 1;
        sets[3][histogram_bin(entries[i + 3])] += 1;
    }
    for (; i < count; ++i) {
        sets[0][histogram_bin(entries[i])] += 1;
    }
    PulseCounters counters{};
    for (const PulseCounters& set : sets) {
        for (std::size_t d = 0; d < counters.size(); ++d) {
            counters[d] += set[d];
        }
    }
    return counters;
}

std::string histogram_row(const PulseCounters& counters, std::int64_t t) {
    std::string row(HISTOGRAM_ROW_WIDTH, HISTOGRAM_EMPTY);
    for (int p = HISTOGRAM_FIRST_COLUMN; p < HISTOGRAM_ROW_WIDTH; ++p) {
        if (counters[static_cast<std::size_t>(p)] > t) {
            row[static_cast<std::size_t>(p)] = LOG_BAR_BYTE;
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
