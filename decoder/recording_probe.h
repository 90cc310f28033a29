#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The few header fields of a recording that the decoder relies on. Nothing
// else of the header is read: not the RIFF and fmt tags, the format code, the
// channel count, the sample width, nor where the data chunk lies.

constexpr std::int64_t WAV_MIN_LENGTH = 50;     // shorter recordings are refused
constexpr std::int64_t WAV_SAMPLES_OFFSET = 48; // sample frames from here to the end
constexpr std::int64_t WAV_TAG_OFFSET = 8;      // "WAVE", exact case
constexpr std::int64_t WAV_RATE_OFFSET = 24;    // 3 bytes, little-endian
constexpr std::int64_t WAV_FRAME_OFFSET = 32;   // 1 byte: bytes per frame

struct RecordingFormat {
    std::uint32_t sample_rate = 0; // 0 to 16,777,215
    int bytes_per_frame = 0;       // 0 to 255
    std::int64_t sample_bytes = 0; // bytes from offset 48 to the end of the file
};

// Checks the recording's length and its "WAVE" tag and reads the rate and the
// frame size. Returns 0, or ERR_WAV_STRUCTURE for a file under 50 bytes, a
// missing tag, or a sample rate of 0 (no duration can be measured with it).
// Moves the file position; callers seek before reading on.
int probe_recording(std::FILE* file, RecordingFormat& format);

// "%i octet%s par échantillon - %i échantillons par seconde".
std::string format_line(const RecordingFormat& format);
