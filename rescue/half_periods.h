#pragma once

// The signal front end of the rescue decoder: follows the level of the
// recording and cuts it into half-periods.
//
// The centre and the swing come from the highest and lowest levels of each
// block of 64 samples, the middle one of the last three blocks (a click
// fills one block, and moves nothing), followed with separate attack and
// release: a louder stretch is taken at once, a fainter one within a few
// blocks, and a drop of 40 dB within three, so the hysteresis is back in a
// few periods. A DC offset, the sag that a high-pass filter leaves, a faint
// or a loud recording, a fading one and a deck's gain control are all
// followed. A crossing counts only once the signal has gone past the centre
// by a fraction of the swing (hysteresis), so hiss around the centre makes
// no crossing; its time is taken where the signal crossed the centre,
// between two samples, which keeps the lengths exact at low rates.
//
// The samples are taken 64 at a time, a block, with the thresholds of the
// block's start: three bit masks per block (below the lower threshold, above
// the upper one, at or above the centre) find every crossing without a test
// per sample. Blocks are counted from where the front end started, a
// partial one waiting for the next samples, so a recording scanned in chunks
// of any size gives exactly what one scan of the whole gives.
//
// A stretch without any crossing that grows longer than a long silence is
// marked as such once, at the end of the block where it does: the stages
// after it close what it ends at once, and the decoder's window does not
// have to hold the whole silence (digital silence or a constant level can
// last for hours).
//
// The scan is a pure function over a chunk of samples and the small state
// below, so the reader streams the recording through it, and the retries, the
// tests and the fuzz target call it on memory alone.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rescue {

// Lengths are counted in tape units of 1/44,100 s, the rate of the tapes that
// bobinalix writes, whatever the recording's own rate.
constexpr double TAPE_UNITS_PER_SECOND = 44100.0;
constexpr int BLOCK_SAMPLES = 64;

// A stretch without crossings is marked as a silence once it lasts this long.
constexpr double SILENCE_SECONDS = 0.5;

enum class HalfMark : std::uint8_t {
    None,
    Silence,      // no crossing ends it yet: the silence mark (length so far)
    AfterSilence, // the half that a silence mark announced, now ended
};

// One stretch of signal between two accepted crossings.
struct HalfPeriod {
    double end = 0;    // recording position of the crossing that ends it, in samples
    float length = 0;  // in tape units
    bool high = false; // spent above the centre
    HalfMark mark = HalfMark::None;
    std::uint16_t swing = 0; // the swing followed when it ended, full scale 65535
};

struct FrontEndSettings {
    // A crossing is accepted once the signal is this fraction of the swing
    // past the centre.
    float hysteresis = 0.3f;
};

// The three masks of one block, bit i for its sample i, and its extremes.
struct BlockMasks {
    std::uint64_t below = 0; // under the lower threshold
    std::uint64_t above = 0; // over the upper threshold
    std::uint64_t upper = 0; // at or above the centre
    int highest = 0;         // the block's extremes, in the samples' own type
    int lowest = 0;
};

// The thresholds of a block, as levels of the samples' own type: a sample
// is below when it is at most `lower`, above when at least `upper`, on the
// upper side when at least `centre`. A threshold that no sample can reach is
// outside the type's range.
struct BlockThresholds {
    int lower = 0;
    int upper = 0;
    int centre = 0;
    bool operator==(const BlockThresholds&) const = default;
};

struct FrontEnd {
    // Fixed for a recording.
    FrontEndSettings settings;
    double units_per_sample = 1;
    float floor = 0;       // the smallest hysteresis, as a level (full scale 32767)
    int window_blocks = 1; // blocks per step of the levels (readers start on one)
    double max_edge = 0;   // samples an edge may take from the centre to the threshold
    double silence = 0;    // samples without a crossing that make a silence

