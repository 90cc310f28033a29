#include "rescue/blocks.h"

#include "common/k7.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace rescue {

using common::BITS_PER_BYTE;
using common::k7_data_count;

namespace {

// A stretch of bits that starts no block is reported only when it is long
// and clear enough to be tape signal rather than noise.
constexpr std::size_t LEAST_FRAGMENT_PERIODS = 16;
constexpr std::size_t FRAGMENT_SURE_SHARE = 4; // at least 3 periods in 4 are clear bits
// A damaged block lasts at most this share of the time its length byte
// announces if every bit were a 1 (the longest), so the bits that come
// sooner, after a lone sync period, may still be its own: a dropout inside a
// block leaves one damaged entry, not two.
constexpr double LONGEST_BLOCK_SHARE = 1.1;
// ... and at least this share of the time its bits still to come take as 0
// bits: the bits that come sooner are its own in any case.
constexpr double SHORTEST_BLOCK_SHARE = 0.9;
// The sync run that opens a frame confirms where a block starts only with
// this many periods (a block's own sync has 4): a lost crossing between a 1
// and a 0 bit gives a period of a sync's length and shape, and two of them
// in a row, in a pattern like 0x55, would otherwise make a sync run inside
// a block.
constexpr int LEAST_SYNC_RUN = 3;
// A frame with no block holds signal, and gets a damaged entry, when it
// lasts as long as this many 0 bits, its swing is at least this share of its
// sync's, and at least half of its time is in periods of a bit's length or
// near it (hiss after the last block gives short periods, and is fainter).
constexpr double LEAST_SIGNAL_BITS = 16;
constexpr double LEAST_SIGNAL_SWING = 0.25;

double mean_swing(const std::vector<Period>& periods, std::size_t begin, std::size_t end) {
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) {
        sum += periods[i].swing;
    }
    return end > begin ? sum / static_cast<double>(end - begin) : 0;
}

