#pragma once

#include "common/state.h"

// Bits and bytes from the PulseList. A bit is the length of one half-period:
// only non-negative entries carry bits; a negative entry hands its turn to the
// entry after it. Values outside [seuil / 3, 2 * seuil] are skipped; longer
// than seuil is a 1 (delivered as 128), any other accepted value a 0.

constexpr int BIT_ONE = 128;

// Returns 0, BIT_ONE, or STATUS_END_OF_DATA when no further entry can be examined.
int read_bit(BobinalixState& state);

// Eight bits, least significant first: 0 to 255, or STATUS_END_OF_DATA (the
// bits already read are dropped).
int read_byte(BobinalixState& state);
