#include "rescue/blocks.h"

#include "common/k7.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace {

// A stretch of bits that starts no block is reported only when it is long
// and clear enough to be tape signal rather than noise.
constexpr std::size_t kLeastFragmentPeriods = 16;
constexpr std::size_t kFragmentSureShare = 4; // at least 3 periods in 4 are clear bits
// A damaged block lasts at least this share of the time its length byte
// announces if every bit were a 0 (the shortest), so the bits that come
// sooner, after a lone sync period, are still its own.
constexpr double kShortestBlockShare = 0.9;

bool is_separator(PeriodKind kind) {
    return kind == PeriodKind::Sync || kind == PeriodKind::Gap;
}

struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
    int syncs_before = 0; // sync periods in the separator before it
    bool first = false;   // the first run of the frame
};

// The bits of periods [begin, end) as bytes, least significant bit first; a
// doubtful period counts as the nearer bit, a period that is no bit is left
// out. Only whole bytes are kept.
std::vector<std::uint8_t> bytes_of(const std::vector<Period>& periods, std::size_t begin,
                                   std::size_t end) {
    std::vector<std::uint8_t> bytes;
    unsigned byte = 0;
    int bits = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const Period& period = periods[i];
        if (!is_bit(period.kind) && period.kind != PeriodKind::Doubtful) {
            continue;
        }
        const bool one = period.kind == PeriodKind::One ||
                         (period.kind == PeriodKind::Doubtful && period.leans_one);
        byte |= static_cast<unsigned>(one) << bits;
        if (++bits == kBitsPerByte) {
            bytes.push_back(static_cast<std::uint8_t>(byte));
            byte = 0;
            bits = 0;
        }
    }
    return bytes;
}

// The length byte at `begin`, or -1 when its eight periods are not all
// clear bits.
int read_length_byte(const std::vector<Period>& periods, std::size_t begin, std::size_t end) {
    if (end - begin < kBitsPerByte) {
        return -1;
    }
    unsigned byte = 0;
    for (int bit = 0; bit < kBitsPerByte; ++bit) {
        const PeriodKind kind = periods[begin + static_cast<std::size_t>(bit)].kind;
        if (!is_bit(kind)) {
            return -1;
        }
        byte |= static_cast<unsigned>(kind == PeriodKind::One) << bit;
    }
    return k7_data_count(static_cast<std::uint8_t>(byte));
}

// The first period of [begin, end) that is no clear bit, or `end`.
std::size_t first_unsure(const std::vector<Period>& periods, std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end && is_bit(periods[i].kind)) {
        ++i;
    }
    return i;
}

// The lengths the block's bits and its frame's sync had, for the report's
// speed curve. The bits are sampled, an odd stride apart so that every bit
// of a byte has its turn: the curve needs their mean, not each one.
constexpr std::size_t kLengthSamples = 128;
void note_lengths(const Frame& frame, std::size_t begin, std::size_t end, BlockResult& block) {
    const std::size_t stride = (end - begin) / kLengthSamples | 1;
    const BitLengths lengths = mean_bit_lengths(frame.periods.data() + begin, end - begin, stride);
    block.zero_length = lengths.zero;
    block.one_length = lengths.one;
    block.sync_length = frame.synced_start ? frame.sync_length : 0;
}

bool looks_like_signal(const std::vector<Period>& periods, const Run& run) {
    const std::size_t count = run.end - run.begin;
    if (count < kLeastFragmentPeriods) {
        return false;
    }
    std::size_t sure = 0;
    for (std::size_t i = run.begin; i < run.end; ++i) {
        sure += is_bit(periods[i].kind) ? 1 : 0;
    }
    return sure * kFragmentSureShare >= count * (kFragmentSureShare - 1);
}

// Does a sync period follow the run? Either the separator after it holds
// one, or the frame ends on a sync run.
bool sync_follows(const Frame& frame, std::size_t end) {
    const std::vector<Period>& periods = frame.periods;
    for (std::size_t i = end; i < periods.size() && is_separator(periods[i].kind); ++i) {
        if (periods[i].kind == PeriodKind::Sync) {
            return true;
        }
    }
    return end == periods.size() && frame.end == FrameEnd::Sync;
}

// Where a block of `length` data bytes that starts with `first` ends at the
// earliest.
double earliest_end(const Frame& frame, const Period& first, int length) {
    if (length < 0 || first.length <= 0) {
        return std::numeric_limits<double>::infinity();
    }
    const double samples_per_unit = (first.end - first.start) / first.length;
    const double zero = frame.sync_length * (kNominalZero / kNominalSync);
    return first.start +
           kShortestBlockShare * kBitsPerByte * (1 + length) * zero * samples_per_unit;
}

