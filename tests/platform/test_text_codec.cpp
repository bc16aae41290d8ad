#include "platform/text_codec.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(TextCodec, ConvertsWindows1252Specials) {
    struct Case { std::string cp1252; std::string utf8; };
    const Case cases[] = {
        {"abc", "abc"},
        {"\x80", "\xE2\x82\xAC"},          // euro sign
        {"\xE9", "\xC3\xA9"},              // e acute
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},  // curly quotes
        {"\x9F", "\xC5\xB8"},              // Y diaeresis
        {"\xB0" "F", "\xC2\xB0" "F"},      // degree sign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pelmora::Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(pelmora::Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(TextCodec, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(pelmora::Utf8ToCp1252(pelmora::Cp1252ToUtf8(all)), all);
}

TEST(TextCodec, UnmappableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(pelmora::Utf8ToCp1252("\xE4\xB8\xAD"), "?");   // a CJK character
    EXPECT_EQ(pelmora::Utf8ToCp1252("a\xFF" "b"), "a?b");    // invalid lead byte
    EXPECT_EQ(pelmora::Utf8ToCp1252("a\xC3"), "a?");         // cut short
}

// A character is read in its one shortest form only: the longer forms of a
// character (an overlong slash among them), a code point past U+10FFFF and
// a surrogate begin no character; each shortest form at the edge of its
// length does.
TEST(TextCodec, OnlyTheShortestFormOfACharacterIsReadAsIt) {
    const struct {
        std::string bytes;
        std::size_t length;  // 0: no character
        char32_t cp;
    } cases[] = {
        {"\xC0\xAF", 0, 0},                  // '/' in two bytes
        {"\xC1\xBF", 0, 0},                  // U+007F in two bytes
        {"\xE0\x80\xAF", 0, 0},              // '/' in three bytes
        {"\xE0\x9F\xBF", 0, 0},              // U+07FF in three bytes
        {"\xF0\x80\x80\xAF", 0, 0},          // '/' in four bytes
        {"\xF0\x8F\xBF\xBF", 0, 0},          // U+FFFF in four bytes
        {"\xF4\x90\x80\x80", 0, 0},          // past U+10FFFF
        {"\xED\xA0\x80", 0, 0},              // a surrogate
        {"/", 1, U'/'},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        char32_t cp = 0;
        const std::size_t length = pelmora::Utf8CharacterAt(c.bytes, 0, cp);
        EXPECT_EQ(length, c.length);
        if (length != 0) {
            EXPECT_EQ(cp, c.cp);
        }
        EXPECT_EQ(pelmora::IsWellFormedUtf8("run " + c.bytes + " s"), c.length != 0);
    }
}

// A folder name with an overlong '/' written into a Windows-1252 file or
// row names no other folder: the sequence becomes one '?'.
TEST(TextCodec, AnOverlongSequenceBecomesNoCharacterInWindows1252) {
    const struct {
        std::string utf8, cp1252;
    } cases[] = {
        {"Race\xC0\xAFHeat", "Race?Heat"},
        {"Race\xE0\x80\xAFHeat", "Race?Heat"},
        {"Race\xF0\x80\x80\xAFHeat", "Race?Heat"},
        {"Race/\xC3\xA9t\xC3\xA9", "Race/\xE9t\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.utf8));
        EXPECT_EQ(pelmora::Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(TextCodec, CopyToFieldCutsAtTheByteLimitAndZeroFills) {
    char field[6];
    std::memset(field, 'x', sizeof field);
    pelmora::CopyToField(field, "abcdefgh");
    EXPECT_EQ(std::string(field, 6), std::string("abcde\0", 6));
    pelmora::CopyToField(field, "ab");
    EXPECT_EQ(std::string(field, 6), std::string("ab\0\0\0\0", 6));
}

TEST(TextCodec, FieldToStringNeverReadsPastTheField) {
    const char full[4] = {'a', 'b', 'c', 'd'};  // no terminator
    EXPECT_EQ(pelmora::FieldToString(full), "abcd");
    const char shorter[4] = {'a', 0, 'c', 'd'};
    EXPECT_EQ(pelmora::FieldToString(shorter), "a");
}

TEST(TextCodec, CharactersWithoutAWindows1252FormAreFoundAndLeftOut) {
    struct Case {
        const char* text;
        const char* missing;
        const char* kept;
    } cases[] = {
        {"Demo/finals", "", "Demo/finals"},
        {"L\xC3\xA4ufe/S\xC3\xBC" "d \xE2\x82\xAC", "", "L\xC3\xA4ufe/S\xC3\xBC" "d \xE2\x82\xAC"},  // ä, ü and the euro sign
        {"\xCE\xA9mega", "\xCE\xA9", "mega"},                                                       // Omega
        {"go \xF0\x9F\x9A\x80\xF0\x9F\x9A\x80!", "\xF0\x9F\x9A\x80", "go !"},                      // an emoji, twice
        {"a\xFF" "b\xC3", "\xEF\xBF\xBD", "ab"},                                                   // malformed bytes
        {"why?", "", "why?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pelmora::CharactersWithoutCp1252Form(c.text), c.missing) << c.text;
        EXPECT_EQ(pelmora::KeepCp1252Characters(c.text), c.kept) << c.text;
    }
}

TEST(TextCodec, TrimBlanksTakesOnlyTheBlanksAroundTheText) {
    struct Case { const char* text; const char* trimmed; };
    const Case cases[] = {
        {"  Spring meet 2  ", "Spring meet 2"},
        {"Spring  meet", "Spring  meet"},            // blanks inside stay
        {"\t Run 7\r\n", "Run 7"},
        {"\xC2\xA0Z\xC2\xA0", "Z"},                  // no-break spaces
        {"caf\xC3\xA0 ", "caf\xC3\xA0"},             // a letter ending in the byte A0 stays
        {"\xC2\xA0\xC2\xA0", ""},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pelmora::TrimBlanks(c.text), c.trimmed) << '"' << c.text << '"';
}

// Folders compared without regard to case fold the capitals of the Latin,
// Greek and Cyrillic alphabets; what has no such pair stays as it is.
TEST(TextCodec, CaseFoldedLowersTheCapitalsOfEuropeanAlphabets) {
    struct Case { const char* text; const char* folded; };
    const Case cases[] = {
        {"RACES/Heat 1", "races/heat 1"},
        {"\u00c0\u00c9\u00d6\u00d7\u00d8\u00de\u00df", "\u00e0\u00e9\u00f6\u00d7\u00f8\u00fe\u00df"},  // ÀÉÖ×ØÞß
        {"\u0100\u0101\u0141\u0142\u015a\u0179\u017b\u017d\u0178",
         "\u0101\u0101\u0142\u0142\u015b\u017a\u017c\u017e\u00ff"},                       // ĀāŁłŚŹŻŽŸ
        {"\u0130\u0131\u0149\u017f", "\u0130\u0131\u0149\u017f"},                          // İ ı ŉ ſ stay
        {"\u0391\u0393\u038f\u039d\u0395\u03a3\u03c2\u0386\u038c", "\u03b1\u03b3\u03ce\u03bd\u03b5\u03c3\u03c3\u03ac\u03cc"},
        {"\u0421\u0415\u0417\u041e\u041d \u0401\u0416", "\u0441\u0435\u0437\u043e\u043d \u0451\u0436"},  // СЕЗОН ЁЖ
        {"\u0441\u0435\u0437\u043e\u043d", "\u0441\u0435\u0437\u043e\u043d"},
        {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},                                                 // malformed bytes stay
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pelmora::CaseFolded(c.text), c.folded) << '"' << c.text << '"';
}
