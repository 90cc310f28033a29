#include "rescue/merge.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "common/k7.h"

namespace rescue {

using common::BITS_PER_BYTE;
using common::k7_data_count;
using common::k7_length_byte;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What pairing a take's block with a block of the tape is worth. Two OK
// copies with the same bytes are the strongest sign that both are the same
// block of the same tape; a damaged copy whose first bytes agree with the
// other copy comes next; then length bytes that agree, and any block at its
// place in the order. Two OK copies that differ are a sign against: they are
// paired only where nothing else fits, as a conflict. Two OK copies of other
// lengths are never paired.
constexpr int SAME_BYTES_WEIGHT = 24;
constexpr int AGREEING_START_WEIGHT = 12;
constexpr int SAME_LENGTH_WEIGHT = 2;
constexpr int PLACE_WEIGHT = 1;
constexpr int OTHER_LENGTH_WEIGHT = 0;
constexpr int CONFLICT_WEIGHT = -2;
// A block of one side left without a partner after the first pair and
// before the last, or at an end where the other side goes on: a block that
// one take lost whole, which is rare, so a block is paired at its place
// rather than with one of the same length further on. Any pair costs less
// than leaving its two blocks alone. What comes before the first pair on
// one side, and after the last, costs nothing: a take may start and stop
// anywhere.
constexpr std::int64_t GAP_COST = 5;
// The first bytes of a damaged copy that must agree with the other copy for
// the two to count as the same block's.
constexpr std::size_t AGREEING_START = 16;
// What a take's pairs must agree on, at the least, for the take to be
// matched with the tape at all: this many bytes, or this many blocks (a
// tape of short blocks).
constexpr std::size_t LEAST_AGREEING_BYTES = 16;
constexpr std::size_t LEAST_AGREEING_BLOCKS = 2;
// A vote needs this many damaged copies of the same length.
constexpr std::size_t LEAST_VOTERS = 3;

struct Copy {
    int take = 0;
    std::size_t block = 0;
};

// One block of the tape being built, with the copies the takes hold of it.
struct Position {
    std::vector<Copy> copies;
};

using Tape = std::vector<Position>;

// What a position shows to the alignment.
struct Summary {
    std::vector<const Bytes*> ok; // its different OK copies
    int length = -1;
    const Bytes* first_bytes = nullptr; // the copy a damaged copy's start is compared with
};

enum class PairKind { None, SameBytes, AgreeingStart, SameLength, Place, Conflict };

struct PairValue {
    PairKind kind = PairKind::None;
    int weight = 0;
    std::size_t agreeing = 0; // bytes the two copies agree on, for the first two kinds
};

std::size_t agreeing_start(const Bytes& a, const Bytes& b) {
    const std::size_t count = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < count && a[i] == b[i]) {
        ++i;
    }
    return i;
}

const BlockResult& block_of(const std::vector<TakeBlocks>& takes, const Copy& copy) {
    return takes[static_cast<std::size_t>(copy.take)].blocks[copy.block];
}

Summary summarise(const std::vector<TakeBlocks>& takes, const Position& position) {
    Summary summary;
    for (const Copy& copy : position.copies) {
        const BlockResult& block = block_of(takes, copy);
        if (block.state != BlockState::Ok) {
            continue;
        }
        if (std::none_of(summary.ok.begin(), summary.ok.end(),
                         [&](const Bytes* bytes) { return *bytes == block.bytes; })) {
            summary.ok.push_back(&block.bytes);
        }
        if (summary.length < 0) {
            summary.length = block.length;
            summary.first_bytes = &block.bytes;
        }
    }
    if (summary.length >= 0) {
        return summary;
    }
    // No OK copy: the length that most damaged copies read, the first
    // take's when they tie.
    std::size_t best_count = 0;
    for (const Copy& copy : position.copies) {
        const BlockResult& block = block_of(takes, copy);
        if (block.length < 0) {
            continue;
        }
        const auto count = static_cast<std::size_t>(
            std::count_if(position.copies.begin(), position.copies.end(), [&](const Copy& other) {
                return block_of(takes, other).length == block.length;
            }));
        if (count > best_count) {
            best_count = count;
            summary.length = block.length;
            summary.first_bytes = &block.bytes;
        }
    }
    return summary;
}

