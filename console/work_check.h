#pragma once

// The check of the K7 file that magnetrix wrote for a named recording: the
// rescue decoder reads the same recording, block by block, and its blocks
// are compared with the K7 file's.
//
// The K7 file is confirmed only when it holds exactly the blocks that the
// rescue reads, in the same order, and the rescue reads every one of them
// OK (framed between syncs and checked against its length byte). Anything
// else is said: the blocks of the K7 file that no OK block of the rescue
// confirms in its order (wrong blocks, or blocks the rescue found damaged),
// and the blocks of the rescue's reading that the K7 file lacks.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rescue/blocks.h"

namespace console {

// What the rescue read of a recording, as the check needs it. Blocks are
// numbered as the rescue's table numbers them, 1 for the first.
struct RescueBlocks {
    // The OK blocks, in tape order: each one's length byte and data bytes.
    std::vector<std::vector<std::uint8_t>> ok;
    std::vector<int> ok_numbers; // the number of each of them
    std::vector<int> damaged_numbers;
};

// Takes the rescue's next block in tape order. An echo (print-through) is
// no block of the tape: it takes no number, and no block of the K7 file has
// to match it.
void add_rescue_block(RescueBlocks& rescue, const rescue::BlockResult& block);

struct WorkCheck {
    int k7_blocks = 0;
    // The K7 file's blocks (1 for the first, as listed) that no OK block of
    // the rescue confirms, in increasing order.
    std::vector<int> differing;
    int rescue_ok = 0;
    int ok_missing = 0; // OK blocks of the rescue that the K7 file lacks
    // The rescue's blocks, OK or damaged, that no block of the K7 file
    // matches, by the rescue's numbers, in increasing order.
    std::vector<int> rescue_missing;
    bool confirmed() const { return differing.empty() && rescue_missing.empty(); }
};

// Compares the K7 file's bytes (its blocks one after the other, a last one
// cut short as it stands) with the rescue's reading. The blocks are paired
// in order, as many as can be (a longest run of equal blocks common to both
// lists), so that one stray block does not make all those after it differ.
WorkCheck check_k7_blocks(const std::vector<std::uint8_t>& k7, const RescueBlocks& rescue);

// "bloc 4", "blocs 2, 3, 5", "blocs 1 a 10, 12": block numbers in increasing
// order, runs of three or more written as a range.
std::string block_numbers_text(const std::vector<int>& numbers);

// The check's lines for a K7 file that is not confirmed (nothing when it
// is): what differs, with the rescue to try; then, when the rescue reads OK
// blocks that the K7 file lacks, how many.
void print_work_check(std::FILE* out, const WorkCheck& check, const std::string& k7_name,
                      const std::string& recording);

} // namespace console
