// Reading the recording and measuring its periods.
//
// The recording is never held in memory: it is read through one chunk buffer
// and each pass starts again from the first sample. One-byte frames, by far
// the common case, are classified 64 at a time and a whole chunk's periods are
// found in one go; measure_period then hands them out one by one. Wider
// frames take a plain frame-by-frame path.

#include "common/file_io.h"
#include "console/magnetrix.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kChunkBytes = 128 * 1024;
constexpr int kSampleFlip = 128; // added to the sample byte of wide frames

constexpr std::size_t kBlockFrames = 64; // frames examined at once, one bit each

// Makes at least `need` bytes available from pos, unless the file has run out.
void refill(RecordingStream& stream, std::size_t need) {
    if (stream.drained || stream.end - stream.pos >= need) {
        return;
    }
    std::size_t left = stream.end - stream.pos;
    std::memmove(stream.buffer.data(), stream.buffer.data() + stream.pos, left);
    stream.pos = 0;
    stream.end = left;
    while (stream.end < kChunkBytes) {
        std::size_t got =
            std::fread(stream.buffer.data() + stream.end, 1, kChunkBytes - stream.end, stream.file);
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

#if defined(__SSE2__)

// on_arrival_side for 64 consecutive one-byte samples, as bits 0 to 63. The
// buffer has kBlockFrames bytes of slack past kChunkBytes, so a block may be
// examined whole near the end of the data; the caller masks what lies past it.
std::uint64_t arrival_bits(const unsigned char* bytes, int sens) {
    const __m128i one = _mm_set1_epi8(1);
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
        // Bit 7 tells 128 or above; after a saturating minus one it tells 129 or above.
        auto top =
            static_cast<unsigned>(_mm_movemask_epi8(sens > 0 ? chunk : _mm_subs_epu8(chunk, one)));
        bits |= static_cast<std::uint64_t>(top) << (16 * i);
    }
    return sens > 0 ? bits : ~bits;
}

#else

std::uint64_t arrival_bits(const unsigned char* bytes, int sens) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        bits |= static_cast<std::uint64_t>(on_arrival_side(bytes[i], sens)) << i;
    }
    return bits;
}

#endif

int end_of_data(RecordingStream& stream) {
    stream.pos = stream.end;
    return 0;
}

// Room for the periods of one chunk: at most one per two frames, plus the
// capped ones, each at least 1023 frames long, plus those carried over.
constexpr std::size_t kPeriodsPerChunk = kChunkBytes / 2 + kChunkBytes / kPeriodCap + 8;

// Where the scan of one chunk stands; kept in locals while the chunk is
// scanned, so the hot loop works in registers.
struct ChunkScan {
    int* periods;
    std::size_t count = 0;
    std::int64_t period_start = 0;
};

void add_period(ChunkScan& scan, std::int64_t frames) {
    scan.periods[scan.count++] = static_cast<int>(frames);
    scan.period_start += frames;
}

// An edge at frame `edge` (counted from the first sample) ends the period
// under way, unless it falls on the period's first frame, which is never
// tested, or inside frames already given to capped periods. A period with
// no like edge in its first 1022 frames is cut at 1023 frames, and the next
// one starts afresh after them.
void take_edge(ChunkScan& scan, std::int64_t edge) {
    while (edge - scan.period_start >= kLongestPeriod) {
        add_period(scan, kPeriodCap);
    }
    if (edge > scan.period_start) {
        add_period(scan, edge - scan.period_start + 1);
    }
}

