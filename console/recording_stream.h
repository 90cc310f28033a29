#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/byte_source.h"
#include "common/frame_reader.h"
#include "common/wav_layout.h"

namespace console {

// The recording that magnetrix converts, read a chunk at a time, and the
// periods measured in it (recording_stream.cpp).

// A period with no like edge within this many frames is reported as PERIOD_CAP.
constexpr int LONGEST_PERIOD = 1022;
constexpr int PERIOD_CAP = 1023;
constexpr int DEFAULT_SAMPLES_PER_SECOND = 44100;

// The recording being converted, read through one large chunk buffer so that
// scanning never costs a library call per byte: one level per frame, the
// bytes themselves for 8-bit mono, otherwise the levels of the frames read
// into `raw`.
struct RecordingStream {
    std::FILE* file = nullptr;                       // the recording file, when one is open
    std::unique_ptr<common::FileSource> file_source; // reads `file`
    // Where the recording is read (frames.source: a file or memory), where its
    // frames lie (frames.layout, set by the analysis) and the pass under way.
    common::FrameReader frames;
    // Taken once, uncleared: nothing is read from them before it is written.
    std::unique_ptr<std::uint8_t[]> buffer; // the levels of frames wider than a byte
    std::unique_ptr<std::uint8_t[]> raw;    // the bytes as read
    // One-byte frames are measured a whole chunk at a time: the periods found
    // wait here for measure_period to hand them out one by one.
    std::unique_ptr<int[]> periods;
    std::unique_ptr<std::uint32_t[]> edges; // where the edges of the chunk last scanned lie
    std::size_t period_count = 0;           // periods found in the chunk last scanned
    std::size_t next_period = 0;
    std::int64_t frames_scanned = 0;    // frames of this pass already looked at
    std::int64_t period_start = 0;      // frame that the next period starts from
    std::uint64_t previous_arrival = 1; // side of the last frame looked at
};

struct MagnetrixState; // console/magnetrix_state.h

// Opens recording_name for reading; false when it cannot be opened. Until
// the analysis reads the header, the frames are one byte each from offset 48
// to the end of the file.
bool open_recording(MagnetrixState& state);
// The same for a recording that is not a file (the tests, the fuzz target):
// it stays the caller's, who keeps it alive while it is read.
void open_recording_from(MagnetrixState& state, common::ByteSource& recording);
void close_recording(MagnetrixState& state);
// The reading of a file that gives no format: one-byte frames from offset 48
// to the end of the file.
common::WavLayout default_layout();
// Sets the read position back to the first frame.
void rewind_to_samples(MagnetrixState& state);
// Reads on and measures periods when none is waiting (measure_period's slow side).
int measure_more_periods(RecordingStream& stream, int sens);
// The next full period of the recording, in frames, between two like edges
// chosen by `sens`: 2 to 1022, PERIOD_CAP when no like edge came in time, 0 at
// the end of the data. Called once per period in every pass, so the common
// case, a period already found in the chunk last read, is kept inline.
inline int measure_period(RecordingStream& stream, int sens) {
    if (stream.next_period < stream.period_count) {
        return stream.periods[stream.next_period++];
    }
    return measure_more_periods(stream, sens);
}

} // namespace console
