// Windows-1252, UTF-8 and UTF-16 conversions, and how a text file's encoding is recognised.
#include "common/codepage.h"

#include <gtest/gtest.h>

using namespace cfx;

// Exercises the conversions between Windows-1252 and UTF-8, and the decoding of text files to
// UTF-8. A byte order mark decides the encoding first; without one, valid UTF-8 is kept and other
// text is taken as Windows-1252.
TEST(Codepage, Windows1252BothWays)
{
    EXPECT_EQ(utf8ToWindows1252("Caf\xC3\xA9 \xE2\x82\xAC 5"), "Caf\xE9 \x80 5");
    EXPECT_EQ(windows1252ToUtf8("Caf\xE9 \x80 5"), "Caf\xC3\xA9 \xE2\x82\xAC 5");
    EXPECT_EQ(utf8ToWindows1252("\xE2\x80\x9Cq\xE2\x80\x9D \xC5\xA0"), "\x93q\x94 \x8A");
}

TEST(Codepage, UnmappableCharactersBecomeQuestionMarks)
{
    // Characters of three, four and two bytes each become a single question mark.
    EXPECT_EQ(utf8ToWindows1252("\xE6\x97\xA5-\xF0\x9F\x98\x80-\xCE\xA9"), "?-?-?");
    EXPECT_EQ(utf8ToWindows1252("bad \xC3 tail"), "bad ? tail");
}

TEST(Codepage, TextFileEncodingByMarkThenValidity)
{
    EXPECT_EQ(decodeTextFile("\xEF\xBB\xBFSTR \xC2\xB6"), "STR \xC2\xB6");
    EXPECT_EQ(decodeTextFile(std::string("\xFF\xFES\0\xB6\0", 6)), "S\xC2\xB6");
    // The pair D83D DE00 joins into the one character U+1F600.
    EXPECT_EQ(decodeTextFile(std::string("\xFE\xFF\0S\0\xB6\xD8\x3D\xDE\x00", 10)), "S\xC2\xB6\xF0\x9F\x98\x80");
    EXPECT_EQ(decodeTextFile("Citt\xC3\xA0"), "Citt\xC3\xA0");
    // E0 followed by a space is not valid UTF-8, so the whole text is read as Windows-1252.
    EXPECT_EQ(decodeTextFile("Citt\xE0 \xB6"), "Citt\xC3\xA0 \xC2\xB6");
    EXPECT_EQ(decodeTextFile(std::string("\xFF\xFE\x00\xD8", 4)), "\xEF\xBF\xBD") << "lone surrogate";
}

TEST(Codepage, RejectsMalformedUtf8)
{
    EXPECT_TRUE(isValidUtf8("plain \xE2\x82\xAC"));
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\x80", "\xF5\x80\x80\x80"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
}
