#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_source.h"
#include "common/run_io.h"
#include "common/state.h"
#include "decoder/recording_probe.h"

// Pulse extraction: one signed duration per half-period of the recording,
// a half-period being the stretch between two accepted crossings of the zero
// level. Positive for a half-period at or above the zero level, negative for
// one below it; in units of 1/44,100 s whatever the recording's own rate.

constexpr std::int64_t PULSE_UNITS_PER_SECOND = 44100;
constexpr std::size_t PULSE_LIST_START_CAPACITY = 65536;
constexpr std::size_t PULSE_READ_CHUNK = 256 * 1024;
// Half-periods of tape signal are tens of frames long at any usual rate.
constexpr std::size_t SHORT_DURATIONS = 256;

// The scan state carried from one chunk of sample bytes to the next.
struct PulseScan {
    int zero_level = 128;     // Z
    int noise_amplitude = 10; // crossings with 2 * |s - Z| below this are ignored
    std::uint32_t sample_rate = 44100;
    int bytes_per_frame = 1; // B
    int prev = 128;          // the sample that stands for the side the signal is on
    std::int64_t a = 0;      // frame number of the last accepted crossing
    std::int64_t n = 0;      // frames read so far
    int k = 0;               // bytes of the current frame read so far
    // pulse_duration of 0 to SHORT_DURATIONS - 1 frames, when the rate is
    // not 44,100 (where a duration is its frame count).
    std::vector<std::int32_t> short_durations;
};

PulseScan start_pulse_scan(const ConversionSettings& settings, const RecordingFormat& format);

// The duration of `frames` frames at `rate`, scaled to 44,100 per second and
// rounded half up; beyond the signed 32-bit range it is INT32_MAX.
std::int32_t pulse_duration(std::int64_t frames, std::uint32_t rate);

// Releases the list's storage and takes it anew with room for 65,536 entries.
// Returns 0 or ERR_OUT_OF_MEMORY.
int start_pulse_list(PulseList& list);

// Sets aside address space for every entry that a recording of `frames`
// frames can give, without changing the list's capacity, so that the list
// grows to there without ever moving its entries. For an empty list only;
// merely a speed-up: without the address space the list grows as usual.
void reserve_pulse_storage(PulseList& list, std::int64_t frames);

// Appends one entry, doubling the storage when the count reaches the capacity.
// Returns 0 or ERR_OUT_OF_MEMORY (no memory, or the count would pass INT32_MAX).
int append_pulse(PulseList& list, std::int32_t duration);

// Scans a chunk of sample bytes and appends the pulses it completes. Frames of
// one byte take a fast path that finds the crossings of 64 bytes at a time
// from bit masks (decoder/crossings.h); it gives exactly what the
// byte-by-byte rules give.
// Returns 0 or ERR_OUT_OF_MEMORY.
int scan_pulse_chunk(PulseScan& scan, const std::uint8_t* data, std::size_t size, PulseList& list);

// The byte-by-byte scan, exactly as the rules read, for every frame size.
// Frames of more than one byte are always scanned this way.
int scan_pulse_chunk_exact(PulseScan& scan, const std::uint8_t* data, std::size_t size,
                           PulseList& list);

// Probes the recording, logs its format, and turns all its frames into the
// list, inverted when the settings say so; logs the count. Returns 0, the
// header's ERR_WAV_STRUCTURE or ERR_WAV_FORMAT (the new list empty), or
// ERR_OUT_OF_MEMORY (the list released). The recording may be a file or
// memory.
int extract_pulses_from(ByteSource& recording, const ConversionSettings& settings, PulseList& list,
                        RunIo& io);

// extract_pulses_from on the recording open in state.wav_file, into
// state.pulses, with pulse_cursor set to 0. Returns 0 with the list filled
// and the recording closed, ERR_WAV_STRUCTURE or ERR_WAV_FORMAT with the
// recording still open and the new list empty, or ERR_OUT_OF_MEMORY with the
// recording still open and the list released.
int extract_pulses(BobinalixState& state, RunIo& io);
