/*
 * Runs one table of pairs through both conversions, so each must undo the other: 1, 5 and 255 map
 * to themselves, 256 to 0.
 */
#include <gtest/gtest.h>

#include "common/k7.h"

using namespace common;

TEST(K7LengthByte, ZeroStandsFor256DataBytesBothWays) {
    struct Case {
        std::uint8_t length_byte;
        int data_count;
    };
    const Case cases[] = {{1, 1}, {5, 5}, {255, 255}, {0, 256}};
    for (const Case& c : cases) {
        EXPECT_EQ(k7_data_count(c.length_byte), c.data_count);
        EXPECT_EQ(k7_length_byte(c.data_count), c.length_byte) << c.data_count;
    }
}
