#include "decoder/bit_reader.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "bobinalix/pulse_list.h"
#include "bobinalix/status.h"
#include "common/k7.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decoder {

using bobinalix::first_long_pulse_from;
using bobinalix::LongPulse;
using bobinalix::pulse_at;
using bobinalix::PULSE_ESCAPE;
using bobinalix::PulseList;
using bobinalix::STATUS_END_OF_DATA;
using common::BITS_PER_BYTE;

namespace {

constexpr std::size_t BLOCK = 64; // entries examined at once, one bit each
constexpr std::uint64_t EVEN_PLACES = 0x5555555555555555u;
constexpr std::uint64_t ODD_PLACES = ~EVEN_PLACES;

struct EntryMasks {
    std::uint64_t negative = 0;
    std::uint64_t in_window = 0; // at least seuil / 3 and at most 2 * seuil
    std::uint64_t one = 0;       // longer than seuil
};

struct Window {
    std::int64_t lowest;
    std::int64_t highest;
    std::int64_t seuil;
};

// The masks of one entry of duration `value`, at bit `place`.
void add_entry(EntryMasks& masks, std::int64_t value, std::size_t place, const Window& window) {
    masks.negative |= static_cast<std::uint64_t>(value < 0) << place;
    masks.in_window |= static_cast<std::uint64_t>(value >= window.lowest && value <= window.highest)
                       << place;
    masks.one |= static_cast<std::uint64_t>(value > window.seuil) << place;
}

// `next_long` is the list's first long pulse at the block's start or after,
// and moves past those the block holds.
EntryMasks masks_portable(const std::int8_t* entries, std::size_t count, const Window& window,
                          const LongPulse*& next_long) {
    EntryMasks masks;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t value = entries[i] != PULSE_ESCAPE ? entries[i] : (next_long++)->value;
        add_entry(masks, value, i, window);
    }
    return masks;
}

#if defined(__SSE2__)

// The window's bounds as signed bytes, so that 64 entries are compared at
// once. Each is clamped to the bytes' range, which keeps every comparison's
// result for the entries that are their own duration (-127 to 127): a bound
// above that range is above every such entry, one below it below them all.
// The escapes' bits are set from their long pulses afterwards.
struct ByteWindow {
    __m128i below; // lowest - 1
    __m128i highest;
    __m128i seuil;
};

char clamped_to_byte(std::int64_t value) {
    return static_cast<char>(value < -128 ? -128 : value > 127 ? 127 : value);
}

ByteWindow byte_window(const Window& window) {
    return {_mm_set1_epi8(clamped_to_byte(window.lowest - 1)),
            _mm_set1_epi8(clamped_to_byte(window.highest)),
            _mm_set1_epi8(clamped_to_byte(window.seuil))};
}

std::uint64_t byte_signs(__m128i bytes, int part) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(bytes)))
           << (16 * part);
}

EntryMasks masks_sse2(const std::int8_t* entries, const ByteWindow& bounds, const Window& window,
                      const LongPulse*& next_long) {
    const __m128i escape = _mm_set1_epi8(PULSE_ESCAPE);
    EntryMasks masks;
    std::uint64_t escapes = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i value =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 16 * part));
        const __m128i inside = _mm_andnot_si128(_mm_cmpgt_epi8(value, bounds.highest),
                                                _mm_cmpgt_epi8(value, bounds.below));
        masks.negative |= byte_signs(value, part);
        masks.in_window |= byte_signs(inside, part);
        masks.one |= byte_signs(_mm_cmpgt_epi8(value, bounds.seuil), part);
        escapes |= byte_signs(_mm_cmpeq_epi8(value, escape), part);
    }
    if (escapes != 0) [[unlikely]] {
        masks.negative &= ~escapes;
        masks.in_window &= ~escapes;
        masks.one &= ~escapes;
        for (; escapes != 0; escapes &= escapes - 1) {
            add_entry(masks, (next_long++)->value,
                      static_cast<std::size_t>(std::countr_zero(escapes)), window);
        }
    }
    return masks;
}

