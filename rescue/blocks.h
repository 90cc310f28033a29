#pragma once

// Block framing: the blocks of one frame, each checked against its length
// byte.
//
// The K7 format has no checksum, so the framing is what stands behind OK:
// a block is OK only when it starts after a sync run of three periods or
// more (or right after an OK block and a sync period), its length byte L
// announces n data bytes (L, or 256 for 0), exactly 8 x (1 + n) periods
// follow before the next sync, every one of them clearly a 0 or a 1 bit
// (its length and both of its halves), and a sync period comes right after
// the last one. Anything else is damaged, with the first reason that
// holds. A frame that holds signal but no block gets a damaged entry of
// its own, so that every stretch where blocks are lost has one.

#include <cstdint>
#include <vector>

#include "common/k7.h"

#include "rescue/frames.h"

namespace rescue {

enum class BlockState : std::uint8_t {
    Ok,
    MissingBits,  // fewer bits than the length byte announces before the next sync
    ExtraBits,    // more bits than it announces
    DoubtfulBits, // the count fits, but some period is no clear bit
    NoSyncAfter,  // the bits fit, but no sync follows them
    NoSyncBefore, // bits of a block whose start and sync were lost
    CutByEnd,     // the recording ends inside the block
    Unreadable,   // signal between two syncs, but no bits that make a block
    EchoProbable, // a faint copy of the tape's signal: print-through, never OK
    Unconfirmed,  // whole in one reading of a damaged stretch, which no other confirms
};

struct BlockResult {
    double start = 0; // recording positions, in samples
    double end = 0;
    int length = -1; // data bytes the length byte announces (1 to 256); -1 when unread
    std::vector<std::uint8_t> bytes; // the length byte and the data bytes, as decoded
    BlockState state = BlockState::MissingBits;
    float swing = 0; // the mean swing of the signal over it, full scale 65535
    // Where a damaged block can end at the earliest and at the latest, from
    // its length byte and the bits it showed (infinity when it has none):
    // what comes sooner is part of it.
    double end_earliest = 0;
    double end_latest = 0;

    // What the report page draws of the block; none of it decides its state.
    double failure = -1;    // recording position where its reading failed; -1 when OK
    float zero_length = 0;  // mean length of its clear 0 bits, in tape units; 0 when none
    float one_length = 0;   // the same for its clear 1 bits
    float sync_length = 0;  // the sync length followed before its frame
    float level = 0;        // the signal's swing over the block, a share of full scale
    FrontEndSettings front; // the settings of the reading that gave it
    TimingSettings timing;
};

// Reads the blocks of `frame` and appends them, in tape order. Pure.
void parse_frame(const Frame& frame, std::vector<BlockResult>& out);

// A damaged stretch (frames joined) in which no reading found anything: one
// entry whose signal could not be read, when the stretch is about as loud
// as the sync tone before it and not noise, whether or not its periods read
// as bits (where one tone is notched out, false sync runs cut the signal
// into frames too short to tell, and the faint tone's periods pass as gaps).
// Appends nothing otherwise.
void add_unread_stretch(const Frame& stretch, std::vector<BlockResult>& out);

} // namespace rescue
