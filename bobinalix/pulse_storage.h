#pragma once

#include <cstddef>
#include <cstdint>

namespace bobinalix {

// The storage of bobinalix's PulseList: one contiguous block of one-byte
// entries that can grow without moving them. Address space for as many
// entries as the list can ever need is set aside when the storage is taken
// (a recording of N frames has at most N half-periods), and memory is
// committed to it only as the capacity grows, so a long recording costs
// neither a copy of the list at each doubling nor pages it never fills.
// Where the address space cannot be had (a limit on it), the storage falls
// back to moving into a larger block when it outgrows its reservation.
//
// The entries past those written hold no promised value: the memory is not
// cleared beforehand, as nothing reads an entry before it is written.
class PulseStorage {
  public:
    PulseStorage() = default;
    PulseStorage(const PulseStorage&) = delete;
    PulseStorage& operator=(const PulseStorage&) = delete;
    ~PulseStorage() { release(); }

    // Gives back what is held, then takes `capacity` entries with address
    // space for `reserve` of them (at least `capacity`). False, with
    // nothing held, when the memory cannot be had.
    bool take(std::size_t capacity, std::size_t reserve);

    // Grows to `capacity` entries, keeping the first `used` entries. False,
    // with the storage as it was, when the memory cannot be had.
    bool grow(std::size_t capacity, std::size_t used);

    // Gives everything back: no capacity, no entries.
    void release();

    std::size_t capacity() const { return capacity_; }
    std::int8_t* data() { return entries_; }
    const std::int8_t* data() const { return entries_; }
    std::int8_t& operator[](std::size_t i) { return entries_[i]; }
    const std::int8_t& operator[](std::size_t i) const { return entries_[i]; }

  private:
    std::int8_t* entries_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t reserved_ = 0; // entries whose address space is set aside
};

} // namespace bobinalix
