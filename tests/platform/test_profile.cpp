#include "platform/profile.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/text_codec.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/foreign_folders.h"

namespace pp = pelmora::profile;

using pelmora::testing::ReadText;

namespace {

void WriteAll(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST(Profile, MissingFileGivesDefaultsAndNoKeys) {
    pelmora::testing::TempFolder dir;
    auto file = dir.Path() / "none.ini";
    EXPECT_EQ(pp::GetString(file, "S", "K", "dflt"), "dflt");
    EXPECT_EQ(pp::GetInt(file, "S", "K", 42), 42);
    EXPECT_TRUE(pp::GetKeys(file, "S").empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Profile, WriteCreatesFileSectionAndKey) {
    pelmora::testing::TempFolder dir;
    auto file = dir.Path() / "sub" / "new.ini";
    ASSERT_TRUE(pp::WriteString(file, "GENERAL", "NFILES", "3"));
    EXPECT_EQ(ReadText(file), "[GENERAL]\r\nNFILES=3\r\n");
    EXPECT_EQ(pp::GetInt(file, "general", "nfiles", 0), 3);
}

TEST(Profile, NamesCompareCaseInsensitively) {
    pelmora::testing::TempFolder dir;
    auto file = dir.Path() / "a.ini";
    WriteAll(file, "[Options]\r\nUnitSpeed=1\r\n");
    EXPECT_EQ(pp::GetString(file, "OPTIONS", "unitspeed", ""), "1");
    ASSERT_TRUE(pp::WriteString(file, "options", "UNITSPEED", "2"));
    // Updated in place under the name already stored, not added twice.
    EXPECT_EQ(ReadText(file), "[Options]\r\nUNITSPEED=2\r\n");
    EXPECT_EQ(pp::GetKeys(file, "Options"), std::vector<std::string>{"UNITSPEED"});
}

TEST(Profile, UpdateInPlaceKeepsEveryOtherLine) {
    pelmora::testing::TempFolder dir;
    auto file = dir.Path() / "a.ini";
    const std::string before =
        "; settings\n[A]\nx=1\ny = two words \n\n[B]\nz=3\n";
    WriteAll(file, before);
    ASSERT_TRUE(pp::WriteString(file, "A", "x", "10"));
    ASSERT_TRUE(pp::WriteString(file, "A", "w", "new"));
    ASSERT_TRUE(pp::WriteString(file, "C", "q", "5"));
    EXPECT_EQ(ReadText(file), "; settings\n[A]\nx=10\ny = two words \nw=new\n\n[B]\nz=3\n[C]\nq=5\n");
    EXPECT_EQ(pp::GetString(file, "A", "y", ""), "two words");
}

TEST(Profile, ValuesKeepTheirBytes) {
    pelmora::testing::TempFolder dir;
    auto file = dir.Path() / "a.ini";
    const std::string latin1Name = "Jos\xE9 \x80uro";  // Windows-1252 bytes
    ASSERT_TRUE(pp::WriteString(file, "Driver", "Name", latin1Name));
    EXPECT_EQ(pp::GetString(file, "Driver", "Name", ""), latin1Name);
}

TEST(Profile, IntegerReadsLeadingDigits) {
    struct Case { const char* value; int expected; };
    const Case cases[] = {{"12", 12}, {" 7 ", 7}, {"42abc", 42}, {"-5", -5}, {"abc", 0}, {"", 0}, {"+3", 3}};
    pelmora::testing::TempFolder dir;
    auto file = dir.Path() / "a.ini";
    for (const auto& c : cases) {
        ASSERT_TRUE(pp::WriteString(file, "S", "K", c.value));
        EXPECT_EQ(pp::GetInt(file, "S", "K", 99), c.expected) << "value '" << c.value << "'";
    }
    EXPECT_EQ(pp::GetInt(file, "S", "missing", 99), 99);
}

TEST(Profile, QuotedValueLosesItsQuotes) {
    pelmora::testing::TempFolder dir;
    auto file = dir.Path() / "a.ini";
    WriteAll(file, "[S]\r\nK=\"a b\"\r\nL='c'\r\nM=\"d\r\n");
    EXPECT_EQ(pp::GetString(file, "S", "K", ""), "a b");
    EXPECT_EQ(pp::GetString(file, "S", "L", ""), "c");
    EXPECT_EQ(pp::GetString(file, "S", "M", ""), "\"d");
}

// Whatever a value holds, a write keeps it on its one line and a read gives
// it back as written: blanks at its ends and enclosing quotes in one pair of
// quotes, line breaks encoded, so that a text with the lines
// "[ETprediction]" and "Reference=Default" makes neither a section nor a key.
// A value a file held before, in every form a write could leave it, reads as
// it did.
TEST(Profile, AValueReadsBackAsWrittenOnItsOneLineAndAnOldOneAsItDid) {
    pelmora::testing::TempFolder dir;
    const auto file = dir.Path() / "main.ini";
    const std::string around = "[TeamInfo]\r\nInfo=x\r\n[ETprediction]\r\nReference=Mine\r\n";
    const struct {
        std::string value, stored;  // the value, and its line in the file
    } written[] = {
        {"Ligne \xE9\nLigne \xF1", "Info=\"\x10Ligne \xE9\\nLigne \xF1\""},
        {"x\r\n[ETprediction]\r\nReference=Default", "Info=\"\x10x\\r\\n[ETprediction]\\r\\nReference=Default\""},
        {"  lead \xE9 trail  ", "Info=\"  lead \xE9 trail  \""},
        {"\"q\"", "Info=\"\"q\"\""},
        {"'q'", "Info=\"'q'\""},
        {"\"\"", "Info=\"\"\"\""},
        {"\ttab", "Info=\"\ttab\""},
        {"a\\nb \\", "Info=a\\nb \\"},
        {"C:\\new\n\\", "Info=\"\x10" "C:\\\\new\\n\\\\\""},
        {"\n", "Info=\"\x10\\n\""},
        {"\"\x10x\"", "Info=\"\"\x10x\"\""},
        {"\"\x10x\" ", "Info=\"\"\x10x\" \""},
        {"\x10x ", "Info=\"\x10\x10x \""},
        {"\"", "Info=\""},
        {"", "Info="},
    };
    for (const auto& c : written) {
        SCOPED_TRACE(c.stored);
        WriteAll(file, around);
        ASSERT_TRUE(pp::WriteString(file, "TeamInfo", "Info", c.value));
        EXPECT_EQ(ReadText(file), "[TeamInfo]\r\n" + c.stored + "\r\n[ETprediction]\r\nReference=Mine\r\n");
        EXPECT_EQ(pp::GetString(file, "TeamInfo", "Info", "none"), c.value);
        EXPECT_EQ(pp::GetSections(file), (std::vector<std::string>{"TeamInfo", "ETprediction"}));
        EXPECT_EQ(pp::GetString(file, "ETprediction", "Reference", ""), "Mine");
        std::vector<std::pair<std::string, std::string>> read;
        ASSERT_TRUE(pp::ReadSection(file, "TeamInfo", [&](std::string_view key, std::string value) {
            read.emplace_back(std::string(key), std::move(value));
        }));
        EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{{"Info", c.value}}));
    }
    const struct {
        std::string line, read;  // a line as an earlier write left it, and what it reads
    } held[] = {
        {"Info=  lead  ", "lead"},
        {"Info=\"q\"", "q"},
        {"Info='q'", "q"},
        {"Info=\"C:\\new\"", "C:\\new"},
        {"Info=a\\nb", "a\\nb"},
        {"Info=\x10x", "\x10x"},
        {"Info=Ligne \xE9\r\nLigne \xF1", "Ligne \xE9"},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.line);
        WriteAll(file, "[TeamInfo]\r\n" + c.line + "\r\n");
        EXPECT_EQ(pp::GetString(file, "TeamInfo", "Info", "none"), c.read);
    }
}

