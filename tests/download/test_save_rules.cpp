#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "download/qelgestioneutility.h"
#include "download/save_rules.h"

namespace qeldownload {
namespace {

TEST(TestNameChars, OnlyTheAllowedOnesStayInOrder) {
    const struct {
        const char* typed;
        const char* name;
        const char* path;
    } cases[] = {
        {"Run 1", "Run 1", "Run 1"},
        {"a\\b/c:d*e?f'g\"h<i>j.k;l,m", "abcdefghijklm", "a\\b/c:defghij.klm"},
        {"x.y,z", "xyz", "x.yz"},
        {"....", "", "...."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripChars(c.typed, kForbiddenNameChars), c.name) << c.typed;
        EXPECT_EQ(StripChars(c.typed, kForbiddenPathChars), c.path) << c.typed;
    }
}

TEST(ProposedName, UsesTheCLocaleNamesWhateverTheUserLocale) {
    setenv("TZ", "UTC", 1);
    tzset();
    std::tm t{};
    t.tm_year = 110;
    t.tm_mon = 4;
    t.tm_mday = 25;
    t.tm_hour = 15;
    t.tm_min = 45;
    t.tm_sec = 12;
    const std::time_t when = timegm(&t);
    EXPECT_EQ(ProposedTestName(when), "test_2010May25_034512PM");
    // The same under a German user's locale.
    const std::string previous = setlocale(LC_ALL, nullptr);
    if (setlocale(LC_ALL, "de_DE.UTF-8")) {
        EXPECT_EQ(ProposedTestName(when), "test_2010May25_034512PM");
        setlocale(LC_ALL, previous.c_str());
    }
}

TEST(TestInfo, FieldsAtTheirBlockOffsetsCutLikeABoundedCopy) {
    // The 'PP' block: 32-byte header, then the race parameters (360) and the
    // second race parameter block (664).
    struct Block {
        std::uint8_t header[32];
        PARGAR pargar;
        PARGAR2 pargar2;
    } block;
    static_assert(sizeof(Block) == 1056);
    std::memset(&block, 0xAA, sizeof block);
    std::memset(block.header, 0, sizeof block.header);
    const std::string forty(40, 'N');
    FillTestInfo({"Car", "Track", "Driver", forty, std::string(250, 'c'), "Champ\xC3\xA9"}, block.pargar, block.pargar2);
    const auto* bytes = reinterpret_cast<const char*>(&block);
    EXPECT_STREQ(bytes + 32, "Car");
    EXPECT_STREQ(bytes + 72, "Track");
    EXPECT_STREQ(bytes + 112, "Driver");
    EXPECT_EQ(std::string(bytes + 152, 40), forty);  // no final zero
    EXPECT_EQ(bytes[192], 'c');
    EXPECT_EQ(bytes[391], 'c');  // 200 bytes of comment, cut
    EXPECT_EQ(std::string(bytes + 392, 7), std::string("Champ\xE9\0", 7));
    for (int i = 432; i < 1056; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[35], 0);  // the rest of a field is zero
}

// The vehicle, track, driver and championship fields hold a value's name in
// the one form both programs write: a name longer than the field keeps (a
// championship of the value list takes 100 characters) ends with its first 39
// bytes and an end mark, where DragPelmora's properties write the same bytes.
TEST(TestInfo, EveryValueEndsWithinItsFieldAsDragPelmoraWritesIt) {
    const std::string championship = "Championnat Fran\xC3\xA7" "ais de Dragster 2026 S\xC3\xA9rie B";  // UTF-8
    const std::string stored = "Championnat Fran\xE7" "ais de Dragster 2026 S";                          // its 39 bytes
    const std::string forty(40, 'V');
    PARGAR pargar;
    PARGAR2 pargar2;
    FillTestInfo({forty, forty + "x", std::string(39, 'D'), "Run", "", championship}, pargar, pargar2);
    const struct {
        const char* field;
        const char* bytes;
        std::string expected;
    } cases[] = {
        {"vehicle", pargar.vehicle, std::string(39, 'V') + '\0'},
        {"track", pargar.track, std::string(39, 'V') + '\0'},
        {"driver", pargar.driver, std::string(39, 'D') + '\0'},
        {"championship", pargar2.championship, stored + '\0'},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(c.bytes, 40), c.expected) << c.field;
}

TEST(DownloadUtility, NamesAndChecks) {
    EXPECT_FALSE(CQELGestioneUtility::IsValidFileName("RUN.1"));
    EXPECT_TRUE(CQELGestioneUtility::IsValidFileName("RUN_1"));
    EXPECT_FALSE(CQELGestioneUtility::IsValidFileName("a|b"));
    std::string text = "A-B";
    EXPECT_TRUE(CQELGestioneUtility::HasSpecialChars(text));
    EXPECT_EQ(text, "AB");
    text = "plain";
    EXPECT_TRUE(CQELGestioneUtility::HasNoSpecialChars(text));
    EXPECT_FALSE(CQELGestioneUtility::HasNoApostrophe("O'Neil"));
    std::uint32_t sum = 1;
    const std::uint8_t bytes[] = {0xFF, 0x01, 0x00};
    CQELGestioneUtility::SommaByte(bytes, 3, sum);
    EXPECT_EQ(sum, 256u);
    EXPECT_FLOAT_EQ(CQELGestioneUtility::RoundToDecimals(1.25, 1), 1.3f);
    EXPECT_FLOAT_EQ(CQELGestioneUtility::RoundToDecimals(-2.5, 0), -3.0f);
}

TEST(DownloadUtility, MailLinkIsPercentEncoded) {
    const std::vector<std::string> to = {"A"};
    const std::vector<std::string> cc = {"C"};
    EXPECT_EQ(CQELGestioneUtility::BuildMailToLink(&to, nullptr, nullptr, "S", "", nullptr), "mailto:A?Subject=S");
    EXPECT_EQ(CQELGestioneUtility::BuildMailToLink(&to, &cc, nullptr, "S", "", nullptr), "mailto:A?cc=C&Subject=S");
    // A subject with '&' and '#' cannot add fields or cut the link.
    const std::string link =
        CQELGestioneUtility::BuildMailToLink(&to, nullptr, nullptr, "Q&A #1", "x&bcc=evil@x", nullptr);
    EXPECT_EQ(link, "mailto:A?Subject=Q%26A%20%231&Body=x%26bcc%3Devil%40x");
    const std::vector<std::string> files = {"F1", "F2"};
    const std::string withFiles = CQELGestioneUtility::BuildMailToLink(&to, nullptr, nullptr, "", "B", &files);
    EXPECT_EQ(withFiles, "mailto:A?Body=Please%20attach%20files%20%27F2%3B%20F1%3B%20%27%20into%20this%20e-mail.%0A%0AB");
}

}  // namespace
}  // namespace qeldownload
