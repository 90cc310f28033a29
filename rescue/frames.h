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

#include <cstddef>
#include <vector>

#include "rescue/periods.h"

enum class FrameEnd : std::uint8_t {
    Sync,      // a sync run follows
    Silence,   // a long silence follows
    EndOfData, // the recording ends
    Overflow,  // longer than a block could be
};

struct Frame {
    std::vector<Period> periods; // between the two separators
    bool synced_start = false;   // a sync run comes before it
    FrameEnd end = FrameEnd::EndOfData;
    float sync_length = kNominalSync; // of the sync run before it, when there is one
    // The stretch of recording a retry reads again: from the last two sync
    // periods before the frame to the end of the first two after it.
    double span_start = 0;
    double span_end = 0;
};

struct FrameSplitter {
    double long_silence = 0;  // samples: a gap this long ends a frame
    double longest_frame = 0; // samples: a frame this long is cut
    Frame current;
    bool open = false;
    int sync_run = 0;     // sync periods in a row just seen
    Period last_syncs[2]; // the last two sync periods, latest in [1]
    bool after_sync_run = false;
    double last_end = 0; // end of the last period taken
};

// Prepares a splitter for a recording of `sample_rate` samples per second.
void start_frames(FrameSplitter& splitter, std::uint32_t sample_rate);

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
