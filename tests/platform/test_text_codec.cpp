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