PairValue pair_value(const Summary& position, const BlockResult& block) {
    if (block.state == BlockState::Ok && !position.ok.empty()) {
        for (const Bytes* bytes : position.ok) {
            if (*bytes == block.bytes) {
                return {PairKind::SameBytes, SAME_BYTES_WEIGHT, bytes->size()};
            }
        }
        if (position.length == block.length) {
            return {PairKind::Conflict, CONFLICT_WEIGHT, 0};
        }
        return {};
    }
    if (block.length < 0 || position.length < 0) {
        return {PairKind::Place, PLACE_WEIGHT, 0};
    }
    if (block.length != position.length) {
        return {PairKind::Place, OTHER_LENGTH_WEIGHT, 0};
    }
    const std::size_t agreeing = agreeing_start(*position.first_bytes, block.bytes);
    if (agreeing >= AGREEING_START) {
        return {PairKind::AgreeingStart, AGREEING_START_WEIGHT, agreeing};
    }
    return {PairKind::SameLength, SAME_LENGTH_WEIGHT, 0};
}

struct Pair {
    std::size_t position = 0;
    std::size_t block = 0;
    PairValue value;
};

// The best order-keeping pairing of the take's blocks with the tape's
// positions: an alignment whose ends are free, so that the take may start
// and stop anywhere along the tape, and the tape anywhere along the take.
std::vector<Pair> align(const std::vector<TakeBlocks>& takes, const Tape& tape, int take) {
    const std::vector<BlockResult>& blocks = takes[static_cast<std::size_t>(take)].blocks;
    const std::size_t rows = tape.size() + 1;
    const std::size_t columns = blocks.size() + 1;
    std::vector<Summary> summaries;
    summaries.reserve(tape.size());
    for (const Position& position : tape) {
        summaries.push_back(summarise(takes, position));
    }
    enum class Step : std::uint8_t { Paired, SkipPosition, SkipBlock };
    std::vector<Step> step(rows * columns, Step::SkipPosition);
    const auto at = [columns](std::size_t i, std::size_t j) { return i * columns + j; };
    // Two rows of scores are enough; the steps are kept for the way back.
    // The first row and column are 0: what comes before the first pair, on
    // either side, costs nothing.
    std::vector<std::int64_t> previous(columns, 0);
    std::vector<std::int64_t> current(columns, 0);
    // And so does what comes after the last pair: the alignment ends in the
    // last column (the take ends) or the last row (the tape ends), where it
    // scores best, the earliest of equal cells.
    std::int64_t end_score = 0;
    std::size_t end_i = 0;
    std::size_t end_j = columns - 1;
    for (std::size_t i = 1; i < rows; ++i) {
        current[0] = 0;
        for (std::size_t j = 1; j < columns; ++j) {
            std::int64_t best = previous[j] - GAP_COST;
            Step how = Step::SkipPosition;
            if (current[j - 1] - GAP_COST > best) {
                best = current[j - 1] - GAP_COST;
                how = Step::SkipBlock;
            }
            const PairValue value = pair_value(summaries[i - 1], blocks[j - 1]);
            if (value.kind != PairKind::None && previous[j - 1] + value.weight >= best) {
                best = previous[j - 1] + value.weight;
                how = Step::Paired;
            }
            current[j] = best;
            step[at(i, j)] = how;
        }
        if (current[columns - 1] > end_score) {
            end_score = current[columns - 1];
            end_i = i;
        }
        std::swap(previous, current);
    }
    for (std::size_t j = 0; j < columns; ++j) {
        if (previous[j] > end_score) {
            end_score = previous[j];
            end_i = rows - 1;
            end_j = j;
        }
    }
    std::vector<Pair> pairs;
    for (std::size_t i = end_i, j = end_j; i > 0 && j > 0;) {
        switch (step[at(i, j)]) {
        case Step::Paired:
            pairs.push_back({i - 1, j - 1, pair_value(summaries[i - 1], blocks[j - 1])});
            --i;
            --j;
            break;
        case Step::SkipPosition:
            --i;
            break;
        case Step::SkipBlock:
            --j;
            break;
        }
    }
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

bool has_ok_copy(const std::vector<TakeBlocks>& takes, const Position& position) {
    return std::any_of(position.copies.begin(), position.copies.end(), [&](const Copy& copy) {
        return block_of(takes, copy).state == BlockState::Ok;
    });
}

// The stretch between two pairs (or before the first, or after the last):
// the positions and the take's blocks that no pair holds.
struct Stretch {
    std::size_t first_position = 0;
    std::size_t end_position = 0;
    std::size_t first_block = 0;
    std::size_t end_block = 0;
};

std::vector<Stretch> stretches_of(const std::vector<Pair>& pairs, std::size_t positions,
                                  std::size_t blocks) {
    std::vector<Stretch> stretches;
    std::size_t position = 0;
    std::size_t block = 0;
    for (const Pair& pair : pairs) {
        stretches.push_back({position, pair.position, block, pair.block});
        position = pair.position + 1;
        block = pair.block + 1;
    }
    stretches.push_back({position, positions, block, blocks});
    return stretches;
}

// Whether the take is a recording of the tape: its pairs agree on enough
// bytes or blocks, and they outnumber what contradicts them, OK copies that
// differ at the same place.
bool is_same_tape(const std::vector<TakeBlocks>& takes, const Tape& tape, int take,
                  const std::vector<Pair>& pairs) {
    const std::vector<BlockResult>& blocks = takes[static_cast<std::size_t>(take)].blocks;
    std::size_t agreeing_bytes = 0;
    std::size_t agreeing_pairs = 0;
    std::size_t contradictions = 0;
    for (const Pair& pair : pairs) {
        if (pair.value.kind == PairKind::SameBytes || pair.value.kind == PairKind::AgreeingStart) {
            agreeing_bytes += pair.value.agreeing;
            ++agreeing_pairs;
        } else if (pair.value.kind == PairKind::Conflict) {
            ++contradictions;
        }
    }
    // An OK block that found no partner where the tape holds an OK block
    // that found none either: one of the two is not this tape's.
    for (const Stretch& stretch : stretches_of(pairs, tape.size(), blocks.size())) {
        bool tape_ok = false;
        for (std::size_t p = stretch.first_position; p < stretch.end_position; ++p) {
            tape_ok = tape_ok || has_ok_copy(takes, tape[p]);
        }
        for (std::size_t b = stretch.first_block; b < stretch.end_block && tape_ok; ++b) {
            contradictions += blocks[b].state == BlockState::Ok ? 1 : 0;
        }
    }
    const bool enough =
        agreeing_bytes >= LEAST_AGREEING_BYTES || agreeing_pairs >= LEAST_AGREEING_BLOCKS;
    return enough && agreeing_pairs > contradictions;
}

// The tape with the take's blocks added: each paired block as one more copy
// of its position, each other one as a position of its own at its place:
// after the tape's own positions of the same stretch, except after the last
// pair, where they follow that pair.
Tape merged_with(const Tape& tape, int take, std::size_t block_count,
                 const std::vector<Pair>& pairs) {
    Tape merged;
    const std::vector<Stretch> stretches = stretches_of(pairs, tape.size(), block_count);
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        const Stretch& stretch = stretches[s];
        const bool last = s == pairs.size();
        for (std::size_t b = stretch.first_block; b < stretch.end_block && last; ++b) {
            merged.push_back(Position{{Copy{take, b}}});
        }
        for (std::size_t p = stretch.first_position; p < stretch.end_position; ++p) {
            merged.push_back(tape[p]);
        }
        for (std::size_t b = stretch.first_block; b < stretch.end_block && !last; ++b) {
            merged.push_back(Position{{Copy{take, b}}});
        }
        if (s < pairs.size()) {
            merged.push_back(tape[pairs[s].position]);
            merged.back().copies.push_back(Copy{take, pairs[s].block});
        }
    }
    return merged;
}

