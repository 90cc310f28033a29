#pragma once

// Sync detection and framing: the stream of periods is cut into frames at
// the sync runs, so each block is read between two syncs and damage costs one
// block, not the rest of the tape.
//
// A sync run is two sync periods in a row or more (the tape has 6000 before
// the first block, and 4 or 150 after each block). A lone sync period stays
// inside the frame: it is what is left of a sync hit by a dropout, or a bit
// pair whose middle crossing was lost, and the block parser tells which. A
// long silence also ends a frame, and so does a frame grown longer than any
// block could be, which keeps the samples a retry needs to a bounded window.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rescue/periods.h"

namespace rescue {

enum class FrameEnd : std::uint8_t {
    Sync,      // a sync run follows
    Silence,   // a long silence follows
    EndOfData, // the recording ends
    Overflow,  // longer than a block could be
};

// The most bytes a block has: its length byte and 256 data bytes.
constexpr int MOST_BLOCK_BYTES = 257;

struct Frame {
    std::vector<Period> periods; // between the two separators
    bool synced_start = false;   // a sync run comes before it
    int sync_periods = 0;        // how many sync periods that run had (counted up to 1000)
    FrameEnd end = FrameEnd::EndOfData;
    float sync_length = NOMINAL_SYNC; // of the sync run before it, when there is one
    bool long_half_first = true;      // the polarity of its sync periods, as paired
    std::uint16_t sync_swing = 0;     // the swing of the front end over them
    // The stretch of recording a retry reads again: from the last two sync
    // periods before the frame to the end of the first two after it.
    double span_start = 0;
    double span_end = 0;
    // Kept as the periods come, so that a frame of clear bits alone (every
    // block of a good tape) is decided without reading its periods again:
    // while every period is a clear bit, their bits (least significant
    // first) and how many, and the sum of the periods' swings.
    bool clear = true;
    bool lone_sync = false; // a sync period came last, alone so far
    int bits = 0;
    std::uint64_t swing_sum = 0;
    std::uint8_t bit_bytes[MOST_BLOCK_BYTES] = {};
};

struct FrameSplitter {
    double long_silence = 0;  // samples: a gap this long ends a frame
    double longest_frame = 0; // samples: a frame this long is cut
    Frame current;
    bool open = false;
    int sync_run = 0;     // sync periods in a row just seen
    int last_run = 0;     // the length of the last run, once it has ended
    Period last_syncs[2]; // the last two sync periods, latest in [1]
    bool after_sync_run = false;
    double last_end = 0; // end of the last period taken
    // Lists of periods of frames already decided, kept with their room for
    // the next frames (a block's frame holds some 2000 periods).
    std::vector<std::vector<Period>> spare;
};

// Gives the room of a decided frame's periods back to the splitter.
void recycle_frame(FrameSplitter& splitter, Frame& frame);

// Prepares a splitter for a recording of `sample_rate` samples per second.
void start_frames(FrameSplitter& splitter, std::uint32_t sample_rate);

// Takes the next period; a frame it closes is appended to `frames`.
[[gnu::always_inline]] inline void split_period(FrameSplitter& splitter, const Period& period,
                                                std::vector<Frame>& frames);

// Takes the next periods; every frame they close is appended to `frames`.
void split_frames(FrameSplitter& splitter, const Period* periods, std::size_t count,
                  std::vector<Frame>& frames);

// At the end of the recording (or of the stretch a retry reads): the open
// frame, if any, is closed with `end`.
void finish_frames(FrameSplitter& splitter, std::vector<Frame>& frames,
                   FrameEnd end = FrameEnd::EndOfData);

// The earliest recording position a frame still to be closed may need
// again for a retry.
double earliest_needed(const FrameSplitter& splitter);

namespace frame_detail {

// Sync runs are counted up to this many periods (the leader has 6000).
constexpr int COUNTED_SYNCS = 1000;

void open_frame(FrameSplitter& splitter, const Period& period);
void close_frame(FrameSplitter& splitter, FrameEnd end, double span_end,
                 std::vector<Frame>& frames);

[[gnu::always_inline]] inline void add_period(Frame& frame, const Period& period) {
    frame.periods.push_back(period);
    frame.swing_sum += period.swing;
    if (frame.lone_sync) {
        frame.clear = false;
        frame.lone_sync = false;
    }
    if (frame.clear && is_bit(period.kind) && frame.bits < MOST_BLOCK_BYTES * 8) {
        frame.bit_bytes[frame.bits >> 3] = static_cast<std::uint8_t>(
            frame.bit_bytes[frame.bits >> 3] | static_cast<unsigned>(period.kind == PeriodKind::One)
                                                   << (frame.bits & 7));
        ++frame.bits;
    } else {
        frame.clear = false;
    }
}

inline void take_sync(FrameSplitter& splitter, const Period& period, std::vector<Frame>& frames) {
    splitter.last_syncs[0] = splitter.last_syncs[1];
    splitter.last_syncs[1] = period;
    splitter.sync_run = std::min(splitter.sync_run + 1, COUNTED_SYNCS);
    if (splitter.sync_run == 2) {
        if (splitter.open) {
            // The first sync period of the run went into the frame, as a
            // lone one would: it belongs to the separator.
            splitter.current.periods.pop_back();
            splitter.current.swing_sum -= splitter.last_syncs[0].swing;
            splitter.current.lone_sync = false;
            close_frame(splitter, FrameEnd::Sync, period.end, frames);
        }
        splitter.after_sync_run = true;
    } else if (splitter.sync_run == 1 && splitter.open) {
        Frame& frame = splitter.current;
        frame.periods.push_back(period);
        frame.swing_sum += period.swing;
        frame.lone_sync = true;
    }
}

[[gnu::always_inline]] inline void take_other(FrameSplitter& splitter, const Period& period,
                                              std::vector<Frame>& frames) {
    if (splitter.sync_run > 0) {
        splitter.last_run = splitter.sync_run;
    }
    splitter.sync_run = 0;
    if (period.kind == PeriodKind::Gap && period.end - period.start >= splitter.long_silence) {
        if (splitter.open) {
            close_frame(splitter, FrameEnd::Silence, period.start, frames);
        }
        splitter.after_sync_run = false;
        return;
    }
    if (!splitter.open) {
        open_frame(splitter, period);
    }
    add_period(splitter.current, period);
    if (period.end - splitter.current.span_start > splitter.longest_frame) {
        close_frame(splitter, FrameEnd::Overflow, period.end, frames);
    }
}

} // namespace frame_detail

[[gnu::always_inline]] inline void split_period(FrameSplitter& splitter, const Period& period,
                                                std::vector<Frame>& frames) {
    if (period.kind == PeriodKind::Sync) {
        frame_detail::take_sync(splitter, period, frames);
    } else {
        frame_detail::take_other(splitter, period, frames);
    }
    splitter.last_end = period.end;
}

} // namespace rescue
