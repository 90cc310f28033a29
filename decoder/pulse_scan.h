#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bobinalix/pulse_list.h"
#include "bobinalix/settings.h"
#include "bobinalix/status.h"
#include "decoder/recording_probe.h"

namespace decoder {

// The pulse scanners: one signed duration per half-period of the sample
// bytes, a half-period being the stretch between two accepted crossings of
// the zero level. Positive for a half-period at or above the zero level,
// negative for one below it; in units of 1/44,100 s whatever the
// recording's own rate.
//
// The rule, byte by byte: the last byte of each frame is its sample (plus
// 128, modulo 256, when a frame has more than one byte), and a sample is on
// the upper side when it is at least the zero level. A sample on the side of
// the side sample becomes the side sample. A sample on the other side is a
// crossing: ignored when twice its distance from the zero level is below the
// noise amplitude (the side sample stays, so the next sample on the new side
// is tested again), accepted otherwise. An accepted crossing ends a pulse of
// the frames since the last accepted one, negative when the side sample was
// on the lower side, and becomes the side sample.
//
// Two scanners follow the rule: the exact one, byte by byte, for every frame
// size, and the fast one for one-byte frames, which finds the crossings 64
// bytes at a time (decoder/crossings.h). The tests and the fuzz target hold
// them to the same pulses.

constexpr std::int64_t PULSE_UNITS_PER_SECOND = 44100;
// Half-periods of tape signal are tens of frames long at any usual rate.
constexpr std::size_t SHORT_DURATIONS = 256;

// The scan state carried from one chunk of sample bytes to the next.
struct PulseScan {
    int zero_level = 128;
    int noise_amplitude = 10; // crossings with 2 * |s - zero_level| below this are ignored
    std::uint32_t sample_rate = 44100;
    int bytes_per_frame = 1;
    int side_sample = 128; // the sample that stands for the side the signal is on
    std::int64_t last_crossing_frame = 0;
    std::int64_t frames_read = 0;
    int frame_bytes_read = 0; // bytes of the current frame read so far
    // pulse_duration of 0 to SHORT_DURATIONS - 1 frames, when the rate is
    // not 44,100 (where a duration is its frame count).
    std::vector<std::int32_t> short_durations;
};

PulseScan start_pulse_scan(const bobinalix::ConversionSettings& settings,
                           const common::WavLayout& format);

// The duration of `frames` frames at `rate`, scaled to 44,100 per second and
// rounded half up; beyond the signed 32-bit range it is INT32_MAX.
std::int32_t pulse_duration(std::int64_t frames, std::uint32_t rate);

// Scans a chunk of sample bytes and appends the pulses it completes: the
// fast scanner for frames of one byte, the exact one for wider frames.
// Returns 0 or ERR_OUT_OF_MEMORY.
bobinalix::StatusCode scan_pulse_chunk(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                                       bobinalix::PulseList& list);

// The exact scanner, byte by byte as the rule reads, for every frame size.
// Returns 0 or ERR_OUT_OF_MEMORY.
bobinalix::StatusCode scan_pulse_chunk_exact(PulseScan& scan, const std::uint8_t* data,
                                             std::size_t size, bobinalix::PulseList& list);

} // namespace decoder
