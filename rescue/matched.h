#pragma once

// The third front end of the rescue decoder: bits read by correlation with
// the two known shapes of a bit, a timing path that depends on no level and
// on no single crossing.
//
// The span is conditioned (a high-pass takes out the offset, the wander and
// the low hum) and cut into frames by the conditioned crossings (the sync
// tone is the strongest part of the signal and survives where the bits'
// crossings do not). Between the sync runs of each frame, the whole
// sequence of bits is chosen at once: the path of 0 and 1 bits, each a
// little longer or shorter than its length (the tape's wow and the
// writer's jitter), from the end of one sync run to the start of the next,
// whose summed correlation with the signal is the greatest (a search over
// time, not over a count of bits). A bit is clear only when the best path
// that reads the other bit there scores lower by a margin: noise that
// favours neither, a notch, or a click that moves a crossing leave it
// doubtful.
//
// The periods it gives go through the same block framing as the other front
// ends'.

#include <cstdint>
#include <vector>

#include "rescue/blocks.h"
#include "rescue/retries.h"

namespace rescue {

// The blocks that the matched reading of `span` finds, `frame` giving what
// the first reading knew of it, its frames found by the conditioned
// crossings with `framing`, the bits' shapes sought in the samples
// conditioned with `signal`.
struct ConditionSettings;
void read_matched(const Frame& frame, const SampleSpan& span, std::uint32_t sample_rate,
                  const ConditionSettings& framing, const ConditionSettings& signal,
                  std::vector<BlockResult>& blocks);

} // namespace rescue