#endif

// Which entries of a block are followers, handed the turn by a negative
// entry before them. A negative entry that is itself a follower hands
// nothing on, so in a run of negative entries every other one does: those
// at an even distance from the run's first entry. `carry` tells that the
// block's first entry is a follower (a run that began before the block is
// counted from one place earlier), and is the same for the next block on
// exit.
std::uint64_t followers(std::uint64_t negative, std::uint64_t& carry) {
    const std::uint64_t run_starts = negative & ~(negative << 1);
    // Runs whose first entry hands its turn from an odd place.
    const std::uint64_t odd_runs_start = (run_starts & ODD_PLACES) | (carry & negative & 1);
    // Adding a run's first bit to the run clears it: what stays are the runs
    // that start at even places.
    const std::uint64_t even_runs = (negative + odd_runs_start) & negative;
    const std::uint64_t odd_runs = negative ^ even_runs;
    const std::uint64_t handed =
        ((even_runs << 1) & ODD_PLACES) | ((odd_runs << 1) & EVEN_PLACES) | carry;
    carry = (negative >> 63) & ~(handed >> 63) & 1;
    return handed;
}

// Bits 0, 2, 4, ... 62 of x, packed into the low 32 bits.
std::uint64_t even_bits(std::uint64_t x) {
    x &= EVEN_PLACES;
    x = (x | x >> 1) & 0x3333333333333333u;
    x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Fu;
    x = (x | x >> 4) & 0x00FF00FF00FF00FFu;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFu;
    return (x | x >> 16) & 0x00000000FFFFFFFFu;
}

constexpr int BITS_PER_BLOCK_PAIR = 32; // one bit for every other entry of a block

// The bits read and not yet made into bytes, least significant first (the
// first bit read ends in bit 0 of its byte), and the bytes made.
struct BitQueue {
    std::uint8_t* out;
    std::int32_t wanted;
    std::int32_t done = 0;
    std::uint64_t bits = 0;
    int held = 0; // fewer than 8 between the calls

    // True when `more` bits can be queued without completing the last byte
    // wanted.
    bool room_past(int more) const { return held + more < BITS_PER_BYTE * (wanted - done); }

    // Queues the 32 bits of a block pair. Fewer than 8 bits are held before,
    // so exactly four bytes are complete after: they go out at once.
    void push_pair(std::uint64_t value) {
        bits |= value << held;
        for (int k = 0; k < BITS_PER_BLOCK_PAIR / BITS_PER_BYTE; ++k) {
            out[done + k] = static_cast<std::uint8_t>(bits >> (BITS_PER_BYTE * k));
        }
        done += BITS_PER_BLOCK_PAIR / BITS_PER_BYTE;
        bits >>= BITS_PER_BLOCK_PAIR;
    }

    // Queues one bit; true when it completed the last byte wanted.
    bool push_one(std::uint64_t bit) {
        bits |= bit << held;
        if (++held < BITS_PER_BYTE) {
            return false;
        }
        out[done++] = static_cast<std::uint8_t>(bits);
        bits = 0;
        held = 0;
        return done == wanted;
    }
};

} // namespace

int read_bit(const PulseList& list, std::int32_t seuil, std::int32_t& pulse_cursor) {
    const std::int32_t lowest = seuil / 3;
    const std::int32_t highest = 2 * seuil;
    const std::int32_t last = list.count - 1;
    std::int32_t cursor = pulse_cursor;
    // The last entry is never taken in its own turn, only as the follower of
    // a negative entry, so the look-ahead below always finds an entry.
    while (cursor < last) {
        std::int32_t value = pulse_at(list, cursor);
        cursor += 1;
        if (value < 0) {
            value = pulse_at(list, cursor);
            cursor += 1;
        }
        if (value >= lowest && value <= highest) {
            pulse_cursor = cursor;
            return value > seuil ? BIT_ONE : 0;
        }
    }
    pulse_cursor = cursor;
    return STATUS_END_OF_DATA;
}

