#include "bobinalix/pulse_list.h"

#include <algorithm>
#include <new>

namespace bobinalix {

StatusCode start_pulse_list(PulseList& list) {
    release_pulse_list(list);
    return list.entries.take(PULSE_LIST_START_CAPACITY, PULSE_LIST_START_CAPACITY)
               ? STATUS_OK
               : ERR_OUT_OF_MEMORY;
}

void release_pulse_list(PulseList& list) {
    list.entries.release();
    std::vector<LongPulse>().swap(list.long_pulses);
    list.count = 0;
}

void reserve_pulse_storage(PulseList& list, std::int64_t frames) {
    // Each accepted crossing ends at a frame of its own, so there are at most
    // as many entries as frames, and the capacity never doubles past the
    // first one above that. Beyond 2^31 the count itself would overflow.
    constexpr std::size_t LARGEST = std::size_t{1} << 31;
    std::size_t reserve = PULSE_LIST_START_CAPACITY;
    while (reserve < LARGEST && static_cast<std::int64_t>(reserve) <= frames) {
        reserve *= 2;
    }
    if (list.count != 0 || reserve <= list.entries.capacity()) {
        return;
    }
    const std::size_t capacity =
        list.entries.capacity() != 0 ? list.entries.capacity() : PULSE_LIST_START_CAPACITY;
    // Taken anew with the address space set aside; should even the capacity
    // not be had again, the first append takes the list as usual.
    list.entries.take(capacity, reserve);
}

StatusCode grow_pulse_list(PulseList& list, std::size_t count) {
    std::size_t capacity = list.entries.capacity();
    if (capacity == 0) {
        return start_pulse_list(list) == STATUS_OK ? grow_pulse_list(list, count)
                                                   : ERR_OUT_OF_MEMORY;
    }
    while (capacity <= count) {
        capacity *= 2;
    }
    const auto used = static_cast<std::size_t>(list.count);
    return list.entries.grow(capacity, used) ? STATUS_OK : ERR_OUT_OF_MEMORY;
}

StatusCode store_long_pulse(PulseList& list, std::size_t index, std::int32_t duration) {
    try {
        list.long_pulses.push_back({static_cast<std::int32_t>(index), duration});
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    list.entries[index] = PULSE_ESCAPE;
    return STATUS_OK;
}

void drop_pulses_past_count(PulseList& list) {
    list.long_pulses.resize(first_long_pulse_from(list, list.count));
}

std::size_t first_long_pulse_from(const PulseList& list, std::int32_t index) {
    const auto found = std::lower_bound(
        list.long_pulses.begin(), list.long_pulses.end(), index,
        [](const LongPulse& pulse, std::int32_t place) { return pulse.index < place; });
    return static_cast<std::size_t>(found - list.long_pulses.begin());
}

std::int32_t long_pulse_at(const PulseList& list, std::int32_t index) {
    return list.long_pulses[first_long_pulse_from(list, index)].value;
}

std::vector<std::int32_t> pulse_durations(const PulseList& list) {
    std::vector<std::int32_t> durations(static_cast<std::size_t>(list.count));
    std::size_t next_long = 0;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        const std::int8_t byte = list.entries[i];
        durations[i] = byte != PULSE_ESCAPE ? byte : list.long_pulses[next_long++].value;
    }
    return durations;
}

void negate_pulses(PulseList& list) {
    std::int8_t* entries = list.entries.data();
    const auto count = static_cast<std::size_t>(list.count);
    // Each byte as an unsigned one, negated modulo 256: -127 to 127 change
    // sign, and the escape, -128, stays itself.
    auto* bytes = reinterpret_cast<std::uint8_t*>(entries);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(0u - bytes[i]);
    }
    for (LongPulse& pulse : list.long_pulses) {
        pulse.value = -pulse.value;
    }
}

} // namespace bobinalix
