/*
 * Reads a span again through read_span_periods with a block's front end settings and bit lengths,
 * then drops what comes before the stretch to show.
 */
#include "rescue/excerpt.h"

namespace rescue {

ExcerptReading read_excerpt(const SampleSpan& span, std::uint32_t sample_rate, int sample_bits,
                            const BlockResult& block, double shown_from) {
    Timing timing;
    start_timing(timing, block.timing);
    // The lengths the block's bits had, or what its sync makes them.
    const float sync = block.sync_length > 0 ? block.sync_length : NOMINAL_SYNC;
    timing.sync = sync;
    // A length of 0 or less is replaced in proportion: a sync 10 % over nominal gives a zero 10 %
    // over nominal.
    timing.zero = block.zero_length > 0 ? block.zero_length : sync * (NOMINAL_ZERO / NOMINAL_SYNC);
    timing.one = block.one_length > 0 ? block.one_length : sync * (NOMINAL_ONE / NOMINAL_SYNC);
    std::vector<HalfPeriod> halves;
    ExcerptReading reading;
    read_span_periods(span, sample_rate, sample_bits, block.front, timing, halves, reading.periods);
    for (const HalfPeriod& half : halves) {
        if (half.end >= shown_from) {
            reading.crossings.push_back(half.end);
        }
    }
    // Periods are kept by their start: one that straddles shown_from goes, while a half-period
    // that straddles it still gives its crossing.
    std::erase_if(reading.periods, [shown_from](const Period& p) { return p.start < shown_from; });
    return reading;
}

} // namespace rescue