TEST(Profile, DeleteKeyAndSection) {
    pelmora::testing::TempFolder dir;
    auto file = dir.Path() / "a.ini";
    WriteAll(file, "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
    ASSERT_TRUE(pp::DeleteKey(file, "a", "X"));
    EXPECT_EQ(ReadText(file), "[A]\r\ny=2\r\n[B]\r\nz=3\r\n");
    ASSERT_TRUE(pp::DeleteSection(file, "b"));
    EXPECT_EQ(ReadText(file), "[A]\r\ny=2\r\n");
    EXPECT_TRUE(pp::DeleteKey(file, "A", "absent"));
    EXPECT_EQ(pp::GetSections(file), std::vector<std::string>{"A"});
}

TEST(Profile, BatchWritesManyKeysInOneSave) {
    pelmora::testing::TempFolder dir;
    auto file = dir.Path() / "batch.ini";
    pp::ProfileFile f(file);
    ASSERT_TRUE(f.Load());
    for (int i = 0; i < 50; ++i) f.WriteInt("GENERAL", "KEY_" + std::to_string(i), i * 3);
    EXPECT_FALSE(std::filesystem::exists(file));  // nothing written until Save
    ASSERT_TRUE(f.Save());
    pp::ProfileFile g(file);
    ASSERT_TRUE(g.Load());
    EXPECT_EQ(g.GetKeys("general").size(), 50u);
    EXPECT_EQ(g.GetInt("general", "key_49", 0), 147);
}

TEST(Profile, WriteThatCannotBeStoredReportsFailure) {
    pelmora::testing::TempFolder dir;
    auto blocker = dir.Path() / "plainfile";
    WriteAll(blocker, "not a folder");
    EXPECT_FALSE(pp::WriteString(blocker / "x.ini", "S", "K", "V"));
    EXPECT_EQ(ReadText(blocker), "not a folder");
}

// A section read straight from the file gives what a loaded profile gives:
// only the first section of the name, keys and values trimmed, quotes gone,
// comments and blank lines passed over, both ends of line.
TEST(Profile, SectionReadInOnePassMatchesTheLoadedProfile) {
    pelmora::testing::TempFolder dir;
    const auto file = dir.Path() / "list.ini";
    const std::string texts[] = {
        "[GENERAL]\r\nNFILES=2\r\n PATH_0001 = /a/b/ \r\n; PATH_0002=/no/\r\n\r\nNAME_0001=\"x y.drk\"\r\n"
        "[other]\r\nPATH_0002=/other/\r\n[general]\r\nPATH_0003=/second/\r\nbare key\r\n",
        "[ General ]\nNFILES=1\nPATH_0001=/lf/\nNAME_0001=run.drk",
        "NFILES=3\n[GENERALE]\nPATH_0001=/x/\n",
        "",
    };
    for (const std::string& text : texts) {
        WriteAll(file, text);
        pp::ProfileFile loaded(file);
        ASSERT_TRUE(loaded.Load());
        std::vector<std::pair<std::string, std::string>> read;
        ASSERT_TRUE(pp::ReadSection(file, "GENERAL", [&](std::string_view key, std::string value) {
            read.emplace_back(std::string(key), std::move(value));
        }));
        EXPECT_EQ(read, loaded.GetEntries("GENERAL")) << text;
    }
    std::filesystem::remove(file);
    int calls = 0;
    EXPECT_TRUE(pp::ReadSection(file, "GENERAL", [&](std::string_view, std::string) { ++calls; }));
    EXPECT_EQ(calls, 0);
}

// A folder as the disk names it, in any script or with a byte that is no
// UTF-8, reads back whole as a text: on its one line, among the file's other
// Windows-1252 values. One that Windows-1252 holds is written as its bytes,
// as an earlier version wrote it, so that version reads it as before.
TEST(Profile, AFolderInAnyScriptReadsBackWholeAsText) {
    pelmora::testing::TempFolder dir;
    const auto file = dir.Path() / "list.kjs";
    for (const auto& folder : pelmora::testing::ForeignFolders()) {
        // A folder deeper than a line of 4,000 bytes once every letter is written out.
        std::string deep;
        while (deep.size() < 4000) deep += "/" + folder.name;
        for (const std::string& text : {"/home/" + folder.name + "/DATA/", folder.name + "\nsecond line",
                                        "  " + folder.name + "  ", "\x10" + folder.name, deep + "/"}) {
            SCOPED_TRACE(folder.what + std::string(": ") + text);
            WriteAll(file, "[GENERAL]\r\nNFILES=1\r\n[NEXT]\r\nK=v\r\n");
            ASSERT_TRUE(pp::WriteText(file, "GENERAL", "PATH_0001", text));
            EXPECT_EQ(pp::GetText(file, "GENERAL", "PATH_0001", "none"), text);
            EXPECT_EQ(pp::GetSections(file), (std::vector<std::string>{"GENERAL", "NEXT"}));
            EXPECT_EQ(pp::GetKeys(file, "GENERAL"), (std::vector<std::string>{"NFILES", "PATH_0001"}));
            std::vector<std::pair<std::string, std::string>> read;
            ASSERT_TRUE(pp::ReadSectionText(file, "GENERAL", [&](std::string_view key, std::string value) {
                read.emplace_back(std::string(key), std::move(value));
            }));
            EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{{"NFILES", "1"}, {"PATH_0001", text}}));
            pp::ProfileFile loaded(file);
            ASSERT_TRUE(loaded.Load());
            EXPECT_EQ(loaded.GetTextEntries("GENERAL"), read);
            // Written as an earlier version wrote it, when its bytes hold it.
            const std::string bytes = pelmora::Utf8ToCp1252(text);
            if (pelmora::Cp1252ToUtf8(bytes) == text) {
                const std::string asWritten = ReadText(file);
                WriteAll(file, "[GENERAL]\r\nNFILES=1\r\n[NEXT]\r\nK=v\r\n");
                ASSERT_TRUE(pp::WriteString(file, "GENERAL", "PATH_0001", bytes));
                EXPECT_EQ(ReadText(file), asWritten);
            }
        }
    }
}

