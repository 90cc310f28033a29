#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "bobinalix/pulse_storage.h"
#include "bobinalix/status.h"

namespace bobinalix {

// The PulseList: what it holds, and its life: taken anew for each analysis,
// grown by doubling as entries are appended, released when an analysis
// fails. Its storage (bobinalix/pulse_storage) keeps the entries in place
// while it grows. Each entry is one byte, or PULSE_ESCAPE with its duration
// among the list's long pulses; the functions here read and write entries as
// the durations they stand for.

// A duration too long for its byte: its place in the list and its value.
struct LongPulse {
    std::int32_t index;
    std::int32_t value;
};

// An entry's byte when its duration lies outside PULSE_BYTE_MIN to
// PULSE_BYTE_MAX: the duration is the LongPulse of that place.
constexpr std::int8_t PULSE_ESCAPE = -128;
constexpr std::int32_t PULSE_BYTE_MIN = -127;
constexpr std::int32_t PULSE_BYTE_MAX = 127;

// Signed half-period durations in units of 1/44,100 s, one byte each: tape
// signal's durations (14 to 60 or so) are the byte itself, and the rare long
// ones (silences, dropouts) are PULSE_ESCAPE with their value in
// long_pulses, in the order of their places. The bytes' storage is taken
// anew at every analysis with room for 65,536 entries and doubled whenever
// an append makes the count reach the capacity; the entries never move
// while it grows inside the address space set aside for the recording.
struct PulseList {
    PulseStorage entries; // entries.capacity() is the capacity
    std::vector<LongPulse> long_pulses;
    std::int32_t count = 0;
};

constexpr std::size_t PULSE_LIST_START_CAPACITY = 65536;

// Releases the list's storage and takes it anew with room for 65,536 entries.
// Returns 0 or ERR_OUT_OF_MEMORY.
StatusCode start_pulse_list(PulseList& list);

// Gives the list's storage back: no entries, no capacity.
void release_pulse_list(PulseList& list);

// Sets aside address space for every entry that a recording of `frames`
// frames can give, without changing the list's capacity, so that the list
// grows to there without ever moving its entries. For an empty list only;
// merely a speed-up: without the address space the list grows as usual.
void reserve_pulse_storage(PulseList& list, std::int64_t frames);

// Doubles the capacity until it exceeds `count`, keeping the entries, as
// appending them one at a time would; takes the list first when it has no
// storage. Out of line: it runs a few times per recording.
// Returns 0 or ERR_OUT_OF_MEMORY.
StatusCode grow_pulse_list(PulseList& list, std::size_t count);

inline bool pulse_fits_in_byte(std::int32_t duration) {
    return duration >= PULSE_BYTE_MIN && duration <= PULSE_BYTE_MAX;
}

// A duration that does not fit in its byte, at place `index` of the
// storage, after every long pulse already stored. Returns 0 or
// ERR_OUT_OF_MEMORY.
StatusCode store_long_pulse(PulseList& list, std::size_t index, std::int32_t duration);

// Writes `duration` at place `index`, inside the capacity, as its byte or as
// a long pulse; the places are written in increasing order. The count stays
// as it is. Returns 0 or ERR_OUT_OF_MEMORY.
inline StatusCode store_pulse(PulseList& list, std::size_t index, std::int32_t duration) {
    if (pulse_fits_in_byte(duration)) [[likely]] {
        list.entries[index] = static_cast<std::int8_t>(duration);
        return STATUS_OK;
    }
    return store_long_pulse(list, index, duration);
}

// Appends one entry, doubling the storage when the count reaches the capacity.
// Returns 0 or ERR_OUT_OF_MEMORY (no memory, or the count would pass INT32_MAX).
// Inline: the byte-by-byte scanner calls it for every pulse.
inline StatusCode append_pulse(PulseList& list, std::int32_t duration) {
    // The count is a signed 32-bit value: it must never pass INT32_MAX.
    if (list.count == std::numeric_limits<std::int32_t>::max()) {
        return ERR_OUT_OF_MEMORY;
    }
    // A list that was never taken has no room yet: take it now.
    if (list.entries.capacity() == 0 && start_pulse_list(list) != STATUS_OK) [[unlikely]] {
        return ERR_OUT_OF_MEMORY;
    }
    if (store_pulse(list, static_cast<std::size_t>(list.count), duration) != STATUS_OK) {
        return ERR_OUT_OF_MEMORY;
    }
    list.count += 1;
    if (static_cast<std::size_t>(list.count) == list.entries.capacity()) [[unlikely]] {
        return grow_pulse_list(list, static_cast<std::size_t>(list.count));
    }
    return STATUS_OK;
}

// The long pulses stored at places from the count on, which no entry holds
// any more, are dropped: after a scan that stopped part of the way through
// an append.
void drop_pulses_past_count(PulseList& list);

// The first of the list's long pulses at place `index` or after it.
std::size_t first_long_pulse_from(const PulseList& list, std::int32_t index);

// The value of the long pulse at place `index`, whose entry is PULSE_ESCAPE.
std::int32_t long_pulse_at(const PulseList& list, std::int32_t index);

// The duration of entry `index` (0 to count - 1). Inline: the bit reader
// takes every entry through it.
inline std::int32_t pulse_at(const PulseList& list, std::int32_t index) {
    const std::int8_t entry = list.entries[static_cast<std::size_t>(index)];
    return entry != PULSE_ESCAPE ? entry : long_pulse_at(list, index);
}

// Every entry's duration, in order.
std::vector<std::int32_t> pulse_durations(const PulseList& list);

// Negates every entry: phase inversion. No entry is INT32_MIN (durations
// are clamped to INT32_MAX), so none overflows.
void negate_pulses(PulseList& list);

} // namespace bobinalix
