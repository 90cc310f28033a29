#pragma once

// The rescue's own reading of a short stretch of a recording, for the report
// page to draw: the crossings its front end accepts and every period as it
// classifies them, read with the settings and lengths a block was read with.
// The one place where the page meets the decoder's stages.

#include <cstdint>
#include <vector>

#include "rescue/blocks.h"
#include "rescue/retries.h"

namespace rescue {

struct ExcerptReading {
    std::vector<double> crossings; // recording positions, in samples
    std::vector<Period> periods;
};

// Reads `span`, which opens some way before the stretch to show so that the
// front end has found the levels by then; only the crossings and periods
// from recording position `shown_from` on are kept.
ExcerptReading read_excerpt(const SampleSpan& span, std::uint32_t sample_rate, int sample_bits,
                            const BlockResult& block, double shown_from);

} // namespace rescue
