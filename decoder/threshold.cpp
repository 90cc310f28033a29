#include "decoder/threshold.h"

#include <algorithm>

#include "common/cpu_features.h"

// NO_SIMD builds the counting that a processor without AVX-512 gets.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(NO_SIMD) &&         \
    defined(__x86_64__)
#define THRESHOLD_X86 1
#include <immintrin.h>
#endif

namespace decoder {

using common::cpu_has_avx512;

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

using ByteCounts = std::array<std::array<std::int32_t, BYTE_VALUES>, COUNTER_SETS>;

// Counts bytes `from` to `to` into the sets, each byte value on its own. Tape
// signal repeats a few values, so one set of counters would make every
// increment wait for the one before; several sets, added at the end, let
// them overlap.
void count_bytes(const std::uint8_t* bytes, std::size_t from, std::size_t to, ByteCounts& sets) {
    std::size_t i = from;
    for (; i + COUNTER_SETS <= to; i += COUNTER_SETS) {
        for (std::size_t set = 0; set < COUNTER_SETS; ++set) {
            sets[set][bytes[i + set]] += 1;
        }
    }
    for (; i < to; ++i) {
        sets[0][bytes[i]] += 1;
    }
}

#if defined(THRESHOLD_X86)

// The entries' commonest values, counted 64 at a time: each compared with
// all the bytes of a block at once and its matches counted from the mask;
// only the other bytes of a block are counted one at a time. Tape signal is
// mostly the few lengths of its two half-periods on either side, and a
// sample of the list tells which they are.
constexpr std::size_t COMMON_VALUES = 12;
constexpr std::size_t SAMPLE_STRETCHES = 16;
constexpr std::size_t SAMPLE_STRETCH = 256;
constexpr std::size_t BLOCK = 64;

[[gnu::target("avx512f,avx512bw,bmi,popcnt")]] void
count_bytes_avx512(const std::uint8_t* bytes, std::size_t count, ByteCounts& sets) {
    // The sample: stretches spread over the whole list, as a recording may
    // begin with something else than its data (a leader, silence, noise).
    std::array<std::int32_t, BYTE_VALUES> seen{};
    for (std::size_t stretch = 0; stretch < SAMPLE_STRETCHES; ++stretch) {
        const std::size_t from = count / SAMPLE_STRETCHES * stretch;
        const std::size_t to = std::min(count, from + SAMPLE_STRETCH);
        for (std::size_t j = from; j < to; ++j) {
            seen[bytes[j]] += 1;
        }
    }
    std::array<std::uint8_t, COMMON_VALUES> common{};
    std::array<std::int32_t, BYTE_VALUES> taken{};
    for (std::uint8_t& value : common) {
        std::size_t best = 0;
        for (std::size_t v = 1; v < BYTE_VALUES; ++v) {
            best = seen[v] > seen[best] ? v : best;
        }
        value = static_cast<std::uint8_t>(best);
        taken[best] = seen[best];
        seen[best] = -1; // taken: a value seen nowhere may fill the rest, once each
    }
    // A sample that the common values hardly cover (noise) is counted as
    // before, one byte at a time: the comparisons would only add to it.
    std::int64_t covered = 0;
    std::int64_t rest = 0;
    for (std::size_t v = 0; v < BYTE_VALUES; ++v) {
        rest += seen[v] < 0 ? 0 : seen[v];
    }
    for (const std::uint8_t value : common) {
        covered += taken[value];
    }
    if (4 * covered < 3 * (covered + rest)) {
        count_bytes(bytes, 0, count, sets);
        return;
    }
    __m512i wanted[COMMON_VALUES];
    for (std::size_t k = 0; k < COMMON_VALUES; ++k) {
        wanted[k] = _mm512_set1_epi8(static_cast<char>(common[k]));
    }
    std::array<std::uint64_t, COMMON_VALUES> matches{};
    std::size_t i = 0;
    for (; i + BLOCK <= count; i += BLOCK) {
        const __m512i block = _mm512_loadu_si512(bytes + i);
        std::uint64_t others = ~std::uint64_t{0};
        for (std::size_t k = 0; k < COMMON_VALUES; ++k) {
            const std::uint64_t same = _mm512_cmpeq_epi8_mask(block, wanted[k]);
            matches[k] += static_cast<std::uint64_t>(_mm_popcnt_u64(same));
            others &= ~same;
        }
        for (std::size_t set = 0; others != 0; others &= others - 1, ++set) {
            sets[set % COUNTER_SETS][bytes[i + static_cast<std::size_t>(_tzcnt_u64(others))]] += 1;
        }
    }
    count_bytes(bytes, i, count, sets);
    for (std::size_t k = 0; k < COMMON_VALUES; ++k) {
        sets[0][common[k]] += static_cast<std::int32_t>(matches[k]);
    }
}

#endif

} // namespace

PulseCounters count_magnitudes(const PulseList& list) {
    // The entries' bytes are counted first, each byte value on its own.
    ByteCounts sets{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.entries.data());
    const auto count = static_cast<std::size_t>(list.count);
#if defined(THRESHOLD_X86)
    if (cpu_has_avx512()) {
        count_bytes_avx512(bytes, count, sets);
    } else {
        count_bytes(bytes, 0, count, sets);
    }
#else
    count_bytes(bytes, 0, count, sets);
#endif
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