// Reads the block that starts the run; true when it is OK.
bool read_block(const Frame& frame, const Run& run, int length, std::vector<BlockResult>& out) {
    const std::vector<Period>& periods = frame.periods;
    const std::size_t wanted =
        static_cast<std::size_t>(kBitsPerByte) * (1 + static_cast<std::size_t>(length));
    const std::size_t count = run.end - run.begin;
    const std::size_t used = count < wanted ? count : wanted;
    BlockResult block;
    block.start = periods[run.begin].start;
    block.end = periods[run.begin + used - 1].end;
    block.length = length;
    block.bytes = bytes_of(periods, run.begin, run.begin + used);
    note_lengths(frame, run.begin, run.end, block);
    // Where the reading failed: where the bits stopped short, the first bit
    // past the count, the first unclear period, or where a sync should be.
    const std::size_t unsure = first_unsure(periods, run.begin, run.end);
    if (count < wanted) {
        const bool at_end = run.end == periods.size() && frame.end == FrameEnd::EndOfData;
        block.state = at_end ? BlockState::CutByEnd : BlockState::MissingBits;
        block.failure = block.end;
    } else if (count > wanted) {
        block.state = BlockState::ExtraBits;
        block.end = periods[run.end - 1].end;
        block.failure = periods[run.begin + wanted].start;
    } else if (unsure != run.end) {
        block.state = BlockState::DoubtfulBits;
        block.failure = periods[unsure].start;
    } else if (!sync_follows(frame, run.end)) {
        block.state = BlockState::NoSyncAfter;
        block.failure = block.end;
    } else {
        block.state = BlockState::Ok;
    }
    out.push_back(std::move(block));
    return out.back().state == BlockState::Ok;
}

} // namespace

void parse_frame(const Frame& frame, std::vector<BlockResult>& out) {
    const std::vector<Period>& periods = frame.periods;
    std::size_t i = 0;
    bool last_ok = false;
    bool first = true;
    // The damaged entry that the stretches after it still belong to, and
    // the time before which they cannot be the start of another block.
    bool damage_open = false;
    double damage_until = 0;
    while (i < periods.size()) {
        Run run;
        run.first = first;
        while (i < periods.size() && is_separator(periods[i].kind)) {
            run.syncs_before += periods[i].kind == PeriodKind::Sync ? 1 : 0;
            ++i;
        }
        if (i == periods.size()) {
            break;
        }
        run.begin = i;
        while (i < periods.size() && !is_separator(periods[i].kind)) {
            ++i;
        }
        run.end = i;
        first = false;

        // A block may start after the frame's own sync run, or after an OK
        // block followed by a sync period, the rest of a sync run hit by
        // damage.
        const bool confirmed = run.first ? frame.synced_start : last_ok && run.syncs_before > 0;
        const int length = read_length_byte(periods, run.begin, run.end);
        if (confirmed && length > 0) {
            last_ok = read_block(frame, run, length, out);
            damage_open = !last_ok;
            damage_until = earliest_end(frame, periods[run.begin], length);
            continue;
        }
        last_ok = false;
        const bool maybe_block =
            run.first || (run.syncs_before > 0 && periods[run.begin].start >= damage_until);
        if ((maybe_block || !damage_open) && looks_like_signal(periods, run)) {
            // Bits that a block may have started with, but whose start is
            // not confirmed: a damaged entry of their own.
            BlockResult block;
            block.start = periods[run.begin].start;
            block.end = periods[run.end - 1].end;
            const bool at_block_start = run.first ? frame.synced_start : run.syncs_before > 0;
            block.length = at_block_start ? length : -1;
            block.bytes = bytes_of(periods, run.begin, run.end);
            block.state = confirmed ? BlockState::DoubtfulBits : BlockState::NoSyncBefore;
            // Its length byte was unclear, or nothing confirms its start.
            block.failure =
                confirmed
                    ? periods[std::min(first_unsure(periods, run.begin, run.end), run.end - 1)]
                          .start
                    : block.start;
            note_lengths(frame, run.begin, run.end, block);
            damage_until = earliest_end(frame, periods[run.begin], block.length);
            out.push_back(std::move(block));
            damage_open = true;
        } else if (damage_open) {
            out.back().end = periods[run.end - 1].end;
        }
    }
}
