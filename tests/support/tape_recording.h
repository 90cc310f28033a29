#pragma once

// Small tape recordings made in memory, for the decoder and fault tests and
// the fuzz seeds, apart from the product's synthesiser: the Hector
// square-wave signal of a K7 image, in frames of any size, behind the few
// header fields the decoders read. Both decoders take it back
// to the same K7 bytes: bobinalix by the length of each upper half-period
// (15 samples for a 0, 30 for a 1, 14 below), magnetrix by the full period
// between rising edges (29 or 44 frames; the 75-frame sync periods between
// blocks are out of its range and restart its byte count).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/k7_blocks.h"

namespace tape {

constexpr std::uint8_t BIT_HIGH = 240;
constexpr std::uint8_t BIT_LOW = 16;
constexpr std::uint8_t SYNC_HIGH = 224;
constexpr std::uint8_t SYNC_LOW = 32;
constexpr std::uint8_t SILENCE = 128;
constexpr std::size_t SAMPLES_OFFSET = 48; // the decoders read samples from here
constexpr int LEADER_PERIODS = 2;
constexpr int BLOCK_SYNC_PERIODS = 4;

struct Format {
    std::uint32_t sample_rate = 44100; // 3 bytes are stored
    int bytes_per_frame = 1;           // 0 to 255 (the byte at offset 32)
    // False: bytes 0 to 3 are not "RIFF", so the decoders read only the
    // fixed offsets (the rate at 24, the frame size at 32, frames from 48).
    bool chunks = true;
};

// The 48 bytes before the samples: a mono PCM header whose fields sit at the
// fixed offsets (the rate at 24, the frame size at 32). Its "fmt " chunk is
// 20 bytes long, so the "data" chunk's samples begin at 48, where the fixed
// offsets also put them; the data size is 0, for "to the end of the file".
inline std::vector<std::uint8_t> header(const Format& format) {
    std::vector<std::uint8_t> bytes(SAMPLES_OFFSET, 0);
    const char* tags = format.chunks ? "RIFF\0\0\0\0WAVEfmt " : "----\0\0\0\0WAVEfmt ";
    for (int i = 0; i < 16; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tags[i]);
    }
    bytes[16] = 20;
    bytes[20] = 1;
    bytes[22] = 1;
    bytes[24] = static_cast<std::uint8_t>(format.sample_rate & 0xFF);
    bytes[25] = static_cast<std::uint8_t>((format.sample_rate >> 8) & 0xFF);
    bytes[26] = static_cast<std::uint8_t>((format.sample_rate >> 16) & 0xFF);
    bytes[32] = static_cast<std::uint8_t>(format.bytes_per_frame);
    bytes[34] = static_cast<std::uint8_t>(8 * format.bytes_per_frame);
    bytes[35] = static_cast<std::uint8_t>((8 * format.bytes_per_frame) >> 8);
    bytes[40] = 'd';
    bytes[41] = 'a';
    bytes[42] = 't';
    bytes[43] = 'a';
    return bytes;
}

// Appends `count` frames whose sample is `level`. Frames of more than one
// byte carry the sample in their last byte, stored 128 away, as 16-bit
// little-endian data would; the bytes before it are noise that is never read.
inline void append_frames(std::vector<std::uint8_t>& out, const Format& format, std::uint8_t level,
                          int count) {
    const int width = format.bytes_per_frame < 2 ? 1 : format.bytes_per_frame;
    const auto stored = static_cast<std::uint8_t>(width > 1 ? level ^ 0x80 : level);
    for (int i = 0; i < count; ++i) {
        for (int b = 1; b < width; ++b) {
            out.push_back(static_cast<std::uint8_t>(0x5A + b));
        }
        out.push_back(stored);
    }
}

inline void append_sync(std::vector<std::uint8_t>& out, const Format& format, int periods) {
    for (int i = 0; i < periods; ++i) {
        append_frames(out, format, SYNC_HIGH, 60);
        append_frames(out, format, SYNC_LOW, 15);
    }
}

inline void append_byte(std::vector<std::uint8_t>& out, const Format& format, std::uint8_t value) {
    for (int bit = 0; bit < 8; ++bit) {
        append_frames(out, format, BIT_HIGH, ((value >> bit) & 1) != 0 ? 30 : 15);
        append_frames(out, format, BIT_LOW, 14);
    }
}

// The recording of a whole K7 image: header, a short leader, every block
// (length byte and data bytes, no interpretation) followed by four sync
// periods, and a little silence so the last half-period is closed.
inline std::vector<std::uint8_t> recording_of(const std::vector<std::uint8_t>& k7,
                                              const Format& format = {}) {
    std::vector<std::uint8_t> out = header(format);
    append_sync(out, format, LEADER_PERIODS);
    for (const std::vector<std::uint8_t>& block : test_support::k7_blocks(k7)) {
        for (std::uint8_t byte : block) {
            append_byte(out, format, byte);
        }
        append_sync(out, format, BLOCK_SYNC_PERIODS);
    }
    append_frames(out, format, SILENCE, 8);
    return out;
}

// A few blocks of different lengths, the 256-byte one included.
inline std::vector<std::uint8_t> sample_k7() {
    std::vector<std::uint8_t> k7 = {3, 'H', 'E', 'C', 5, 1, 2, 3, 4, 0xFE, 1, 0x42, 0};
    for (int i = 0; i < 256; ++i) {
        k7.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    }
    return k7;
}

} // namespace tape
