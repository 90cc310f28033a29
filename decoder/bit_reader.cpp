#include "decoder/bit_reader.h"

#include "common/status.h"

int read_bit(BobinalixState& state) {
    const std::int32_t lowest = state.seuil / 3;
    const std::int32_t highest = 2 * state.seuil;
    // The last entry is never taken in its own turn, only as the follower of
    // a negative entry, so the look-ahead below always finds an entry.
    while (state.pulse_cursor < state.pulses.count - 1) {
        std::int32_t value = state.pulses.entries[static_cast<std::size_t>(state.pulse_cursor)];
        state.pulse_cursor += 1;
        if (value < 0) {
            value = state.pulses.entries[static_cast<std::size_t>(state.pulse_cursor)];
            state.pulse_cursor += 1;
        }
        if (value >= lowest && value <= highest) {
            return value > state.seuil ? BIT_ONE : 0;
        }
    }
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
