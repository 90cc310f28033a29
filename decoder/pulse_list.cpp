#include "decoder/pulse_list.h"

StatusCode start_pulse_list(PulseList& list) {
    release_pulse_list(list);
    return list.entries.take(PULSE_LIST_START_CAPACITY, PULSE_LIST_START_CAPACITY)
               ? STATUS_OK
               : ERR_OUT_OF_MEMORY;
}

void release_pulse_list(PulseList& list) {
    list.entries.release();
    list.count = 0;
}

void reserve_pulse_storage(PulseList& list, std::int64_t frames) {
    // Each accepted crossing ends at a frame of its own, so there are at most
    // as many entries as frames, and the capacity never doubles past the
    // first one above that. Beyond 2^31 the count itself would overflow.
    constexpr std::size_t largest = std::size_t{1} << 31;
    std::size_t reserve = PULSE_LIST_START_CAPACITY;
    while (reserve < largest && static_cast<std::int64_t>(reserve) <= frames) {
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
