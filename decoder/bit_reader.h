#pragma once

#include <cstdint>

#include "bobinalix/pulse_list.h"

namespace decoder {

// Bits and bytes from the PulseList. A bit is the length of one half-period:
// only non-negative entries carry bits; a negative entry hands its turn to the
// entry after it. Values outside [seuil / 3, 2 * seuil] are skipped; longer
// than seuil is a 1 (delivered as 128), any other accepted value a 0.
//
// Each reader takes the list, `seuil`, and `pulse_cursor`: the index of the
// next entry to examine, which only the readers move, always forward.

constexpr int BIT_ONE = 128;

// Returns 0, BIT_ONE, or STATUS_END_OF_DATA when no further entry can be examined.
int read_bit(const bobinalix::PulseList& list, std::int32_t seuil, std::int32_t& pulse_cursor);

// Eight bits, least significant first: 0 to 255, or STATUS_END_OF_DATA (the
// bits already read are dropped).
int read_byte(const bobinalix::PulseList& list, std::int32_t seuil, std::int32_t& pulse_cursor);

// Up to `wanted` bytes into `out`, exactly as that many calls of read_byte
// would give them, and with pulse_cursor where those calls would leave it.
// Returns how many bytes were complete before the entries ran out. The
// entries are examined 64 at a time from bit masks: which ones are negative,
// which hand their turn to their follower, which lie in the window and which
// are longer than seuil.
std::int32_t read_bytes(const bobinalix::PulseList& list, std::int32_t seuil,
                        std::int32_t& pulse_cursor, std::uint8_t* out, std::int32_t wanted);

} // namespace decoder
