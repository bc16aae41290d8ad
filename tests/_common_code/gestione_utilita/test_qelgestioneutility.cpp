// Name checks and clean-ups, path splitting, byte checksum and rounding.
#include "_common_code/gestione_utilita/qelgestioneutility.h"

#include <gtest/gtest.h>

#include "tests/platform/temp_folder.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using U = CQELGestioneUtility;

namespace {

// --- Byte checksum ----------------------------------------------------------

TEST(SommaByte, AddsBytesAsUnsignedValues) {
    struct Case { std::vector<unsigned char> bytes; std::uint32_t sum; };
    const std::vector<Case> cases = {
        {{'a', 'b', 'c'}, 294},
        {{0xFF, 0xFF, 0x01, 0x00}, 511},  // neither byte-sized nor sign-extended
        {{0x80}, 128},
        {{0x00, 0x00}, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t sum = 12345;
        U::SommaByte(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), sum);
        EXPECT_EQ(sum, c.sum);
    }
}

TEST(SommaByte, ZeroLengthStoresZero) {
    const char text[] = "abc";
    std::uint32_t sum = 777;
    U::SommaByte(text, 0, sum);
    EXPECT_EQ(sum, 0u);
    std::int32_t signedSum = -5;
    U::SommaByte(nullptr, 0, signedSum);
    EXPECT_EQ(signedSum, 0);
}

TEST(SommaByte, LongBufferWrapsModulo2To32) {
    // 255 * 16843010 = 2^32 + 254
    const std::vector<unsigned char> bytes(16843010u, 0xFF);
    std::uint32_t sum = 0;
    U::SommaByte(bytes.data(), static_cast<std::uint32_t>(bytes.size()), sum);
    EXPECT_EQ(sum, 254u);

    // Past 2^31 the signed form holds the same bits.
    const std::vector<unsigned char> half(8421505u, 0xFF);  // 255 * 8421505 = 2^31 + 127
    std::uint32_t unsignedSum = 0;
    std::int32_t signedSum = 0;
    U::SommaByte(half.data(), static_cast<std::uint32_t>(half.size()), unsignedSum);
    U::SommaByte(half.data(), static_cast<std::uint32_t>(half.size()), signedSum);
    EXPECT_EQ(unsignedSum, 2147483775u);
    EXPECT_EQ(static_cast<std::uint32_t>(signedSum), unsignedSum);
    EXPECT_LT(signedSum, 0);
}

// --- Rounding ---------------------------------------------------------------

TEST(RoundToDecimals, TableOfCases) {
    struct Case { double value; unsigned decimals; float expected; };
    const std::vector<Case> cases = {
        {1.25, 1, 1.3f},
        {-1.25, 1, -1.3f},
        {-2.5, 0, -3.0f},  // halves move away from zero
        {2.5, 0, 3.0f},
        {2.4999, 0, 2.0f},
        {0.0, 2, 0.0f},
        {3.14159265, 2, 3.14f},
        {3.14159265, 6, 3.141593f},
        {1.23456, 3, 1.235f},
        {1.23456, 9, 1.235f},   // out of range: scale 1000 as with 3
        {1.23456, 7, 1.235f},
        {-0.0004, 3, 0.0f},
        {123.456, 0, 123.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(U::RoundToDecimals(&c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals;
    }
}

TEST(RoundToDecimals, ValuesBeyond32BitsComeBackUnrounded) {
    // Too large to scale into a 32-bit integer: a float that size has no
    // fraction left, so the value itself is the rounded value.
    const double big = 3.0e9;
    EXPECT_FLOAT_EQ(U::RoundToDecimals(&big, 0), 3.0e9f);
    const double wide = -5.0e6;
    EXPECT_FLOAT_EQ(U::RoundToDecimals(&wide, 6), -5.0e6f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(U::RoundToDecimals(&nan, 2)));
}

// --- Name checks ------------------------------------------------------------

TEST(IsValidFileName, TableOfNames) {
    struct Case { const char* name; bool valid; };
    const std::vector<Case> cases = {
        {"Run 12 - Day2", true}, {"", true},       {"a\\b", false}, {"a/b", false},  {"a:b", false},
        {"a*b", false},          {"a?b", false},   {"a\"b", false}, {"a<b", false},  {"a>b", false},
        {"a|b", false},          {"run.drk", false}, {".", false},  {"it's", true},  {"a;b,c", true},
    };
    for (const Case& c : cases) EXPECT_EQ(U::IsValidFileName(c.name), c.valid) << c.name;
}

TEST(HasNoApostrophe, TableOfTexts) {
    EXPECT_TRUE(U::HasNoApostrophe("/home/u/DATA/run.drk"));
    EXPECT_TRUE(U::HasNoApostrophe(""));
    EXPECT_TRUE(U::HasNoApostrophe("quote \" and backtick `"));
    EXPECT_FALSE(U::HasNoApostrophe("/home/u/O'Brien/run.drk"));
    EXPECT_FALSE(U::HasNoApostrophe("'"));
}

TEST(HasSpecialChars, RemovesEveryOccurrenceAndReportsIt) {
    struct Case { std::string in; std::string out; bool removed; };
    const std::vector<Case> cases = {
        {"RPM-Engine", "RPMEngine", true},
        {"Speed", "Speed", false},
        {"Speed 2.5 km", "Speed 2.5 km", false},  // dots and blanks stay
        {"", "", false},
        {"a--b++c", "abc", true},
        {"\\*/,;':?!^\"><+-%&|", "", true},
        {"T(oil) [C] _x_ #1 = @", "T(oil) [C] _x_ #1 = @", false},
        {"Gear%ratio&more|x", "Gearratiomorex", true},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(U::HasSpecialChars(text), c.removed) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(RemoveInvalidNameChars, RemovesTheFirstOccurrenceOfEach) {
    struct Case { std::string in; std::string out; };
    const std::vector<Case> cases = {
        {"run.drk", "rundrk"},
        {"a.b.c", "ab.c"},  // only the first dot
        {"a//b", "a/b"},
        {"x\\y:z*w?v'u\"t<s>r.q", "xyzwvutsrq"},
        {"clean name", "clean name"},
        {"", ""},
        {"::..", ":."},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        U::RemoveInvalidNameChars(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(ReplaceControlChars, OnlyBytesOneToThirtyOne) {
    char buffer[] = {'A', '\0', '\x01', '\t', '\x1F', ' ', '\x7F', '\x80', '\xFF', '\n'};
    EXPECT_EQ(U::ReplaceControlChars(buffer, sizeof buffer, '_'), 4u);
    const char expected[] = {'A', '\0', '_', '_', '_', ' ', '\x7F', '\x80', '\xFF', '_'};
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(expected, sizeof expected));

    char untouched[] = {'\t', '\t'};
    EXPECT_EQ(U::ReplaceControlChars(untouched, 1, ' '), 1u);  // only the given length
    EXPECT_EQ(untouched[1], '\t');
}

TEST(ReplaceControlCharsInString, LimitIs1023Characters) {
    std::string text = "Comment\tline\r\nend";
    EXPECT_EQ(U::ReplaceControlCharsInString(text, ' '), 3u);
    EXPECT_EQ(text, "Comment line  end");

    std::string longest(1022, 'x');
    longest += '\t';
    EXPECT_EQ(U::ReplaceControlCharsInString(longest, ' '), 1u);
    EXPECT_EQ(longest.back(), ' ');

    std::string tooLong(1023, 'x');
    tooLong += '\t';
    EXPECT_EQ(U::ReplaceControlCharsInString(tooLong, ' '), 0u);
    EXPECT_EQ(tooLong.back(), '\t');
}

// --- Path splitting ---------------------------------------------------------

TEST(SplitPath, TableOfPaths) {
    struct Case { std::string path, folder, name, extension; };
    const std::vector<Case> cases = {
        {"/home/u/DATA/run12.drk", "/home/u/DATA/", "run12", ".drk"},
        {"run12.drk", "", "run12", ".drk"},
        {"/DATA/archive.tar.gz", "/DATA/", "archive.tar", ".gz"},
        {"/v1.2/notes", "/v1.2/", "notes", ""},  // a dot in the folder is no extension
        {"/home/u/DATA/", "/home/u/DATA/", "", ""},
        {"/", "/", "", ""},
        {"DATA/.hidden", "DATA/", "", ".hidden"},
        {"name.", "", "name", "."},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        std::string drive = "x", folder = "x", name = "x", extension = "x";
        EXPECT_EQ(U::SplitPath(c.path, drive, folder, name, extension), 1);
        EXPECT_EQ(drive, "") << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
        EXPECT_EQ(U::GetPathFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(U::GetPathTitle(c.path), c.name) << c.path;
    }
}

// "." and ".." steps go where they lead the same way; after a linked folder
// ".." goes up from the link's target, so such a path stays as it is.
TEST(NormalPath, DropsDotStepsOnlyWhereTheyLeadTheSameWay) {
    namespace fs = std::filesystem;
    pelmora::testing::TempFolder temp;
    const std::string root = temp.Path().string();
    fs::create_directories(temp.Path() / "DATA");
    fs::create_directories(temp.Path() / "Far" / "Deep");
    fs::create_directory_symlink(temp.Path() / "Far" / "Deep", temp.Path() / "DATA" / "link");
    struct Case { std::string given, normal; };
    const std::vector<Case> cases = {
        {root + "/DATA/../Other/run.drk", root + "/Other/run.drk"},
        {root + "/DATA/./run.drk", root + "/DATA/run.drk"},
        {root + "//DATA///run.drk", root + "/DATA/run.drk"},
        {root + "/DATA/../DATA/", root + "/DATA/"},
        {root + "/DATA/run.drk", root + "/DATA/run.drk"},
        {root + "/DATA/link/../run.drk", root + "/DATA/link/../run.drk"},
        {root + "/DATA/link/./run.drk", root + "/DATA/link/run.drk"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(U::NormalPath(c.given), c.normal) << c.given;
}

}  // namespace
