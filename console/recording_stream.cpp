// Reading the recording and measuring its periods.
//
// A recording file is never held in memory: it is read through one chunk
// buffer and each pass starts again from the first frame. A recording
// already in memory (the tests, the fuzz target) is read where it lies. Every
// frame is one level (common/frame_reader): 8-bit mono bytes as they are,
// other frames turned into levels by the shared WAV reading. The levels are
// classified 64 at a time and a whole chunk's periods are found in one go;
// measure_period then hands them out one by one.

#include "console/recording_stream.h"

#include "common/file_io.h"
#include "console/edges.h"
#include "console/magnetrix_state.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

namespace console {

using common::ByteSource;
using common::end_frame_pass;
using common::FileSource;
using common::fixed_offset_layout;
using common::open_utf8;
using common::read_level_chunk;
using common::start_frame_pass;
using common::WavLayout;

namespace {

constexpr std::size_t CHUNK_BYTES = 128 * 1024;

// Room for the periods of one chunk: at most one per two frames, plus the
// capped ones, each at least 1023 frames long, plus those carried over.
constexpr std::size_t PERIODS_PER_CHUNK = CHUNK_BYTES / 2 + CHUNK_BYTES / PERIOD_CAP + 8;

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
    while (edge - scan.period_start >= LONGEST_PERIOD) {
        add_period(scan, PERIOD_CAP);
    }
    if (edge > scan.period_start) {
        add_period(scan, edge - scan.period_start + 1);
    }
}

// Finds the edges of one chunk of one-byte samples, 64 at a time, and turns
// them into periods.
void scan_chunk(RecordingStream& stream, std::span<const std::uint8_t> levels, int sens) {
    const std::size_t count = levels.size();
    std::uint32_t* edges = stream.edges.get();
    const std::size_t edge_count =
        find_edges(levels.data(), count, sens, stream.previous_arrival, edges);
    ChunkScan scan{stream.periods.get(), 0, stream.period_start};
    const std::int64_t first_frame = stream.frames_scanned;
    for (std::size_t j = 0; j < edge_count; ++j) {
        take_edge(scan, first_frame + edges[j]);
    }
    const std::int64_t frames_scanned = first_frame + static_cast<std::int64_t>(count);
    while (frames_scanned - scan.period_start >= PERIOD_CAP) {
        add_period(scan, PERIOD_CAP);
    }
    stream.frames_scanned = frames_scanned;
    stream.period_start = scan.period_start;
    stream.next_period = 0;
    stream.period_count = scan.count;
}

// Scans chunks until one yields a period; 0 once the data end, the frames of
// an unfinished period being dropped.
int measure_next_chunk(RecordingStream& stream, int sens) {
    while (stream.next_period == stream.period_count) {
        const std::span<const std::uint8_t> levels = read_level_chunk(stream.frames);
        if (levels.empty()) {
            return 0;
        }
        scan_chunk(stream, levels, sens);
    }
    return stream.periods[stream.next_period++];
}

// Forgets everything read so far: the next read starts a pass afresh.
void reset_reading(RecordingStream& stream) {
    end_frame_pass(stream.frames);
    stream.next_period = 0;
    stream.period_count = 0;
    stream.frames_scanned = 0;
    stream.period_start = 0;
    stream.previous_arrival = 1; // the first frame cannot complete an edge
}

// The buffers are taken for the first recording and kept for the next ones.
void take_buffers(RecordingStream& stream) {
    stream.frames.layout = default_layout();
    if (stream.buffer == nullptr) {
        stream.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(CHUNK_BYTES);
        stream.raw = std::make_unique_for_overwrite<std::uint8_t[]>(CHUNK_BYTES);
        stream.frames.raw = stream.raw.get();
        stream.frames.levels = stream.buffer.get();
        stream.frames.chunk_bytes = CHUNK_BYTES;
        stream.periods = std::make_unique_for_overwrite<int[]>(PERIODS_PER_CHUNK);
        // At most one edge per two frames.
        stream.edges =
            std::make_unique_for_overwrite<std::uint32_t[]>(CHUNK_BYTES / 2 + EDGE_SLACK);
    }
    reset_reading(stream);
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
    stream.file_source = std::make_unique<FileSource>(file);
    stream.frames.source = stream.file_source.get();
    take_buffers(stream);
    return true;
}

void open_recording_from(MagnetrixState& state, ByteSource& recording) {
    close_recording(state);
    state.recording.frames.source = &recording;
    take_buffers(state.recording);
}

void close_recording(MagnetrixState& state) {
    RecordingStream& stream = state.recording;
    stream.frames.source = nullptr;
    stream.file_source.reset();
    if (stream.file != nullptr) {
        std::fclose(stream.file);
        stream.file = nullptr;
    }
    reset_reading(stream);
}

WavLayout default_layout() {
    // No end but the file's own.
    return fixed_offset_layout(DEFAULT_SAMPLES_PER_SECOND, 1,
                               std::numeric_limits<std::int64_t>::max());
}

void rewind_to_samples(MagnetrixState& state) {
    RecordingStream& stream = state.recording;
    reset_reading(stream);
    start_frame_pass(stream.frames);
}

int measure_more_periods(RecordingStream& stream, int sens) {
    if (stream.frames.source == nullptr) {
        return 0;
    }
    return measure_next_chunk(stream, sens);
}

} // namespace console