// A file another program writes in UTF-8: a UTF-8 value reads as it is; a
// value that is no UTF-8 reads as its Windows-1252 text, and one in the
// encoded form as it is decoded, as a file of the programs' own reads.
TEST(Profile, AFileWrittenInUtf8ReadsEachUtf8ValueAsItIs) {
    pelmora::testing::TempFolder dir;
    const auto file = dir.Path() / "list.kjs";
    const struct {
        const char* what;
        std::string stored;
        std::string read;
    } cases[] = {
        {"ASCII", "Champ/", "Champ/"},
        {"Cyrillic in UTF-8", "\xD0\xA1\xD0\xB5\xD0\xB7\xD0\xBE\xD0\xBD/", "\xD0\xA1\xD0\xB5\xD0\xB7\xD0\xBE\xD0\xBD/"},
        {"Latin in UTF-8", "L\xC3\xA4ufe/", "L\xC3\xA4ufe/"},
        {"quoted UTF-8", "\" \xC3\x89t\xC3\xA9 \"", " \xC3\x89t\xC3\xA9 "},
        {"Windows-1252", "L\xE4ufe/", "L\xC3\xA4ufe/"},
        {"Windows-1252 of a UTF-8 lead byte", "\xC3 /", "\xC3\x83 /"},
        {"an overlong UTF-8 sequence", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"encoded", "\"\x10\\u{41F}\\x{FF}\"", "\xD0\x9F\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(file, "[GENERAL]\r\nPATH_0001=" + c.stored + "\r\n");
        std::vector<std::string> read;
        ASSERT_TRUE(pp::ReadSectionUtf8Text(file, "GENERAL",
                                            [&](std::string_view, std::string value) { read.push_back(value); }));
        EXPECT_EQ(read, std::vector<std::string>{c.read});
    }
}

// A character past U+FFFFF is written with six hex digits and reads back
// whole; an escape of more digits, past U+10FFFF or of a surrogate stands
// for itself, as written.
TEST(Profile, ACharacterOfSixHexDigitsReadsBackWhole) {
    pelmora::testing::TempFolder dir;
    const auto file = dir.Path() / "main.ini";
    const std::string folder = "/home/\U0010FFFD/\U0001F3C1 \U00100000/";
    ASSERT_TRUE(pp::WriteText(file, "General", "Dir", folder));
    EXPECT_EQ(ReadText(file), "[General]\r\nDir=\"\x10/home/\\u{10FFFD}/\\u{1F3C1} \\u{100000}/\"\r\n");
    EXPECT_EQ(pp::GetText(file, "General", "Dir", "none"), folder);

    const struct {
        std::string escape, read;
    } read[] = {
        {"\\u{10FFFF}", "\U0010FFFF"},
        {"\\u{01F3C1}", "\U0001F3C1"},
        {"\\u{00041F}", "\u041F"},
        {"\\u{0010FFFF}", "\\u{0010FFFF}"},
        {"\\u{110000}", "\\u{110000}"},
        {"\\u{00D800}", "\\u{00D800}"},
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.escape);
        WriteAll(file, "[General]\r\nDir=\"\x10<" + c.escape + ">\"\r\n");
        EXPECT_EQ(pp::GetText(file, "General", "Dir", "none"), "<" + c.read + ">");
    }
}