int read_byte(const PulseList& list, std::int32_t seuil, std::int32_t& pulse_cursor) {
    int byte = 0;
    for (int i = 0; i < 8; ++i) {
        int bit = read_bit(list, seuil, pulse_cursor);
        if (bit < 0) {
            return bit;
        }
        byte = (byte >> 1) | bit;
    }
    return byte;
}
std::int32_t read_bytes(const PulseList& list, std::int32_t seuil, std::int32_t& pulse_cursor,
                        std::uint8_t* out, std::int32_t wanted) {
    const std::int8_t* entries = list.entries.data();
    const std::int64_t count = list.count;
    const Window window{seuil / 3, 2 * static_cast<std::int64_t>(seuil), seuil};
    const std::int64_t cursor = pulse_cursor;
    // The cursor always stands at an entry that has its own turn: the turns
    // go on as long as one stands before the last entry.
    if (wanted <= 0 || cursor >= count - 1) {
        return 0;
    }
    const LongPulse* next_long =
        list.long_pulses.data() + first_long_pulse_from(list, static_cast<std::int32_t>(cursor));
#if defined(__SSE2__)
    const ByteWindow bounds = byte_window(window);
#endif
    BitQueue queue{out, wanted};
    std::uint64_t carry = 0;
    std::uint64_t handed = 0;
    std::int64_t block = cursor;
    for (; block < count; block += BLOCK) {
        const std::size_t size =
            count - block < static_cast<std::int64_t>(BLOCK) ? count - block : BLOCK;
        EntryMasks masks;
#if defined(__SSE2__)
        if (size == BLOCK) {
            masks = masks_sse2(entries + block, bounds, window, next_long);
        } else {
            masks = masks_portable(entries + block, size, window, next_long);
        }
#else
        masks = masks_portable(entries + block, size, window, next_long);
#endif
        handed = followers(masks.negative, carry);
        // A follower may be the last entry; an entry with its own turn must
        // lie before it.
        std::uint64_t turns = ~handed & ~masks.negative;
        std::uint64_t takers = handed;
        if (block + static_cast<std::int64_t>(BLOCK) >= count - 1) {
            const std::int64_t before_last = count - 1 - block; // entries before the last one
            turns &= before_last >= static_cast<std::int64_t>(BLOCK)
                         ? ~std::uint64_t{0}
                         : (std::uint64_t{1} << before_last) - 1;
            takers &= size == BLOCK ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
        }
        const std::uint64_t accepted = (turns | takers) & masks.in_window;
        // Tape signal: a bit at every other entry, the ones in between
        // handing their turn on. Taken 32 bits at once, unless the last byte
        // wanted ends among them.
        const bool alternate = accepted == EVEN_PLACES || accepted == ODD_PLACES;
        if (alternate && queue.room_past(BITS_PER_BLOCK_PAIR)) {
            const int first = accepted == EVEN_PLACES ? 0 : 1;
            queue.push_pair(even_bits(masks.one >> first));
            continue;
        }
        for (std::uint64_t left = accepted; left != 0; left &= left - 1) {
            const int place = std::countr_zero(left);
            if (queue.push_one((masks.one >> place) & 1)) {
                pulse_cursor = static_cast<std::int32_t>(block + place + 1);
                return wanted;
            }
        }
    }
    // The entries ran out: the turns stop at the last entry, or just past it
    // when it was a follower.
    const std::int64_t last_block = block - static_cast<std::int64_t>(BLOCK);
    const bool last_handed = ((handed >> (count - 1 - last_block)) & 1) != 0;
    pulse_cursor = static_cast<std::int32_t>(last_handed ? count : count - 1);
    return queue.done;
}

} // namespace decoder
