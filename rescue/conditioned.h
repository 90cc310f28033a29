#pragma once

// The second front end of the rescue decoder, for the stretches that the
// first one could not read whole: it reads the samples of a frame's span
// again, conditioned first, and cuts them at a fixed centre.
//
// - A high-pass well below the lowest tone of the signal (the sync's 588 Hz)
//   takes out a DC offset, the baseline's wander and the low harmonics of
//   mains hum, so the centre is the signal's zero and needs no following.
// - The local level is the mean of the signal's size over about a sync
//   period, centred: it follows a drop of 40 dB within a period and a deck's
//   gain control at once, and a notch that leaves one bit's tone faint (two
//   tracks summed out of time) still leaves that tone a hysteresis of its
//   own size, where the extremes of the louder tone would hide it.
// - Impulses (clicks, crackle) can be clipped at a few times that level.
// - A short smoothing (a box a few tape units wide, shorter than any half of
//   the signal) averages hiss and the few steps of a faint 8-bit recording
//   into a level with fractions.
//
// Its crossings are the signal's zero crossings, between two samples, once
// the signal has passed a fraction of the local level: timing that depends
// on no followed extreme. The half-periods go on through the same periods,
// frames and blocks as the first front end's.

#include <cstdint>
#include <vector>

#include "rescue/half_periods.h"
#include "rescue/retries.h"

namespace rescue {

struct ConditionSettings {
    float highpass_hz = 150; // the high-pass's corner
    float smooth_units = 0;  // the smoothing box, in tape units; 0: none
    float clip = 0;          // impulses clipped at this many times the level; 0: none
    float hysteresis = 0.3f; // a crossing counts past this share of the level
    float level_units = 64;  // the local level's window, in tape units
    float even_units = 0;    // the signal divided by its local level over this
                             // window (tape units), so that drops of the level
                             // read as the rest; 0: not
};

// The mains hum of `span` (50 or 60 Hz, or a little off, and its harmonics
// under the signal's lowest tone, their levels and phases followed over
// tenths of a second), to be taken from its samples; empty when there is no
// hum worth the name.
std::vector<float> span_hum(const SampleSpan& span, std::uint32_t sample_rate);

// Two tracks of a head summed out of time (a notch on one bit's tone): the
// delay and gain that, undone, leave the span's signal clearly nearest two
// levels, the same on two stretches side by side in the middle of the bits
// between recording positions `from` and `to`; no gain when none does.
TwoTracks span_tracks(const SampleSpan& span, std::uint32_t sample_rate, double from, double to);
// Undoes the sum of two tracks in `x`.
void undo_comb(std::vector<float>& x, const TwoTracks& tracks);

// The conditioned samples of `span`, full scale 32767, its hum taken out
// first and two tracks summed undone when it carries them.
void condition_span(const SampleSpan& span, std::uint32_t sample_rate,
                    const ConditionSettings& settings, std::vector<float>& out);

// The half-periods of conditioned samples that start at recording position
// `first_position`, cut with the hysteresis and level window of `settings`.
void scan_conditioned(const std::vector<float>& samples, std::int64_t first_position,
                      std::uint32_t sample_rate, const ConditionSettings& settings,
                      std::vector<HalfPeriod>& out);

} // namespace rescue