struct Assembly {
    Tape tape;
    std::vector<bool> aligned;
    std::size_t aligned_count = 0;
};

// Builds the tape from `base`, then adds every take that matches it, the
// earlier ones first, until no more does.
Assembly assemble(const std::vector<TakeBlocks>& takes, int base) {
    Assembly assembly;
    assembly.aligned.assign(takes.size(), false);
    for (std::size_t b = 0; b < takes[static_cast<std::size_t>(base)].blocks.size(); ++b) {
        assembly.tape.push_back(Position{{Copy{base, b}}});
    }
    assembly.aligned[static_cast<std::size_t>(base)] = true;
    assembly.aligned_count = 1;
    for (bool added = true; added;) {
        added = false;
        for (std::size_t t = 0; t < takes.size() && !added; ++t) {
            const int take = static_cast<int>(t);
            if (assembly.aligned[t] || takes[t].blocks.empty()) {
                continue;
            }
            const std::vector<Pair> pairs = align(takes, assembly.tape, take);
            if (is_same_tape(takes, assembly.tape, take, pairs)) {
                assembly.tape = merged_with(assembly.tape, take, takes[t].blocks.size(), pairs);
                assembly.aligned[t] = true;
                ++assembly.aligned_count;
                added = true;
            }
        }
    }
    return assembly;
}

