// The scanners' instruction sets under Windows: every crossing finder of the
// decoder, every edge finder of magnetrix, and the bulk byte reader, against
// plain readings, one entry at a time, of the rules their headers state, on
// random signal. The AVX2 ones run only where the processor has AVX2, the
// AVX-512 one only where it has AVX-512; the one each program chooses always
// runs.
// Prints a PASS or FAIL line per check, for tests/windows/run_wine_tests.sh.

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bobinalix/pulse_list.h"
#include "bobinalix/state.h"
#include "common/cpu_features.h"
#include "console/edges.h"
#include "decoder/bit_reader.h"
#include "decoder/crossings.h"

using namespace bobinalix;
using namespace common;
using namespace console;
using namespace decoder;

namespace {

// Raised by report for each failed check and read once, at the end of main, for the exit code.
int failures = 0;

void report(bool passed, const char* what) {
    std::printf("%s %s\n", passed ? "PASS" : "FAIL", what);
    failures += passed ? 0 : 1;
}

// Builds exactly size bytes by alternating runs of 1 to 40 samples on the two sides of 128, the
// first run being high. The generator comes by reference, so each call continues its sequence, and
// a fixed seed gives the same signals on every run.
std::vector<std::uint8_t> noisy_signal(std::mt19937& random, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    bool high = false;
    while (bytes.size() < size) {
        high = !high;
        const std::size_t run = 1 + random() % 40;
        for (std::size_t i = 0; i < run && bytes.size() < size; ++i) {
            // About one sample in four falls in 120 to 136 whichever side the run is on, so values
            // close to the thresholds, and 128 itself, come up often.
            const int level = random() % 4 == 0 ? 120 + static_cast<int>(random() % 17)
                              : high            ? 128 + static_cast<int>(random() % 128)
                                                : static_cast<int>(random() % 128);
            bytes.push_back(static_cast<std::uint8_t>(level));
        }
    }
    return bytes;
}

using CrossingFinder = std::size_t (*)(const std::uint8_t*, std::size_t, const StrongLevels&, bool&,
                                       std::uint16_t*);

// Reseeds for each finder, so all of them face the same 300 signals. One wrong place or a wrong
// final side in a single round fails the whole check.
bool crossings_match(CrossingFinder finder) {
    std::mt19937 random(1);
    for (int round = 0; round < 300; ++round) {
        // Sizes go from 0 to 3887 in steps of 13. As 13 is odd, the lengths leave varied
        // remainders after blocks of 16, 32 or 64 bytes, so the ends of the signal are tried too.
        // The largest place, 3887, fits in 16 bits.
        const std::size_t size = static_cast<std::size_t>(round) * 13;
        const std::vector<std::uint8_t> bytes = noisy_signal(random, size);
        const StrongLevels levels = strong_levels(128, static_cast<int>(random() % 30));
        bool plain_upper = round % 2 == 0;
        std::vector<std::uint16_t> expected;
        for (std::size_t i = 0; i < size; ++i) {
            // From the upper side only a byte at or below low_max crosses, and from the lower side
            // only one at or above high_min. A byte between the two leaves the side as it was.
            const bool crossing =
                plain_upper ? bytes[i] <= levels.low_max : bytes[i] >= levels.high_min;
            if (crossing) {
                plain_upper = !plain_upper;
                // Places count from one: a crossing on the very first byte is stored as 1.
                expected.push_back(static_cast<std::uint16_t>(i + 1));
            }
        }
        // A byte gives at most one crossing, so size entries hold every place, with the slack on
        // top. The count returned then trims the vector for the comparison.
        std::vector<std::uint16_t> places(size + CROSSING_SLACK);
        bool upper = round % 2 == 0;
        places.resize(finder(bytes.data(), size, levels, upper, places.data()));
        if (places != expected || upper != plain_upper) {
            return false;
        }
    }
    return true;
}

using EdgeFinder = std::size_t (*)(const std::uint8_t*, std::size_t, int, std::uint64_t&,
                                   std::uint32_t*);

// Works as crossings_match does, but the places count from zero and the state carried through is
// whether the last sample was on the wanted side.
bool edges_match(EdgeFinder finder) {
    std::mt19937 random(2);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = static_cast<std::size_t>(round) * 13;
        const std::vector<std::uint8_t> levels = noisy_signal(random, size);
        const int sens = round % 2 == 0 ? 1 : -1;
        // Starting at 1 means a signal that begins on the wanted side gives no edge there. With
        // sens 1, the levels 130, 90, 128, 200 give one edge, at 2: 90 clears the state, 128 sets
        // it again, and 200 only continues.
        std::uint64_t plain_arrival = 1;
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < size; ++i) {
            // The level 128 counts as arrived in both directions.
            const bool here = sens > 0 ? levels[i] >= 128 : levels[i] <= 128;
            if (here && plain_arrival == 0) {
                expected.push_back(static_cast<std::uint32_t>(i));
            }
            plain_arrival = here ? 1 : 0;
        }
        std::vector<std::uint32_t> places(size + EDGE_SLACK);
        std::uint64_t arrival = 1;
        places.resize(finder(levels.data(), size, sens, arrival, places.data()));
        if (places != expected || arrival != plain_arrival) {
            return false;
        }
    }
    return true;
}

