#pragma once

// The signal front end of the rescue decoder: follows the level of the
// recording and cuts it into half-periods.
//
// The centre and the swing come from the highest and lowest levels of short
// windows of the signal (about three sync periods long), so a DC offset, the
// sag that a high-pass filter leaves, a faint or a loud recording and a fading
// one are all followed. A crossing counts only once the signal has gone past
// the centre by a fraction of the swing (hysteresis), so hiss around the
// centre makes no crossing; its time is taken where the signal crossed the
// centre, between two samples, which keeps the lengths exact at low rates.
//
// The scan is a pure function over a chunk of samples and the small state
// below, so the reader streams the recording through it, and the retries, the
// tests and the fuzz target call it on memory alone.

#include <cstddef>
#include <cstdint>
#include <vector>

// Lengths are counted in tape units of 1/44,100 s, the rate of the tapes that
// bobinalix writes, whatever the recording's own rate.
constexpr double kTapeUnitsPerSecond = 44100.0;

// One stretch of signal between two accepted crossings.
struct HalfPeriod {
    double start = 0; // recording positions of the crossings around it, in samples
    double end = 0;
    float length = 0; // in tape units
    float centre = 0; // the centre and the swing followed when it ended, in level units
    float swing = 0;
    bool high = false; // spent above the centre
};

struct FrontEndSettings {
    // A crossing is accepted once the signal is this fraction of the swing
    // past the centre.
    float hysteresis = 0.3f;
};

struct FrontEnd {
    // Fixed for a recording.
    FrontEndSettings settings;
    double units_per_sample = 1;
    float floor = 0;     // the smallest hysteresis, in level units
    int window = 1;      // samples per level window
    double max_edge = 0; // samples an edge may take from the centre to the threshold

    // Carried from chunk to chunk.
    std::int64_t position = 0; // recording position of the next sample
    float previous = 0;
    bool have_previous = false;
    int side = 0;              // +1 above the centre, -1 below, 0 before the first crossing
    double last_crossing = -1; // position of the last accepted crossing
    double centre_down = -1;   // latest crossings of the centre, each way
    double centre_up = -1;
    float high = 0; // followed highest and lowest levels
    float low = 0;
    bool levels_known = false;
    float centre = 0;
    float threshold = 0; // distance past the centre that accepts a crossing
    float window_max = 0;
    float window_min = 0;
    int window_fill = 0;
};

// Levels are signed, full scale 32767; 8-bit samples stand for
// (byte - 128) * 256.
inline float sample_level(std::uint8_t sample) {
    return static_cast<float>((static_cast<int>(sample) - 128) * 256);
}
inline float sample_level(std::int16_t sample) {
    return static_cast<float>(sample);
}

// Prepares a front end for a recording of `sample_rate` whose samples have
// `sample_bits` of resolution, starting at recording position `position`.
void start_front_end(FrontEnd& front, std::uint32_t sample_rate, int sample_bits,
                     const FrontEndSettings& settings, std::int64_t position = 0);

// Starts from a centre and swing already known (a retry over a stretch that
// the main pass has followed), instead of learning them from the first window.
void preset_levels(FrontEnd& front, float centre, float swing);

// Scans `count` samples that follow the ones already scanned and appends a
// half-period for each crossing accepted. The stretch before the first
// crossing gives none.
void scan_samples(FrontEnd& front, const std::uint8_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out);
void scan_samples(FrontEnd& front, const std::int16_t* samples, std::size_t count,
                  std::vector<HalfPeriod>& out);