// How near a damaged copy came to being read OK, the nearest first: read
// whole by one reading that no other confirmed, the bits fit but no sync
// followed, the count fits but some bit is doubtful, bits too many, too few,
// cut by the end, the start lost; then a known length, more bytes read, the
// earlier take.
int damage_rank(BlockState state) {
    constexpr BlockState NEAREST_FIRST[] = {BlockState::Unconfirmed,  BlockState::NoSyncAfter,
                                            BlockState::DoubtfulBits, BlockState::ExtraBits,
                                            BlockState::MissingBits,  BlockState::CutByEnd,
                                            BlockState::NoSyncBefore};
    // Any other damage comes last.
    return static_cast<int>(std::find(std::begin(NEAREST_FIRST), std::end(NEAREST_FIRST), state) -
                            std::begin(NEAREST_FIRST));
}

bool nearer(const std::vector<TakeBlocks>& takes, const Copy& a, const Copy& b) {
    const BlockResult& x = block_of(takes, a);
    const BlockResult& y = block_of(takes, b);
    if (damage_rank(x.state) != damage_rank(y.state)) {
        return damage_rank(x.state) < damage_rank(y.state);
    }
    if ((x.length < 0) != (y.length < 0)) {
        return x.length >= 0;
    }
    if (x.bytes.size() != y.bytes.size()) {
        return x.bytes.size() > y.bytes.size();
    }
    return a.take < b.take;
}

// A damaged copy whose bits line up with the block's: as many as its
// length byte announces, each read as the nearer bit.
bool can_vote(const BlockResult& block) {
    return (block.state == BlockState::DoubtfulBits || block.state == BlockState::NoSyncAfter ||
            block.state == BlockState::Unconfirmed) &&
           block.length > 0 && block.bytes.size() == static_cast<std::size_t>(block.length) + 1;
}

// Each bit by majority of `voters`, all of one length; false when some bit
// has no majority.
bool vote(const std::vector<const Bytes*>& voters, Bytes& result, int& disagreeing) {
    const std::size_t size = voters.front()->size();
    result.assign(size, 0);
    disagreeing = 0;
    for (std::size_t byte = 0; byte < size; ++byte) {
        for (int bit = 0; bit < BITS_PER_BYTE; ++bit) {
            std::size_t ones = 0;
            for (const Bytes* voter : voters) {
                ones += ((*voter)[byte] >> bit) & 1U;
            }
            if (2 * ones == voters.size()) {
                return false;
            }
            if (ones != 0 && ones != voters.size()) {
                ++disagreeing;
            }
            if (2 * ones > voters.size()) {
                result[byte] = static_cast<std::uint8_t>(result[byte] | (1U << bit));
            }
        }
    }
    return true;
}

void sort_unique(std::vector<int>& takes) {
    std::sort(takes.begin(), takes.end());
    takes.erase(std::unique(takes.begin(), takes.end()), takes.end());
}

void place_in(const std::vector<TakeBlocks>& takes, const Copy& copy, MergedBlock& merged) {
    const TakeBlocks& take = takes[static_cast<std::size_t>(copy.take)];
    const BlockResult& block = take.blocks[copy.block];
    const double rate = take.sample_rate == 0 ? 1.0 : take.sample_rate;
    const auto before = static_cast<double>(take.leading_frames);
    merged.take = copy.take;
    merged.take_state = block.state;
    merged.start = (block.start + before) / rate;
    merged.end = (block.end + before) / rate;
}