// Finds the edges of one chunk of one-byte samples, 64 at a time, and turns
// them into periods.
void scan_chunk(RecordingStream& stream, std::size_t count, int sens) {
    const unsigned char* samples = stream.buffer.data();
    ChunkScan scan{stream.periods.data(), 0, stream.period_start};
    std::uint64_t previous = stream.previous_arrival;
    std::int64_t first_frame = stream.frames_scanned;
    for (std::size_t i = 0; i < count; i += kBlockFrames) {
        std::size_t frames = std::min(kBlockFrames, count - i);
        std::uint64_t arrival = arrival_bits(samples + i, sens);
        if (frames < kBlockFrames) {
            arrival &= (std::uint64_t{1} << frames) - 1; // bytes past the data
        }
        std::uint64_t edges = arrival & ~((arrival << 1) | previous);
        previous = (arrival >> (frames - 1)) & 1;
        auto block_start = first_frame + static_cast<std::int64_t>(i);
        while (edges != 0) {
            take_edge(scan, block_start + std::countr_zero(edges));
            edges &= edges - 1;
        }
    }
    std::int64_t frames_scanned = first_frame + static_cast<std::int64_t>(count);
    while (frames_scanned - scan.period_start >= kPeriodCap) {
        add_period(scan, kPeriodCap);
    }
    stream.previous_arrival = previous;
    stream.frames_scanned = frames_scanned;
    stream.period_start = scan.period_start;
    stream.next_period = 0;
    stream.period_count = scan.count;
}

// Reads the next chunk into the start of the buffer; 0 once the data end.
std::size_t read_chunk(RecordingStream& stream) {
    stream.pos = 0;
    stream.end = 0;
    refill(stream, kChunkBytes);
    return stream.end;
}

// Scans chunks until one yields a period; 0 once the data end, the frames of
// an unfinished period being dropped.
int measure_next_chunk(RecordingStream& stream, int sens) {
    while (stream.next_period == stream.period_count) {
        std::size_t got = read_chunk(stream);
        if (got == 0) {
            return 0;
        }
        scan_chunk(stream, got, sens);
    }
    return stream.periods[stream.next_period++];
}

int measure_wide_frames(RecordingStream& stream, int sens, int bytes_per_frame) {
    auto frame = static_cast<std::size_t>(bytes_per_frame);
    bool armed = false; // the previous sample starts as 128, never before an edge
    int count = 0;
    for (;;) {
        refill(stream, frame);
        if (stream.end - stream.pos < frame) {
            return end_of_data(stream); // an incomplete last frame ends the data too
        }
        for (; stream.end - stream.pos >= frame; stream.pos += frame) {
            int sample = (stream.buffer[stream.pos + frame - 1] + kSampleFlip) & 0xFF;
            if (++count > kLongestPeriod) {
                stream.pos += frame;
                return kPeriodCap;
            }
            bool arrival = on_arrival_side(sample, sens);
            if (armed && arrival) {
                stream.pos += frame;
                return count;
            }
            armed = !arrival;
        }
    }
}

// Forgets everything read so far: the next read starts a pass afresh.
void reset_reading(RecordingStream& stream) {
    stream.pos = 0;
    stream.end = 0;
    stream.next_period = 0;
    stream.period_count = 0;
    stream.frames_scanned = 0;
    stream.period_start = 0;
    stream.previous_arrival = 1; // the first frame cannot complete an edge
    stream.drained = stream.file == nullptr;
}

} // namespace

bool open_recording(MagnetrixState& state) {
    close_recording(state);
    std::FILE* file = open_utf8(state.recording_name, "rb");
    if (file == nullptr) {
        return false;
    }
    RecordingStream& stream = state.recording;
    stream.file = file;
    stream.buffer.resize(kChunkBytes + kBlockFrames);
    stream.periods.resize(kPeriodsPerChunk);
    reset_reading(stream);
    return true;
}

void close_recording(MagnetrixState& state) {
    RecordingStream& stream = state.recording;
    if (stream.file != nullptr) {
        std::fclose(stream.file);
        stream.file = nullptr;
    }
    reset_reading(stream);
}

void rewind_to_samples(MagnetrixState& state) {
    RecordingStream& stream = state.recording;
    reset_reading(stream);
    if (stream.file != nullptr) {
        std::clearerr(stream.file);
        if (std::fseek(stream.file, kSamplesOffset, SEEK_SET) != 0) {
            stream.drained = true;
        }
    }
}

int measure_more_periods(MagnetrixState& state) {
    RecordingStream& stream = state.recording;
    if (stream.file == nullptr) {
        return 0;
    }
    if (state.bytes_per_frame < 2) {
        return measure_next_chunk(stream, state.sens);
    }
    return measure_wide_frames(stream, state.sens, state.bytes_per_frame);
}
