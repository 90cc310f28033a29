#pragma once

// Several takes of one tape merged into one K7 image: the good blocks of
// each.
//
// A worn tape spoils other blocks at each playback, and a take may hold the
// whole tape or just a stretch recorded again, at another speed. The takes'
// blocks are matched by their order, their length bytes and the bytes of
// their OK copies, never by time. The tape's blocks are those of the first
// take that covers a stretch; a later take adds a block only where no
// earlier take has one. A take whose blocks cannot be matched with the
// others (another tape) takes no part.
//
// Each block of the tape then gets one state: OK from the first take that
// read it OK; a conflict when two OK copies differ (never OK); a vote when no
// take read it OK but three damaged copies or more, of the bits its length
// byte announces, give each bit by majority (not OK either); missing when no
// take holds a copy that can stand for it.

#include <cstdint>
#include <vector>

#include "rescue/blocks.h"

namespace rescue {

// What the merge needs of one take: its blocks in tape order, as the rescue
// decoder gave them, and what turns their positions into seconds.
struct TakeBlocks {
    std::vector<BlockResult> blocks;
    std::uint32_t sample_rate = 44100;
    std::int64_t leading_frames = 0;
};

enum class MergedState : std::uint8_t {
    Ok,       // some take read it OK, and every OK copy is the same
    Conflict, // two OK copies differ
    Vote,     // no OK copy; three damaged copies or more gave it by majority
    Missing,  // no OK copy and no vote
};

// One block of the merged tape. Takes are counted from 0, in the order given.
struct MergedBlock {
    int number = 0;  // 1 for the tape's first block
    int length = -1; // data bytes (1 to 256); -1 when no copy gives it
    MergedState state = MergedState::Missing;
    int from_take = -1;              // Ok: the first take that read it OK
    std::vector<int> ok_takes;       // the takes that read it OK
    std::vector<int> damaged_takes;  // the takes that hold it damaged
    std::vector<int> conflict_takes; // Conflict: the first take of each different copy
    int vote_copies = 0;             // Vote: the copies that voted
    int disagreeing_bits = 0;        // Vote: the bits they did not all agree on
    // Where the block lies, in seconds of one take: the take it comes from
    // when OK, otherwise the take that came nearest to reading it, where it
    // is to be recorded again.
    int take = -1;
    BlockState take_state = BlockState::MissingBits; // that take's copy: OK, or how damaged
    double start = 0;
    double end = 0;
    // The block as the image would hold it (length byte, then data): the OK
    // copy, the first take's copy of a conflict, the vote's result, or the
    // nearest damaged copy cut or padded to its length. Empty when nothing
    // could stand for it.
    std::vector<std::uint8_t> bytes;
};

struct MergeResult {
    std::vector<MergedBlock> blocks;
    // Per take: it took part. A take with no block, or whose blocks could
    // not be matched with the others', did not.
    std::vector<bool> aligned;
};

// The block as a K7 image holds it: its length byte, then its data cut or
// padded with zero bytes to the length that byte announces. Empty when the
// length is unknown.
std::vector<std::uint8_t> k7_block_bytes(const BlockResult& block);

// Merges the takes. Pure.
MergeResult merge_takes(const std::vector<TakeBlocks>& takes);

} // namespace rescue
