#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_source.h"

namespace common {

// Where the sample frames of a recording lie and how each frame gives the
// 0-255 level that both decoders compare: one reading for bobinalix and
// magnetrix alike.
//
// A RIFF or RF64 WAVE file is read by its chunks: the first "fmt " chunk
// gives the format and the first "data" chunk after it gives the frames.
// Any other file, or one whose chunks cannot be followed, is read at the
// fixed offsets of the plain 44-byte header (the rate at 24, the frame size
// at 32, frames from 48 to the end), as recordings always were.

constexpr std::int64_t WAV_TAG_OFFSET = 8;      // "WAVE", exact case
constexpr std::int64_t WAV_RATE_OFFSET = 24;    // fixed-offset reading: 3 bytes, little-endian
constexpr std::int64_t WAV_FRAME_OFFSET = 32;   // fixed-offset reading: 1 byte, bytes per frame
constexpr std::int64_t WAV_SAMPLES_OFFSET = 48; // no frame is read before this byte
// The header bytes that hold both fields of the fixed-offset reading.
constexpr std::size_t WAV_FIXED_FIELDS_BYTES = WAV_FRAME_OFFSET + 1;

// The sample rate of the fixed-offset reading, from a header of at least
// WAV_FIXED_FIELDS_BYTES bytes.
inline std::uint32_t fixed_offset_rate(const std::uint8_t* header) {
    const std::uint8_t* rate = header + WAV_RATE_OFFSET;
    return rate[0] | rate[1] << 8 | rate[2] << 16;
}

// How the last channel of a frame gives its level.
enum class SampleCoding : std::uint8_t {
    Unsigned8,  // the frame's last byte as it is (8-bit PCM)
    SignedHigh, // the frame's last byte plus 128, mod 256: the high byte of signed PCM
    Float32,    // the frame's last 4 bytes, an IEEE float
    Float64,    // the frame's last 8 bytes, an IEEE double
};

struct WavLayout {
    std::uint32_t sample_rate = 0;
    int bytes_per_frame = 0; // B as the header gives it; 0 reads as 1
    SampleCoding coding = SampleCoding::Unsigned8;
    std::int64_t start = WAV_SAMPLES_OFFSET; // first byte of the first frame
    std::int64_t end = 0; // the frames stop here; an incomplete last frame is dropped
};

// Bytes per frame as read: B, or 1 for a B of 0.
inline std::size_t frame_size(const WavLayout& layout) {
    return layout.bytes_per_frame > 1 ? static_cast<std::size_t>(layout.bytes_per_frame) : 1;
}

// True when every byte of the data is a level as it stands, so the frames
// need no conversion (8-bit mono, the common case).
inline bool levels_are_bytes(const WavLayout& layout) {
    return frame_size(layout) == 1 && layout.coding == SampleCoding::Unsigned8;
}

// The number of whole frames between start and end.
std::int64_t frame_count(const WavLayout& layout);

// The fixed-offset reading: frames of B bytes (0 reads as 1) from byte 48 to
// `length`, their last byte the sample, 128 added when B is 2 or more.
WavLayout fixed_offset_layout(std::uint32_t sample_rate, int bytes_per_frame, std::int64_t length);

// What the walk found. `found` is true when the first "fmt " chunk holds at
// least 16 bytes and a "data" chunk follows it whose 8-byte header lies
// inside the file; the other fields mean something only then.
struct WavChunks {
    bool found = false;
    std::uint16_t format_tag = 0; // for WAVE_FORMAT_EXTENSIBLE, its sub-format's
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::int64_t data_offset = 0; // D, the first byte of the data payload
    std::int64_t data_end = 0;    // D plus the data size, cut to the file's length
};

// Walks the chunks of a file of `length` bytes from byte 12, when bytes 0-3
// are "RIFF" or "RF64" and bytes 8-11 are "WAVE" (otherwise nothing is found).
// Never reads outside the file, and each step moves on by at least 8 bytes.
WavChunks walk_wav_chunks(ByteSource& bytes, std::int64_t length);

enum class WavReading {
    FixedOffsets, // not walked by its chunks: the caller reads the fixed offsets
    Chunks,       // `layout` is filled from the chunks
    Unsupported,  // the chunks name a format that cannot be read
};

// The layout of the chunks found (PCM of 1 to 4 bytes a sample, IEEE float of
// 4 or 8, at least one channel), or Unsupported. The frames start at the
// first frame boundary of the data at or after byte 48.
WavReading layout_of_chunks(const WavChunks& chunks, WavLayout& layout);

// The whole reading rule: walks the file when it has chunks and returns the
// layout they give; FixedOffsets otherwise.
WavReading read_wav_layout(ByteSource& bytes, std::int64_t length, WavLayout& layout);

// A float sample v gives the level floor(v * 128) + 128: v is clamped to
// [-1, 1] first, and the level to 0-255 after, so every x = v * 128 from 127
// up gives 255.
constexpr int FLOAT_LEVEL_SCALE = 128;
constexpr int FLOAT_LEVEL_LOWEST = -128; // x at v = -1
constexpr int FLOAT_LEVEL_HIGHEST = 127;
constexpr int FLOAT_LEVEL_ZERO = 128; // the level of v = 0, and of NaN

// The level of one float. It runs once per frame, so it calls no library
// function and takes no branch that the signal decides: the clamps are
// selections, and floor is the truncation less one below a negative fraction.
template <typename Real> std::uint8_t float_level(Real v) {
    constexpr Real LOWEST = FLOAT_LEVEL_LOWEST;
    constexpr Real HIGHEST = FLOAT_LEVEL_HIGHEST;
    Real x = v * FLOAT_LEVEL_SCALE; // exact: a power of two
    const bool not_a_number = x != x;
    x = x > LOWEST ? x : LOWEST; // a NaN ends here too, and is set right below
    x = x < HIGHEST ? x : HIGHEST;
    int whole = static_cast<int>(x); // toward zero
    whole -= whole > x ? 1 : 0;
    return static_cast<std::uint8_t>(not_a_number ? FLOAT_LEVEL_ZERO : whole + FLOAT_LEVEL_ZERO);
}

// The level of the frame that starts at `frame`, frame_size(layout) bytes.
std::uint8_t frame_level(const WavLayout& layout, const std::uint8_t* frame);

// Writes the level of each whole frame of `bytes` into `levels` and returns
// how many were written; a part frame at the end is left out.
std::size_t frame_levels(const WavLayout& layout, const std::uint8_t* bytes, std::size_t size,
                         std::uint8_t* levels);

} // namespace common
