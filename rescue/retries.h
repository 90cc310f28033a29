#pragma once

// Local retries: a frame whose blocks are not all OK is read again from its
// own samples with other settings (a lower hysteresis finds a crossing that a
// weak stretch lost, a higher one ignores a click, the other pairing of the
// half-periods, no merging or more merging of short ones). A reading proves
// a block only with a second one: a block that a retry reads whole is OK
// only when another reading (the first one or another retry) gives the same
// bytes at the same place, and an OK block that another reading contradicts
// is OK no more. The reading that proves the most blocks is kept, with the
// proven blocks of the others in the place of its damaged entries; nothing
// is ever guessed into place.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rescue/blocks.h"

namespace rescue {

// Two tracks of a head summed out of time: each sample is the tape's plus
// `gain` times the tape's `delay` samples earlier, over 1 + gain.
struct TwoTracks {
    double delay = 0;
    double gain = 0;
};

// The samples of a frame's span: [first_position, first_position + count).
struct SampleSpan {
    const std::uint8_t* eight_bit = nullptr; // one of the two is set
    const std::int16_t* levels = nullptr;
    std::size_t count = 0;
    std::int64_t first_position = 0;
    // The mains hum the conditioned readings take from the samples first,
    // `count` of them; none when null.
    const std::vector<float>* hum = nullptr;
    // Two tracks summed, undone by the conditioned readings after the hum;
    // none when null.
    const TwoTracks* tracks = nullptr;
};

// The half-periods and the classified periods of `span`, read with
// `front` from the levels of its first window (a span opens on sync signal)
// and with `timing` as it is set, which follows the lengths as it goes.
void read_span_periods(const SampleSpan& span, std::uint32_t sample_rate, int sample_bits,
                       const FrontEndSettings& front, Timing& timing,
                       std::vector<HalfPeriod>& halves, std::vector<Period>& periods);

// Reads `frame` again over `span` and replaces `blocks` (the frame's blocks
// from the first reading) by what the readings prove together.
void retry_frame(const Frame& frame, const SampleSpan& span, std::uint32_t sample_rate,
                 int sample_bits, std::vector<BlockResult>& blocks);

// The blocks that one reading of `span` with the given settings finds,
// `frame` giving where the reading starts from. Exposed for the tests.
struct ConditionSettings;
void read_conditioned(const Frame& frame, const SampleSpan& span, std::uint32_t sample_rate,
                      const ConditionSettings& settings, std::vector<BlockResult>& blocks);
// The frames of that reading, before their blocks are read.
std::vector<Frame> conditioned_frames(const Frame& frame, const SampleSpan& span,
                                      std::uint32_t sample_rate, const ConditionSettings& settings);
// The blocks of frames found again, but those before the span of `frame`.
void blocks_of_frames(const Frame& frame, const std::vector<Frame>& frames,
                      std::vector<BlockResult>& blocks);
void read_span(const Frame& frame, const SampleSpan& span, std::uint32_t sample_rate,
               int sample_bits, const FrontEndSettings& front, const TimingSettings& timing,
               std::vector<BlockResult>& blocks);

} // namespace rescue