// The periods between runs of bits: sync periods, gaps, and periods of a
// sync's length that lack its shape (a filter's slow edge evens the halves
// of the first sync periods after the bits, while the levels still follow
// the bits'). Only a sync period among them tells that a sync follows.
bool is_separator(const Period& period, float sync_length) {
    return period.kind == PeriodKind::Sync || period.kind == PeriodKind::Gap ||
           (period.kind == PeriodKind::Long &&
            period.length >= period_detail::SYNC_LOW * sync_length);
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
        if (++bits == BITS_PER_BYTE) {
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
    if (end - begin < BITS_PER_BYTE) {
        return -1;
    }
    unsigned byte = 0;
    for (int bit = 0; bit < BITS_PER_BYTE; ++bit) {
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
constexpr std::size_t LENGTH_SAMPLES = 128;
void note_lengths(const Frame& frame, std::size_t begin, std::size_t end, BlockResult& block) {
    const std::size_t stride = (end - begin) / LENGTH_SAMPLES | 1;
    const BitLengths lengths = mean_bit_lengths(frame.periods.data() + begin, end - begin, stride);
    block.zero_length = lengths.zero;
    block.one_length = lengths.one;
    block.sync_length = frame.synced_start ? frame.sync_length : 0;
}

bool looks_like_signal(const std::vector<Period>& periods, const Run& run) {
    const std::size_t count = run.end - run.begin;
    if (count < LEAST_FRAGMENT_PERIODS) {
        return false;
    }
    std::size_t sure = 0;
    for (std::size_t i = run.begin; i < run.end; ++i) {
        sure += is_bit(periods[i].kind) ? 1 : 0;
    }
    return sure * FRAGMENT_SURE_SHARE >= count * (FRAGMENT_SURE_SHARE - 1);
}

// Does a frame that gave no block hold tape signal? Only after a sync run,
// long enough, loud enough against that sync, and mostly of periods near a
// bit's length: what a notch, a faint stretch or noise over the signal
// leaves of a block, and not the hiss after the last one.
// The whole frame as one entry whose signal could not be read.
void add_unreadable(const Frame& frame, std::vector<BlockResult>& out) {
    const std::vector<Period>& periods = frame.periods;
    BlockResult block;
    block.start = periods.front().start;
    block.end = periods.back().end;
    block.swing = static_cast<float>(mean_swing(periods, 0, periods.size()));
    note_lengths(frame, 0, periods.size(), block);
    block.failure = block.start;
    block.state = BlockState::Unreadable;
    block.end_earliest = block.end;
    block.end_latest = block.end;
    out.push_back(std::move(block));
}

bool holds_signal(const Frame& frame) {
    const std::vector<Period>& periods = frame.periods;
    if (!frame.synced_start || frame.sync_periods < LEAST_SYNC_RUN || periods.empty()) {
        return false;
    }
    double length = 0;
    double bit_like = 0;
    for (const Period& period : periods) {
        length += period.length;
        const bool near_bit = is_bit(period.kind) || period.kind == PeriodKind::Doubtful ||
                              period.kind == PeriodKind::Long;
        bit_like += near_bit ? period.length : 0;
    }
    const double zero = frame.sync_length * (NOMINAL_ZERO / NOMINAL_SYNC);
    return length >= LEAST_SIGNAL_BITS * zero && 2 * bit_like >= length &&
           mean_swing(periods, 0, periods.size()) >= LEAST_SIGNAL_SWING * frame.sync_swing;
}

// Does a sync period follow the run? Either the separator after it holds
// one, or the run, and periods of a sync's length after it (no gap),
// reach the end of a frame that ends on a sync run.
bool sync_follows(const Frame& frame, std::size_t end) {
    const std::vector<Period>& periods = frame.periods;
    bool gap = false;
    std::size_t i = end;
    for (; i < periods.size() && is_separator(periods[i], frame.sync_length); ++i) {
        if (periods[i].kind == PeriodKind::Sync) {
            return true;
        }
        gap = gap || periods[i].kind == PeriodKind::Gap;
    }
    return i == periods.size() && !gap && frame.end == FrameEnd::Sync;
}

// Where a block whose length byte announces `length` data bytes can end,
// from the `read` bits it has shown from `start` to `shown_end`: the bits
// still to come take at least a 0 bit's time each, and at most a 1 bit's.
void bound_end(const Frame& frame, const Period& first, std::size_t read, double shown_end,
               BlockResult& block) {
    block.end_earliest = shown_end;
    block.end_latest = std::numeric_limits<double>::infinity();
    if (block.length < 0 || first.length <= 0) {
        return;
    }
    const double samples_per_unit = (first.end - first.start) / first.length;
    const double unit = frame.sync_length / NOMINAL_SYNC * samples_per_unit;
    const double total = BITS_PER_BYTE * (1.0 + block.length);
    const double left = std::max(0.0, total - static_cast<double>(read));
    block.end_earliest = shown_end + SHORTEST_BLOCK_SHARE * left * NOMINAL_ZERO * unit;
    block.end_latest = block.start + LONGEST_BLOCK_SHARE * total * NOMINAL_ONE * unit;
}

// Would the run be a whole block, were its start confirmed: a length byte
// and exactly the bits it announces.
bool fits_own_block(const std::vector<Period>& periods, const Run& run) {
    const int length = read_length_byte(periods, run.begin, run.end);
    return length > 0 && run.end - run.begin == static_cast<std::size_t>(BITS_PER_BYTE) *
                                                    (1 + static_cast<std::size_t>(length));
}

// Reads the block that starts the run; true when it is OK.
bool read_block(const Frame& frame, const Run& run, int length, std::vector<BlockResult>& out) {
    const std::vector<Period>& periods = frame.periods;
    const std::size_t wanted =
        static_cast<std::size_t>(BITS_PER_BYTE) * (1 + static_cast<std::size_t>(length));
    const std::size_t count = run.end - run.begin;
    const std::size_t used = count < wanted ? count : wanted;
    BlockResult block;
    block.start = periods[run.begin].start;
    block.end = periods[run.begin + used - 1].end;
    block.length = length;
    block.bytes = bytes_of(periods, run.begin, run.begin + used);
    block.swing = static_cast<float>(mean_swing(periods, run.begin, run.begin + used));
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
    bound_end(frame, periods[run.begin], used, periods[run.begin + used - 1].end, block);
    out.push_back(std::move(block));
    return out.back().state == BlockState::Ok;
}

// A frame of clear bits alone, after a sync run and before one, whose
// length byte announces exactly its bits: the common case, decided from what
// the splitter kept as the periods came (the same block as read_block makes).
bool whole_block(const Frame& frame, std::vector<BlockResult>& out) {
    if (!frame.clear || !frame.synced_start || frame.sync_periods < LEAST_SYNC_RUN ||
        frame.end != FrameEnd::Sync || frame.bits < BITS_PER_BYTE ||
        frame.periods.size() != static_cast<std::size_t>(frame.bits)) {
        return false;
    }
    const int length = k7_data_count(frame.bit_bytes[0]);
    if (frame.bits != BITS_PER_BYTE * (1 + length)) {
        return false;
    }
    BlockResult block;
    block.start = frame.periods.front().start;
    block.end = frame.periods.back().end;
    block.length = length;
    block.bytes.assign(frame.bit_bytes, frame.bit_bytes + 1 + length);
    block.swing = static_cast<float>(static_cast<double>(frame.swing_sum) / frame.bits);
    note_lengths(frame, 0, frame.periods.size(), block);
    block.state = BlockState::Ok;
    bound_end(frame, frame.periods.front(), static_cast<std::size_t>(frame.bits), block.end, block);
    out.push_back(std::move(block));
    return true;
}

} // namespace

void parse_frame(const Frame& frame, std::vector<BlockResult>& out) {
    if (whole_block(frame, out)) {
        return;
    }
    const std::vector<Period>& periods = frame.periods;
    const std::size_t entries_before = out.size();
    std::size_t i = 0;
    bool last_ok = false;
    bool first = true;
    // The damaged entry that the stretches after it may still belong to.
    bool damage_open = false;
    while (i < periods.size()) {
        Run run;
        run.first = first;
        while (i < periods.size() && is_separator(periods[i], frame.sync_length)) {
            run.syncs_before += periods[i].kind == PeriodKind::Sync ? 1 : 0;
            ++i;
        }
        if (i == periods.size()) {
            break;
        }
        run.begin = i;
        while (i < periods.size() && !is_separator(periods[i], frame.sync_length)) {
            ++i;
        }
        run.end = i;
        first = false;

        // A block may start after the frame's own sync run, or after an OK
        // block followed by a sync period, the rest of a sync run hit by
        // damage.
        const bool confirmed = run.first
                                   ? frame.synced_start && frame.sync_periods >= LEAST_SYNC_RUN
                                   : last_ok && run.syncs_before > 0;
        const int length = read_length_byte(periods, run.begin, run.end);
        if (confirmed && length > 0) {
            last_ok = read_block(frame, run, length, out);
            damage_open = !last_ok;
            continue;
        }
        last_ok = false;
        // After a damaged block, bits before its earliest end are its own;
        // up to its latest end, so are those that would not make a block of
        // their own.
        const double start = periods[run.begin].start;
        const bool absorbed =
            damage_open && (run.syncs_before == 0 || start < out.back().end_earliest ||
                            (start < out.back().end_latest && !fits_own_block(periods, run)));
        if (!absorbed && looks_like_signal(periods, run)) {
            // Bits that a block may have started with, but whose start is
            // not confirmed: a damaged entry of their own.
            BlockResult block;
            block.start = start;
            block.end = periods[run.end - 1].end;
            const bool at_block_start = run.first ? frame.synced_start : run.syncs_before > 0;
            block.length = at_block_start ? length : -1;
            block.bytes = bytes_of(periods, run.begin, run.end);
            block.swing = static_cast<float>(mean_swing(periods, run.begin, run.end));
            block.state = confirmed ? BlockState::DoubtfulBits : BlockState::NoSyncBefore;
            // Its length byte was unclear, or nothing confirms its start.
            block.failure =
                confirmed
                    ? periods[std::min(first_unsure(periods, run.begin, run.end), run.end - 1)]
                          .start
                    : block.start;
            note_lengths(frame, run.begin, run.end, block);
            bound_end(frame, periods[run.begin], run.end - run.begin, block.end, block);
            out.push_back(std::move(block));
            damage_open = true;
        } else if (damage_open) {
            out.back().end = std::max(out.back().end, periods[run.end - 1].end);
        }
    }
    if (out.size() == entries_before && holds_signal(frame)) {
        add_unreadable(frame, out);
    }
}

void add_unread_stretch(const Frame& stretch, std::vector<BlockResult>& out) {
    // Where one tone is notched out, its periods pass as gaps and long
    // periods rather than bits: the stretch is the tape's signal when it is
    // about as loud as the sync tone and not made of noise's short periods.
    const std::vector<Period>& periods = stretch.periods;
    double length = 0;
    double short_length = 0;
    for (const Period& period : periods) {
        length += period.length;
        short_length += period.kind == PeriodKind::Short ? period.length : 0;
    }
    const double zero = stretch.sync_length * (NOMINAL_ZERO / NOMINAL_SYNC);
    if (!periods.empty() && length >= LEAST_SIGNAL_BITS * zero && 2 * short_length < length &&
        mean_swing(periods, 0, periods.size()) >= LEAST_SIGNAL_SWING * stretch.sync_swing) {
        add_unreadable(stretch, out);
    }
}

} // namespace rescue
