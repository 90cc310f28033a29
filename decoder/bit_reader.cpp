#include "decoder/bit_reader.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/status.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

EntryMasks masks_portable(const std::int32_t* entries, std::size_t count, const Window& window) {
    EntryMasks masks;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t value = entries[i];
        masks.negative |= static_cast<std::uint64_t>(value < 0) << i;
        masks.in_window |=
            static_cast<std::uint64_t>(value >= window.lowest && value <= window.highest) << i;
        masks.one |= static_cast<std::uint64_t>(value > window.seuil) << i;
    }
    return masks;
}

#if defined(__SSE2__)

// The comparisons are made on entries packed to 16 bits with saturation,
// which keeps every result as long as the window lies well inside 16 bits
// (the histogram gives seuil 1535 at most).
constexpr std::int64_t PACKED_SEUIL_MAX = 16000;

bool window_fits_16_bits(const Window& window) {
    return window.seuil >= 0 && window.seuil <= PACKED_SEUIL_MAX;
}

std::uint64_t byte_signs(__m128i a, __m128i b, int part) {
    return static_cast<std::uint64_t>(
               static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))))
           << (16 * part);
}

EntryMasks masks_sse2(const std::int32_t* entries, const Window& window) {
    const __m128i below = _mm_set1_epi16(static_cast<short>(window.lowest - 1));
    const __m128i highest = _mm_set1_epi16(static_cast<short>(window.highest));
    const __m128i seuil = _mm_set1_epi16(static_cast<short>(window.seuil));
    EntryMasks masks;
    for (int part = 0; part < 4; ++part) {
        const auto* in = reinterpret_cast<const __m128i*>(entries + 16 * part);
        __m128i value[2];
        __m128i inside[2];
        __m128i longer[2];
        for (int half = 0; half < 2; ++half) {
            value[half] =
                _mm_packs_epi32(_mm_loadu_si128(in + 2 * half), _mm_loadu_si128(in + 2 * half + 1));
            inside[half] = _mm_andnot_si128(_mm_cmpgt_epi16(value[half], highest),
                                            _mm_cmpgt_epi16(value[half], below));
            longer[half] = _mm_cmpgt_epi16(value[half], seuil);
        }
        masks.negative |= byte_signs(value[0], value[1], part);
        masks.in_window |= byte_signs(inside[0], inside[1], part);
        masks.one |= byte_signs(longer[0], longer[1], part);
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

constexpr int BITS_PER_BYTE = 8;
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

    void push(std::uint64_t value, int more) {
        bits |= value << held;
        held += more;
        while (held >= BITS_PER_BYTE) {
            out[done++] = static_cast<std::uint8_t>(bits);
            bits >>= BITS_PER_BYTE;
            held -= BITS_PER_BYTE;
        }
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

int read_bit(BobinalixState& state) {
    const std::int32_t lowest = state.seuil / 3;
    const std::int32_t highest = 2 * state.seuil;
    const std::int32_t* entries = state.pulses.entries.data();
    const std::int32_t last = state.pulses.count - 1;
    std::int32_t cursor = state.pulse_cursor;
    // The last entry is never taken in its own turn, only as the follower of
    // a negative entry, so the look-ahead below always finds an entry.
    while (cursor < last) {
        std::int32_t value = entries[cursor];
        cursor += 1;
        if (value < 0) {
            value = entries[cursor];
            cursor += 1;
        }
        if (value >= lowest && value <= highest) {
            state.pulse_cursor = cursor;
            return value > state.seuil ? BIT_ONE : 0;
        }
    }
    state.pulse_cursor = cursor;
    return STATUS_END_OF_DATA;
}

int read_byte(BobinalixState& state) {
    int byte = 0;
    for (int i = 0; i < 8; ++i) {
        int bit = read_bit(state);
        if (bit < 0) {
            return bit;
        }
        byte = (byte >> 1) | bit;
    }
    return byte;
}
std::int32_t read_bytes(BobinalixState& state, std::uint8_t* out, std::int32_t wanted) {
    const std::int32_t* entries = state.pulses.entries.data();
    const std::int64_t count = state.pulses.count;
    const std::int64_t seuil = state.seuil;
    const Window window{seuil / 3, 2 * seuil, seuil};
    const std::int64_t cursor = state.pulse_cursor;
    // The cursor always stands at an entry that has its own turn: the turns
    // go on as long as one stands before the last entry.
    if (wanted <= 0 || cursor >= count - 1) {
        return 0;
    }
    BitQueue queue{out, wanted};
    std::uint64_t carry = 0;
    std::uint64_t handed = 0;
    std::int64_t block = cursor;
    for (; block < count; block += BLOCK) {
        const std::size_t size =
            count - block < static_cast<std::int64_t>(BLOCK) ? count - block : BLOCK;
        EntryMasks masks;
#if defined(__SSE2__)
        if (size == BLOCK && window_fits_16_bits(window)) {
            masks = masks_sse2(entries + block, window);
        } else {
            masks = masks_portable(entries + block, size, window);
        }
#else
        masks = masks_portable(entries + block, size, window);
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
            queue.push(even_bits(masks.one >> first), BITS_PER_BLOCK_PAIR);
            continue;
        }
        for (std::uint64_t left = accepted; left != 0; left &= left - 1) {
            const int place = std::countr_zero(left);
            if (queue.push_one((masks.one >> place) & 1)) {
                state.pulse_cursor = static_cast<std::int32_t>(block + place + 1);
                return wanted;
            }
        }
    }
    // The entries ran out: the turns stop at the last entry, or just past it
    // when it was a follower.
    const std::int64_t last_block = block - static_cast<std::int64_t>(BLOCK);
    const bool last_handed = ((handed >> (count - 1 - last_block)) & 1) != 0;
    state.pulse_cursor = static_cast<std::int32_t>(last_handed ? count : count - 1);
    return queue.done;
}
