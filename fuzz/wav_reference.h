#pragma once

// The WAV reading rules read plainly, over a whole file in memory, for the
// fuzz targets to check the programs against: which file is read by its
// chunks, where its frames lie, and the level of each frame. Written apart
// from common/wav_layout, index by index, with every size in 64 bits.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/wav_layout.h"
#include "fuzz/fuzz_scratch.h"

namespace fuzz {

struct ReferenceChunks {
    enum class Kind { NoChunks, Readable, Refused } kind = Kind::NoChunks;
    std::uint32_t rate = 0;
    std::uint64_t block_align = 0;
    common::SampleCoding coding = common::SampleCoding::Unsigned8;
    std::uint64_t start = 0; // first byte of the first frame
    std::uint64_t end = 0;   // the frames stop before this byte
};

inline std::uint64_t reference_le(const std::uint8_t* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

inline bool reference_id(const std::uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

// The reading of the chunks: a RIFF or RF64 WAVE file, its first "fmt "
// chunk of 16 bytes or more inside the file, and a "data" chunk after it.
FUZZ_UNTRACED inline ReferenceChunks reference_chunks(const std::uint8_t* f, std::uint64_t n) {
    ReferenceChunks r;
    if (n < 12 || !(reference_id(f, "RIFF") || reference_id(f, "RF64")) ||
        !reference_id(f + 8, "WAVE")) {
        return r;
    }
    const bool rf64 = reference_id(f, "RF64");
    std::uint64_t fmt = 0; // payload offset of the first "fmt ", 0 while none
    std::uint64_t fmt_inside = 0;
    bool has_ds64 = false;
    std::uint64_t ds64_size = 0;
    std::uint64_t pos = 12;
    while (pos + 8 <= n) {
        const std::uint64_t size = reference_le(f + pos + 4, 4);
        const std::uint64_t inside = std::min(size, n - pos - 8);
        if (reference_id(f + pos, "data") && fmt != 0) {
            std::uint64_t tag = reference_le(f + fmt, 2);
            if (tag == 0xFFFE && fmt_inside >= 26) {
                tag = reference_le(f + fmt + 24, 2);
            }
            const std::uint64_t channels = reference_le(f + fmt + 2, 2);
            const std::uint64_t b = reference_le(f + fmt + 12, 2);
            const std::uint64_t c = channels == 0 ? 0 : b / channels;
            if (channels == 0 || b % channels != 0) {
                r.kind = ReferenceChunks::Kind::Refused;
            } else if (tag == 1 && c >= 1 && c <= 4) {
                r.kind = ReferenceChunks::Kind::Readable;
                r.coding =
                    c == 1 ? common::SampleCoding::Unsigned8 : common::SampleCoding::SignedHigh;
            } else if (tag == 3 && (c == 4 || c == 8)) {
                r.kind = ReferenceChunks::Kind::Readable;
                r.coding = c == 4 ? common::SampleCoding::Float32 : common::SampleCoding::Float64;
            } else {
                r.kind = ReferenceChunks::Kind::Refused;
            }
            const std::uint64_t d = pos + 8;
            std::uint64_t data_size = size;
            if (rf64 && size == 0xFFFFFFFF && has_ds64) {
                data_size = ds64_size;
            } else if (size == 0xFFFFFFFF) {
                data_size = 0;
            }
            r.rate = static_cast<std::uint32_t>(reference_le(f + fmt + 4, 4));
            r.block_align = b;
            r.end = data_size == 0 || data_size > n - d ? n : d + data_size;
            std::uint64_t start = d;
            while (b > 0 && start < 48) {
                start += b;
            }
            r.start = start;
            return r;
        }
        if (reference_id(f + pos, "fmt ") && fmt == 0) {
            if (inside < 16) {
                return r;
            }
            fmt = pos + 8;
            fmt_inside = inside;
        }
        if (rf64 && reference_id(f + pos, "ds64") && !has_ds64 && inside >= 16) {
            has_ds64 = true;
            ds64_size = reference_le(f + pos + 16, 8);
        }
        pos += 8 + size + size % 2;
    }
    return r;
}

// floor(v * 128) + 128 with its clamps, by the library.
inline int reference_float_level(double v) {
    if (std::isnan(v)) {
        return 128;
    }
    v = std::fmin(1.0, std::fmax(-1.0, v));
    return static_cast<int>(std::fmin(255.0, std::floor(v * 128) + 128));
}

// The level of each whole frame of `frame` bytes from `start` to `end`.
FUZZ_UNTRACED inline std::vector<std::uint8_t>
reference_levels(const std::uint8_t* f, std::uint64_t start, std::uint64_t end, std::uint64_t frame,
                 common::SampleCoding coding) {
    std::vector<std::uint8_t> levels;
    for (std::uint64_t at = start; end >= frame && at <= end - frame; at += frame) {
        const std::uint8_t* last = f + at + frame;
        int level = last[-1];
        if (coding == common::SampleCoding::SignedHigh) {
            level = (level + 128) % 256;
        } else if (coding == common::SampleCoding::Float32) {
            float v = 0;
            std::memcpy(&v, last - 4, 4);
            level = reference_float_level(v);
        } else if (coding == common::SampleCoding::Float64) {
            double v = 0;
            std::memcpy(&v, last - 8, 8);
            level = reference_float_level(v);
        }
        levels.push_back(static_cast<std::uint8_t>(level));
    }
    return levels;
}

// The levels of a file read at the fixed offsets, as when it has no chunks to
// read: frames of `frame_bytes` bytes (the byte at offset 32; 0 counts as 1)
// from byte 48 to the end, wider frames holding a signed sample.
FUZZ_UNTRACED inline std::vector<std::uint8_t>
reference_fixed_levels(const std::uint8_t* f, std::uint64_t n, int frame_bytes) {
    return reference_levels(f, 48, n, frame_bytes > 1 ? frame_bytes : 1,
                            frame_bytes > 1 ? common::SampleCoding::SignedHigh
                                            : common::SampleCoding::Unsigned8);
}

} // namespace fuzz