// What an earlier version wrote reads as the Windows-1252 text it was, also
// a value in the encoded form whose backslash stood before "u{" or "x{".
TEST(Profile, ATextAnEarlierVersionWroteReadsAsBefore) {
    pelmora::testing::TempFolder dir;
    const auto file = dir.Path() / "main.ini";
    const struct {
        std::string line, read;
    } held[] = {
        {"Dir=/home/Jos\xE9/\x80uro/", "/home/Jos\u00e9/\u20acuro/"},
        {"Dir=  \"/a b/\"  ", "/a b/"},
        {"Dir=/x/\\u{41F}/\\x{FF}/", "/x/\\u{41F}/\\x{FF}/"},
        {"Dir=\"\x10/x\\\\u{41F}\\n\\\\x{FF}\"", "/x\\u{41F}\n\\x{FF}"},
        {"Dir=\"\x10\xE9\\r\\n\"", "\u00e9\r\n"},
        {"Dir=/?????" "/home/", "/?????" "/home/"},
        {"Dir=\x81", "\u0081"},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.line);
        WriteAll(file, "[General]\r\n" + c.line + "\r\n");
        EXPECT_EQ(pp::GetText(file, "General", "Dir", "none"), c.read);
    }
    EXPECT_EQ(pp::GetText(file, "General", "Missing", "/d\u00e9faut/"), "/d\u00e9faut/");
}
