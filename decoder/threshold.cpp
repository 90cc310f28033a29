#include "decoder/threshold.h"

namespace decoder {

using bobinalix::LOG_BAR_BYTE;
using bobinalix::LongPulse;
using bobinalix::PULSE_ESCAPE;
using bobinalix::PulseList;
using bobinalix::RunIo;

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

constexpr std::size_t BYTE_VALUES = 256;
constexpr std::size_t COUNTER_SETS = 8;

} // namespace

PulseCounters count_magnitudes(const PulseList& list) {
    // The entries' bytes are counted first, each byte value on its own. Tape
    // signal repeats a few values, so one set of counters would make every
    // increment wait for the one before; several sets, added at the end, let
    // them overlap.
    std::array<std::array<std::int32_t, BYTE_VALUES>, COUNTER_SETS> sets{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.entries.data());
    const auto count = static_cast<std::size_t>(list.count);
    std::size_t i = 0;
    for (; i + COUNTER_SETS <= count; i += COUNTER_SETS) {
        for (std::size_t set = 0; set < COUNTER_SETS; ++set) {
            sets[set][bytes[i + set]] += 1;
        }
    }
    for (; i < count; ++i) {
        sets[0][bytes[i]] += 1;
    }
    PulseCounters counters{};
    for (const auto& set : sets) {
        for (std::size_t value = 0; value < BYTE_VALUES; ++value) {
            const auto entry = static_cast<std::int8_t>(value);
            if (entry != PULSE_ESCAPE) {
                counters[histogram_bin(entry)] += set[value];
            }
        }
    }
    // The escapes stand for the long pulses, which are counted by their value.
    for (const LongPulse& pulse : list.long_pulses) {
        counters[histogram_bin(pulse.value)] += 1;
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

void compute_threshold(const PulseList& pulses, std::int32_t& seuil, RunIo& io) {
    PulseCounters counters = count_magnitudes(pulses);
    int f = 0;
    std::int32_t m = 0;
    for (int d = 0; d < HISTOGRAM_BINS; ++d) {
        if (counters[static_cast<std::size_t>(d)] > m) { // strictly: a tie keeps the smaller
            m = counters[static_cast<std::size_t>(d)];
            f = d;
        }
    }
    seuil = (3 * f + 1) / 2;
    io.log_line("Periode la plus frequente = " + std::to_string(f));
    io.log_line("Seuil utilisé = " + std::to_string(seuil));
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

} // namespace decoder