// Fills two states with the same pulses, reads one byte by byte and the other in a single call,
// then compares the bytes and the final cursors.
bool bulk_bytes_match() {
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        const std::size_t count = static_cast<std::size_t>(round) * 11;
        std::vector<std::int32_t> pulses(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Now and then a duration too long for its byte.
            const auto value =
                static_cast<std::int32_t>(random() % 7 == 0 ? random() % 400 : random() % 60);
            // Even rounds alternate a random duration with a fixed -14; odd rounds give each
            // duration a random sign, so neighbours may share one.
            pulses[i] =
                round % 2 == 0 ? (i % 2 == 0 ? value : -14) : (random() % 2 == 0 ? value : -value);
        }
        BobinalixState one_by_one;
        BobinalixState bulk;
        for (BobinalixState* state : {&one_by_one, &bulk}) {
            // The extra entry keeps the request above zero in round 0, where count is 0.
            if (!state->pulses.entries.take(count + 1, count + 1)) {
                return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (store_pulse(state->pulses, i, pulses[i]) != STATUS_OK) {
                    return false;
                }
            }
            state->pulses.count = static_cast<std::int32_t>(count);
            state->seuil = 21;
        }
        std::vector<std::uint8_t> expected;
        // The shared cursor carries the position from one call to the next, and a negative result
        // ends the reading.
        for (int byte = read_byte(one_by_one.pulses, one_by_one.seuil, one_by_one.pulse_cursor);
             byte >= 0;
             byte = read_byte(one_by_one.pulses, one_by_one.seuil, one_by_one.pulse_cursor)) {
            expected.push_back(static_cast<std::uint8_t>(byte));
        }
        // The buffer holds one byte per eight entries plus one, so it is never empty: 11 entries
        // give room for 2. Its length is the limit handed to read_bytes.
        std::vector<std::uint8_t> bytes(count / 8 + 1);
        bytes.resize(static_cast<std::size_t>(read_bytes(bulk.pulses, bulk.seuil, bulk.pulse_cursor,
                                                         bytes.data(),
                                                         static_cast<std::int32_t>(bytes.size()))));
        // Equal bytes are not enough: a cursor left elsewhere would make a later read start at a
        // different pulse.
        if (bytes != expected || bulk.pulse_cursor != one_by_one.pulse_cursor) {
            return false;
        }
    }
    return true;
}

} // namespace

int main() {
    std::printf("processor with AVX2: %s\n", cpu_has_avx2() ? "yes" : "no");
    std::printf("processor with AVX-512: %s\n", cpu_has_avx512() ? "yes" : "no");
    report(crossings_match(find_crossings_portable), "crossings, portable");
    report(crossings_match(find_crossings_sse2), "crossings, SSE2");
    // Calling a finder whose instructions the processor lacks would stop the program, so the test
    // comes first. A skipped check prints no line and does not count as a failure.
    if (cpu_has_avx2()) {
        report(crossings_match(find_crossings_avx2), "crossings, AVX2");
    }
    if (cpu_has_avx512()) {
        report(crossings_match(find_crossings_avx512), "crossings, AVX-512");
    }
    report(crossings_match(find_crossings), "crossings, the chosen finder");
    report(edges_match(find_edges_portable), "edges, portable");
    report(edges_match(find_edges_sse2), "edges, SSE2");
    if (cpu_has_avx2()) {
        report(edges_match(find_edges_avx2), "edges, AVX2");
    }
    report(edges_match(find_edges), "edges, the chosen finder");
    report(bulk_bytes_match(), "bytes read 64 entries at a time");
    return failures == 0 ? 0 : 1;
}
