// Reading the recording and measuring its periods.
//
// The recording is never held in memory: it is read through one chunk buffer
// and each pass starts again from the first sample. One-byte frames, by far
// the common case, are scanned eight at a time; wider frames take a plain
// frame-by-frame path.

#include "console/console_layer.h"
#include "console/magnetrix.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr int kSampleFlip = 128; // added to the sample byte of wide frames

constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;
// Gathers bit 7 of each of eight bytes into one byte, byte 0 lowest.
constexpr std::uint64_t kGatherTopBits = 0x0002040810204081ULL;

// Makes at least `need` bytes available from pos, unless the file has run out.
void refill(RecordingStream& stream, std::size_t need) {
    if (stream.drained || stream.end - stream.pos >= need) {
        return;
    }
    std::size_t left = stream.end - stream.pos;
    std::memmove(stream.buffer.data(), stream.buffer.data() + stream.pos, left);
    stream.pos = 0;
    stream.end = left;
    while (stream.end < stream.buffer.size()) {
        std::size_t got = std::fread(stream.buffer.data() + stream.end, 1,
                                     stream.buffer.size() - stream.end, stream.file);
        if (got == 0) {
            // End of file, or a read error: either way the data end here.
            stream.drained = true;
            return;
        }
        stream.end += got;
    }
}

// True when a sample lies on the side of 128 that an edge of kind `sens`
// leads to: 128 or above for rising edges, 128 or below for falling ones.
// 128 itself is on that side for both, which is why the first frame of a
// measurement (whose previous sample counts as 128) can never end it.
bool on_arrival_side(int sample, int sens) {
    return sens > 0 ? sample >= kEdgeLevel : sample <= kEdgeLevel;
}

// on_arrival_side for eight consecutive one-byte samples, as bits 0 to 7.
unsigned arrival_bits(const unsigned char* bytes, int sens) {
    if constexpr (std::endian::native != std::endian::little) {
        unsigned bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits |= static_cast<unsigned>(on_arrival_side(bytes[i], sens)) << i;
        }
        return bits;
    }
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    std::uint64_t top = 0;
    if (sens > 0) {
        top = word & kTopBits; // 128 or above
    } else {
        // 129 or above has bit 7 and some low bit set; 128 or below is the rest.
        std::uint64_t above = word & ((word & kLowBits) + kLowBits) & kTopBits;
        top = ~above & kTopBits;
    }
    return static_cast<unsigned>((top * kGatherTopBits) >> 56);
}

int end_of_data(RecordingStream& stream) {
    stream.pos = stream.end;
    return 0;
}

int measure_byte_frames(RecordingStream& stream, int sens) {
    refill(stream, kPeriodCap);
    const unsigned char* samples = stream.buffer.data() + stream.pos;
    std::size_t available = stream.end - stream.pos;
    // Only the first 1022 frames may end a period on an edge.
    std::size_t limit = std::min(available, static_cast<std::size_t>(kLongestPeriod));
    unsigned previous = 1; // the previous sample starts as 128
    std::size_t i = 0;
    for (; i + 8 <= limit; i += 8) {
        unsigned arrival = arrival_bits(samples + i, sens);
        unsigned edges = arrival & ~((arrival << 1) | previous) & 0xFFU;
        if (edges != 0) {
            std::size_t frames = i + static_cast<std::size_t>(std::countr_zero(edges)) + 1;
            stream.pos += frames;
            return static_cast<int>(frames);
        }
        previous = arrival >> 7;
    }
    for (; i < limit; ++i) {
        unsigned arrival = on_arrival_side(samples[i], sens) ? 1U : 0U;
        if (arrival != 0 && previous == 0) {
            stream.pos += i + 1;
            return static_cast<int>(i + 1);
        }
        previous = arrival;
    }
    if (available >= static_cast<std::size_t>(kPeriodCap)) {
        stream.pos += kPeriodCap; // the 1023rd frame is read but not tested
        return kPeriodCap;
    }
    return end_of_data(stream);
}

int measure_wide_frames(RecordingStream& stream, int sens, int bytes_per_frame) {
    auto frame = static_cast<std::size_t>(bytes_per_frame);
    bool armed = false; // the previous sample starts as 128, never before an edge
    for (int count = 1;; ++count) {
        refill(stream, frame);
        if (stream.end - stream.pos < frame) {
            return end_of_data(stream); // an incomplete last frame ends the data too
        }
        int sample = (stream.buffer[stream.pos + frame - 1] + kSampleFlip) & 0xFF;
        stream.pos += frame;
        if (count > kLongestPeriod) {
            return kPeriodCap;
        }
        bool arrival = on_arrival_side(sample, sens);
        if (armed && arrival) {
            return count;
        }
        armed = !arrival;
    }
}

} // namespace

bool open_recording(MagnetrixState& state) {
    close_recording(state);
    std::FILE* file = open_file_utf8(state.recording_name, "rb");
    if (file == nullptr) {
        return false;
    }
    RecordingStream& stream = state.recording;
    stream.file = file;
    stream.buffer.resize(kChunkBytes);
    stream.pos = 0;
    stream.end = 0;
    stream.drained = false;
    return true;
}

void close_recording(MagnetrixState& state) {
    if (state.recording.file != nullptr) {
        std::fclose(state.recording.file);
        state.recording.file = nullptr;
    }
    state.recording.pos = 0;
    state.recording.end = 0;
    state.recording.drained = true;
}

void rewind_to_samples(MagnetrixState& state) {
    RecordingStream& stream = state.recording;
    stream.pos = 0;
    stream.end = 0;
    stream.drained = stream.file == nullptr;
    if (stream.file != nullptr) {
        std::clearerr(stream.file);
        if (std::fseek(stream.file, kSamplesOffset, SEEK_SET) != 0) {
            stream.drained = true;
        }
    }
}

int measure_period(MagnetrixState& state) {
    if (state.recording.file == nullptr) {
        return 0;
    }
    if (state.bytes_per_frame < 2) {
        return measure_byte_frames(state.recording, state.sens);
    }
    return measure_wide_frames(state.recording, state.sens, state.bytes_per_frame);
}