// Tries a vote among the damaged copies of the length most of them read.
bool try_vote(const std::vector<TakeBlocks>& takes, const std::vector<Copy>& damaged,
              MergedBlock& merged) {
    std::vector<const Bytes*> best;
    for (const Copy& copy : damaged) {
        const BlockResult& block = block_of(takes, copy);
        if (!can_vote(block)) {
            continue;
        }
        std::vector<const Bytes*> voters;
        for (const Copy& other : damaged) {
            const BlockResult& candidate = block_of(takes, other);
            if (can_vote(candidate) && candidate.length == block.length) {
                voters.push_back(&candidate.bytes);
            }
        }
        if (voters.size() > best.size()) {
            best = voters;
        }
    }
    if (best.size() < LEAST_VOTERS) {
        return false;
    }
    Bytes result;
    int disagreeing = 0;
    if (!vote(best, result, disagreeing)) {
        return false;
    }
    merged.state = MergedState::Vote;
    merged.length = k7_data_count(result.front());
    merged.vote_copies = static_cast<int>(best.size());
    merged.disagreeing_bits = disagreeing;
    merged.bytes = std::move(result);
    return true;
}

MergedBlock merged_block(const std::vector<TakeBlocks>& takes, const Position& position,
                         int number) {
    MergedBlock merged;
    merged.number = number;
    std::vector<Copy> ok;
    std::vector<Copy> damaged;
    for (const Copy& copy : position.copies) {
        if (block_of(takes, copy).state == BlockState::Ok) {
            ok.push_back(copy);
            merged.ok_takes.push_back(copy.take);
        } else {
            damaged.push_back(copy);
            merged.damaged_takes.push_back(copy.take);
        }
    }
    sort_unique(merged.ok_takes);
    sort_unique(merged.damaged_takes);
    const auto by_take = [](const Copy& a, const Copy& b) { return a.take < b.take; };
    if (!ok.empty()) {
        std::sort(ok.begin(), ok.end(), by_take);
        const BlockResult& first = block_of(takes, ok.front());
        merged.length = first.length;
        merged.bytes = first.bytes;
        merged.from_take = ok.front().take;
        merged.state = MergedState::Ok;
        std::vector<const Bytes*> different;
        for (const Copy& copy : ok) {
            const Bytes& bytes = block_of(takes, copy).bytes;
            if (std::none_of(different.begin(), different.end(),
                             [&](const Bytes* seen) { return *seen == bytes; })) {
                different.push_back(&bytes);
                merged.conflict_takes.push_back(copy.take);
            }
        }
        if (different.size() > 1) {
            merged.state = MergedState::Conflict;
            merged.from_take = -1;
        } else {
            merged.conflict_takes.clear();
        }
        place_in(takes, ok.front(), merged);
        return merged;
    }
    std::sort(damaged.begin(), damaged.end(),
              [&](const Copy& a, const Copy& b) { return nearer(takes, a, b); });
    if (!try_vote(takes, damaged, merged)) {
        merged.state = MergedState::Missing;
        for (const Copy& copy : damaged) {
            const BlockResult& block = block_of(takes, copy);
            if (block.length > 0) {
                merged.length = block.length;
                merged.bytes = k7_block_bytes(block);
                break;
            }
        }
    }
    if (!damaged.empty()) {
        place_in(takes, damaged.front(), merged);
    }
    return merged;
}

} // namespace

std::vector<std::uint8_t> k7_block_bytes(const BlockResult& block) {
    if (block.length <= 0) {
        return {};
    }
    Bytes bytes = block.bytes;
    if (bytes.empty()) {
        bytes.push_back(0);
    }
    bytes[0] = k7_length_byte(block.length);
    bytes.resize(static_cast<std::size_t>(block.length) + 1, 0);
    return bytes;
}

MergeResult merge_takes(const std::vector<TakeBlocks>& takes) {
    MergeResult result;
    result.aligned.assign(takes.size(), false);
    // The tape is built from the first take that holds blocks, unless
    // another one lets more takes match (the first one given was of another
    // tape).
    Assembly best;
    for (std::size_t base = 0; base < takes.size(); ++base) {
        if (takes[base].blocks.empty()) {
            continue;
        }
        Assembly assembly = assemble(takes, static_cast<int>(base));
        if (assembly.aligned_count > best.aligned_count) {
            best = std::move(assembly);
        }
        const auto readable = static_cast<std::size_t>(std::count_if(
            takes.begin(), takes.end(), [](const TakeBlocks& t) { return !t.blocks.empty(); }));
        if (best.aligned_count == readable) {
            break;
        }
    }
    if (best.aligned_count == 0) {
        return result;
    }
    result.aligned = best.aligned;
    int number = 0;
    for (const Position& position : best.tape) {
        result.blocks.push_back(merged_block(takes, position, ++number));
    }
    return result;
}

} // namespace rescue
