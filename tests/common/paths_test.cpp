#include <gtest/gtest.h>

#include "common/paths.h"

#include <filesystem>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

using namespace common;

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

// The rules side by side: bobinalix's, the last point of the name (the
// rescue's and magnetrix's named recordings) and the first one (magnetrix's
// dialogue). None looks into a folder's name, and on Linux a backslash is a
// character of the name, so a Windows path pasted whole is one name.
TEST(OutputName, TheThreeRulesSideBySide) {
    const struct {
        const char* input;
        const char* path_last_point;
        const char* last_point;
        const char* first_point;
    } cases[] = {
        {"tape.wav", "tape.k7", "tape.k7", "tape.k7"},
        {"face.A.wav", "face.A.k7", "face.A.k7", "face.k7"},
        {"dir.v2/tape", "dir.v2/tape.k7", "dir.v2/tape.k7", "dir.v2/tape.k7"},
        {"dir/.wav", "dir/.k7", "dir/.wav.k7", "dir/.wav.k7"}, // a name's first character
        {".cache.wav", ".cache.k7", ".cache.k7", ".cache.k7"},
        {"C:\\cassettes\\jeu.WAV", "C:\\cassettes\\jeu.k7", "C:\\cassettes\\jeu.k7",
         "C:\\cassettes\\jeu.k7"},
#ifndef _WIN32
        {"bandes.1985\\face", "bandes.k7", "bandes.k7", "bandes.k7"},
        {"a\\.wav", "a\\.k7", "a\\.k7", "a\\.k7"},
#else
        {"bandes.1985\\face", "bandes.1985\\face.k7", "bandes.1985\\face.k7",
         "bandes.1985\\face.k7"},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(output_name(c.input, K7_EXTENSION, OutputNaming::PathLastPoint),
                  c.path_last_point)
            << c.input;
        EXPECT_EQ(derive_output_name(c.input, K7_EXTENSION), c.path_last_point) << c.input;
        EXPECT_EQ(output_name(c.input, K7_EXTENSION, OutputNaming::LastPoint), c.last_point)
            << c.input;
        EXPECT_EQ(output_name(c.input, K7_EXTENSION, OutputNaming::FirstPoint), c.first_point)
            << c.input;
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
    // The names' control characters escaped, the line's own text untouched.
    EXPECT_EQ(start_line("/t/a\x1b]0;b.wav", "/t/a\x1b]0;b.k7", "/t"),
              "Debut de conversion cassette Hector : a\\033]0;b.wav ---> a\\033]0;b.k7");
}

// A path that names nothing is tried once more without the blanks and
// double quotes around it; a path that names something is taken as it is,
// and so is one that names nothing either way.
TEST(TypedPath, BlanksAndQuotesAroundAPathThatNamesNothingAreDropped) {
    test_support::ScratchFolder folder;
    const std::string path = folder.file("jeu.wav");
    test_support::write_bytes(path, {1});
    test_support::write_bytes(folder.file(" espace.wav"), {2});
    // `path` between `before` and `after`.
    const auto around = [](const char* before, const std::string& text, const char* after) {
        std::string typed(before);
        typed.append(text).append(after);
        return typed;
    };
    const std::string absent = folder.file("absent.wav");
    struct Case {
        std::string typed;
        std::string taken;
    };
    const Case cases[] = {
        {path, path},
        {around("  ", path, " "), path},
        {around("\"", path, "\""), path},
        {around(" \"", path, "\"\t\r\n"), path},
        {folder.file(" espace.wav"), folder.file(" espace.wav")}, // a blank of its own
        {around("\"", absent, "\""), around("\"", absent, "\"")},
        {"\"\"", "\"\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typed_path(c.typed), c.taken) << c.typed;
    }
}

TEST(SameExtension, ExactAndCaseSensitiveAnywhereInThePath) {
    EXPECT_TRUE(contains_extension("/essais.k7/jeu.wav", ".k7"));
    EXPECT_FALSE(contains_extension("/essais/JEU.K7", ".k7"));
    EXPECT_TRUE(contains_extension("/tapes.wav/game.k7", ".wav"));
}

} // namespace
