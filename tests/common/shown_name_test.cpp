#include <gtest/gtest.h>

#include <string>

#include "common/shown_name.h"

using namespace common;

// Control characters are written as `ls -b` writes them; every other
// character, the blanks, accents and backslashes of ordinary names among
// them, is shown as it is.
TEST(ShownName, ControlCharactersAreEscapedAndNothingElse) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"face A.wav", "face A.wav"},
        {"démo sauvée.wav", "démo sauvée.wav"},
        {"C:\\bandes\\jeu.wav", "C:\\bandes\\jeu.wav"},
        {"%s%n%x.wav", "%s%n%x.wav"},
        {"a\x1b[2Jb.wav", "a\\033[2Jb.wav"},
        {"a\nb", "a\\nb"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {std::string("a\0b", 3), "a\\000b"},
        {"\x7f", "\\177"},
        {"\xc2\x9b"
         "31m",
         "\\302\\23331m"},        // CSI, a C1 control in UTF-8
        {"\xc2\xa0", "\xc2\xa0"}, // U+00A0, the first character after C1
        {"\x9b"
         "31m",
         "\\23331m"},                             // a lone byte that is no UTF-8
        {"\xe9t\xe9.wav", "\\351t\\351.wav"},     // Latin-1, not UTF-8
        {"\xc0\xaf", "\\300\\257"},               // an overlong form
        {"\xed\xa0\x80", "\\355\\240\\200"},      // a surrogate
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"}, // four bytes, well formed
        {"\xe2\x82", "\\342\\202"},               // cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_name(c.name), c.shown) << c.shown;
    }
}
