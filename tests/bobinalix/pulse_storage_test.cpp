/*
 * Checks how a block of signed bytes is taken, grown, refused and released. Each test takes a
 * block first and then grows it. A pattern computed from the index is written and read back after
 * growing, which shows that the entries in use survived.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "bobinalix/pulse_storage.h"

using namespace bobinalix;

namespace {

// The cast keeps the low 8 bits: entry 0 is -3, entry 1 is 4, and entry 19 is 130, stored as -126.
void fill(PulseStorage& storage, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        storage[i] = static_cast<std::int8_t>(i * 7 - 3);
    }
}

bool holds(const PulseStorage& storage, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (storage[i] != static_cast<std::int8_t>(i * 7 - 3)) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(PulseStorage, GrowsInPlaceInsideItsReservationAndMovesPastIt) {
    PulseStorage storage;
    ASSERT_TRUE(storage.take(1000, 64000));
    EXPECT_EQ(storage.capacity(), 1000u);
    fill(storage, 0, 1000);
    const std::int8_t* start = storage.data();
    ASSERT_TRUE(storage.grow(64000, 1000));
    EXPECT_EQ(storage.data(), start); // inside the reservation: nothing moves
    EXPECT_EQ(storage.capacity(), 64000u);
    fill(storage, 1000, 64000);
    ASSERT_TRUE(holds(storage, 64000));

    // Past the reservation the entries in use move to a new block.
    ASSERT_TRUE(storage.grow(128000, 50000));
    EXPECT_EQ(storage.capacity(), 128000u);
    EXPECT_TRUE(holds(storage, 50000));
    // Only the 50000 entries named as in use are expected to survive the move, so the rest is
    // filled before all 128000 are checked.
    fill(storage, 50000, 128000);
    EXPECT_TRUE(holds(storage, 128000));

    EXPECT_TRUE(storage.grow(10, 10)); // never shrinks
    EXPECT_EQ(storage.capacity(), 128000u);
    storage.release();
    EXPECT_EQ(storage.capacity(), 0u);
    EXPECT_EQ(storage.data(), nullptr);
}

TEST(PulseStorage, AnImpossibleSizeIsRefusedNotWrapped) {
    PulseStorage storage;
    ASSERT_TRUE(storage.take(16, 16));
    storage[15] = 9;
    // A byte count past the address space would wrap to a small block.
    EXPECT_FALSE(storage.grow(SIZE_MAX / 2, 16));
    // A refused growth leaves the block and its entries as they were, whereas the refused take
    // below leaves no capacity.
    EXPECT_EQ(storage.capacity(), 16u);
    EXPECT_EQ(storage[15], 9);
    EXPECT_FALSE(storage.take(SIZE_MAX / 4 + 1, 0));
    EXPECT_EQ(storage.capacity(), 0u);
}
