/*
 * Checks UTF-8 prefixes and lengths counted in characters rather than bytes, and a comparison that
 * folds case for ASCII letters alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

using namespace common;

TEST(Utf8Prefix, NeverCutsASequence) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string prefix;
    };
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"abc", 9, "abc"},
        {"aéb", 2, "aé"},
        {"éé", 1, "é"},
        {"é", 0, ""},
        {"a\xE2\x96\x88z", 2, "a\xE2\x96\x88"},
        {"", 3, ""},
        {"\x80\x80z", 1, "\x80\x80"}, // a stray continuation byte starts a character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_prefix(c.text, c.max), c.prefix) << c.text << " " << c.max;
    }
    // One, two and three bytes: six in all, but three characters.
    EXPECT_EQ(utf8_length("aé\xE2\x96\x88"), 3u);
}

TEST(Utf8, CaseIsIgnoredForAsciiLettersOnly) {
    EXPECT_TRUE(equal_ignoring_ascii_case("Face.K7", "face.k7"));
    EXPECT_TRUE(equal_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equal_ignoring_ascii_case("face.k7", "face.k"));
    // The second bytes, 0xA9 and 0x89, are 0x20 apart just as ASCII cases are, so masking that bit
    // in every byte would wrongly match them.
    EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\x89")); // été, ÉTÉ
    EXPECT_FALSE(equal_ignoring_ascii_case("[", "{")); // 'A' - 'a' apart, but no letters
}