    // Carried from chunk to chunk. The levels are in the samples' own units.
    std::int64_t position = 0;   // recording position of the next block's first sample
    int side = 0;                // +1 above the centre, -1 below, 0 before the first crossing
    double last_crossing = -1;   // position of the last accepted crossing
    bool silence_marked = false; // the stretch since it is marked as a silence
    float high = 0;              // followed highest and lowest levels
    float low = 0;
    bool levels_known = false;
    BlockThresholds limits; // the thresholds of the next block, as whole samples...
    float own_lower = 0;    // ... and exactly
    float own_upper = 0;
    float own_centre = 0;
    std::uint16_t swing = 0; // high - low, as a level (full scale 65535)
    // The thresholds the levels give after the last block, taken one block
    // later: the next block's crossings do not wait for them.
    BlockThresholds next_limits;
    float next_lower = 0;
    float next_upper = 0;
    float next_centre = 0;
    std::uint16_t next_swing = 0;
    // The extremes of the last three blocks (all three the first block's
    // until there are three).
    int block_highs[3] = {};
    int block_lows[3] = {};
    bool blocks_seen = false;
    int block_slot = 0; // where the next block's extremes go
    // The last block's extremes left the levels and thresholds as they were.
    bool levels_settled = false;
    bool have_previous = false;
    std::uint64_t previous_upper = 0; // the last block's centre mask
    // The last whole block's samples, in their own type, for crossings that fall
    // just before a block; and the samples of a partial block waiting for
    // the next chunk.
    float previous[BLOCK_SAMPLES] = {};
    std::uint8_t waiting8[BLOCK_SAMPLES] = {};
    std::int16_t waiting16[BLOCK_SAMPLES] = {};
    int waiting = 0;
};

// Levels are signed, full scale 32767; 8-bit samples stand for
// (byte - 128) * 256.
constexpr int EIGHT_BIT_CENTRE = 128;
constexpr int EIGHT_BIT_STEP = 256;
inline float sample_level(std::uint8_t sample) {
    return static_cast<float>((static_cast<int>(sample) - EIGHT_BIT_CENTRE) * EIGHT_BIT_STEP);
}
inline float sample_level(std::int16_t sample) {
    return static_cast<float>(sample);
}

// Prepares a front end for a recording of `sample_rate` whose samples have
// `sample_bits` of resolution, starting at recording position `position`.
void start_front_end(FrontEnd& front, std::uint32_t sample_rate, int sample_bits,
                     const FrontEndSettings& settings, std::int64_t position = 0);

// Starts from the levels of the first `count` samples (a retry over a
// stretch of sync signal), instead of learning them from the first blocks.
void preset_levels(FrontEnd& front, const std::uint8_t* samples, std::size_t count);
void preset_levels(FrontEnd& front, const std::int16_t* samples, std::size_t count);

// Scans `count` samples that follow the ones already scanned and appends a
// half-period for each crossing accepted. The stretch before the first
// crossing gives none. The form must match the samples the front end was
// started with, for the whole recording.
void scan_samples(FrontEnd& front, const std::uint8_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out);
void scan_samples(FrontEnd& front, const std::int16_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out);
// The same into room the caller made, for at most `count` samples: at most
// half_periods_at_most(count) half-periods. Returns how many it wrote.
constexpr std::size_t half_periods_at_most(std::size_t count) {
    return (count / BLOCK_SAMPLES + 2) * (BLOCK_SAMPLES + 1);
}
std::size_t scan_samples_into(FrontEnd& front, const std::uint8_t* samples, std::size_t count,
                              HalfPeriod* halves);
std::size_t scan_samples_into(FrontEnd& front, const std::int16_t* samples, std::size_t count,
                              HalfPeriod* halves);
// At the end of the recording: scans the partial block still waiting.
void flush_front_end(FrontEnd& front, bool eight_bit, std::vector<HalfPeriod>& out);

// The masks of `count` (at most 64) samples against `limits`, sample by
// sample, and the same 64 at a time with the processor's vector
// instructions; both must agree. Exposed for the tests and the fuzz target.
BlockMasks plain_block_masks(const std::uint8_t* samples, int count, const BlockThresholds& limits);
BlockMasks plain_block_masks(const std::int16_t* samples, int count, const BlockThresholds& limits);
BlockMasks fast_block_masks(const std::uint8_t* samples, const BlockThresholds& limits);
BlockMasks fast_block_masks(const std::int16_t* samples, const BlockThresholds& limits);

} // namespace rescue
