#include <gtest/gtest.h>

#include "common/paths.h"

namespace {

struct OutputNameCase {
    const char* input;
    const char* extension;
    const char* expected;
};

TEST(DeriveOutputName, CutsAtTheLastPointOfTheFileNameFromTheSecondCharacterOn) {
    const OutputNameCase cases[] = {
        {"C:\\cassettes\\jeu.wav", ".k7", "C:\\cassettes\\jeu.k7"},
        {"/home/a/jeu.wav", ".k7", "/home/a/jeu.k7"},
        {"jeu", ".k7", "jeu.k7"},                       // no point: appended whole
        {"face.A.wav", ".k7", "face.A.k7"},             // the last point counts
        {"/tapes.v2/jeu", ".wav", "/tapes.v2/jeu.wav"}, // a folder's point is not the name's
        {"my.tapes/recording", ".k7", "my.tapes/recording.k7"},
        {"my.tapes/face.A.wav", ".k7", "my.tapes/face.A.k7"},
        {"/home/.hidden", ".k7", "/home/.k7"}, // a point in the name keeps its cut
        {".k7", ".wav", ".k7.wav"},            // the first character is never taken
        {"a.", ".k7", "a.k7"},
        {"", ".k7", ".k7"},
    };
    for (const OutputNameCase& c : cases) {
        EXPECT_EQ(derive_output_name(c.input, c.extension), c.expected) << c.input;
    }
}

TEST(StartLine, DropsTheRememberedFolderAndOneSeparator) {
    EXPECT_EQ(shorten_for_start_line("C:\\cassettes\\jeu.wav", "C:\\cassettes"), "jeu.wav");
    EXPECT_EQ(shorten_for_start_line("/home/jeu.wav", ""), "home/jeu.wav");
    // Too short for the cut: shown whole.
    EXPECT_EQ(shorten_for_start_line("a.wav", "/home/someone"), "a.wav");
    EXPECT_EQ(shorten_for_start_line("ab", "a"), "ab");
    // Characters, not bytes: an accented folder name cuts at the same place.
    EXPECT_EQ(shorten_for_start_line("/données/jeu.wav", "/données"), "jeu.wav");
    EXPECT_EQ(start_line("/t/jeu.wav", "/t/jeu.k7", "/t"),
              "Debut de conversion cassette Hector : jeu.wav ---> jeu.k7");
}

TEST(SameExtension, ExactAndCaseSensitiveAnywhereInThePath) {
    EXPECT_TRUE(contains_extension("/essais.k7/jeu.wav", ".k7"));
    EXPECT_FALSE(contains_extension("/essais/JEU.K7", ".k7"));
    EXPECT_TRUE(contains_extension("/tapes.wav/game.k7", ".wav"));
}

} // namespace
