#include "decoder/bit_reader.h"

#include "common/status.h"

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
