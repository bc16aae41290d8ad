// The analysis program's settings: INI values read with their defaults and
// ranges, the colour file byte for byte, autoscale entries and trace colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/utiletprediction.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/unopenedtests.h"
#include "platform/notifier.h"
#include "platform/settings_writes.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/foreign_folders.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelmora::SetProgramFolderOverride(folder_.Path());
        // Each test is a run of its own: the failures an earlier one told are
        // not told causes here.
        pelmora::ForgetSettingsCausesTold();
    }
    void TearDown() override { pelmora::SetProgramFolderOverride({}); }

    void WriteText(const std::string& name, const std::string& text)
    {
        std::ofstream out(folder_.Path() / name, std::ios::binary);
        out << text;
    }
    std::string ReadText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<unsigned char> ReadBytes(const fs::path& path)
    {
        const std::string text = ReadText(path);
        return std::vector<unsigned char>(text.begin(), text.end());
    }
    fs::path ColorFile() const { return folder_.Path() / "COLORS" / "Dragster.aic"; }

    pelmora::testing::TempFolder folder_;
};

std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

struct GeneralCase {
    const char* key;
    const char* text;   // nullptr: key missing from an existing file
    int (CPelmoraSettings::*get)() const;
    int expected;
};

TEST_F(SettingsTest, GeneralValuesAreReadWithTheirRangesAndDefaults)
{
    const GeneralCase cases[] = {
        {"Line Width", "0", &CPelmoraSettings::GetLineWidth, 1},
        {"Line Width", "15", &CPelmoraSettings::GetLineWidth, 10},
        {"Line Width", "abc", &CPelmoraSettings::GetLineWidth, 3},
        {"Line Width", " 7 px", &CPelmoraSettings::GetLineWidth, 7},
        {"Time Window", "500", &CPelmoraSettings::GetTimeWindow, 2000},
        {"Time Window", "99999", &CPelmoraSettings::GetTimeWindow, 20000},
        {"Time Window", "15000", &CPelmoraSettings::GetTimeWindow, 15000},
        {"Cursor Type", nullptr, &CPelmoraSettings::GetCursorType, 0},
        {"Cursor Type", "-4", &CPelmoraSettings::GetCursorType, 0},
        {"Segment Bolding", "2", &CPelmoraSettings::GetSegmentBolding, 1},
        {"Shift RPM", "0", &CPelmoraSettings::GetShowShiftRpm, 0},
        {"RPM SHAFT", "0", &CPelmoraSettings::GetShowRpmShaft, 0},
        {"Car reaction", "0", &CPelmoraSettings::GetShowCarReaction, 0},
    };
    for (const GeneralCase& c : cases) {
        std::string ini = "[General]\r\nOther=1\r\n";
        if (c.text != nullptr)
            ini += std::string(c.key) + "=" + c.text + "\r\n";
        WriteText("DragPelmoraMain.ini", ini);
        CPelmoraSettings settings;
        settings.ReadGeneralSettings();
        EXPECT_EQ((settings.*c.get)(), c.expected) << c.key << " = " << (c.text ? c.text : "(missing)");
    }
}

TEST_F(SettingsTest, FirstStartWritesTheConstructorValues)
{
    CPelmoraSettings settings;
    ASSERT_EQ(settings.WriteGeneralSettings(), 1);
    const std::string ini = ReadText(folder_.Path() / "DragPelmoraMain.ini");
    for (const char* line : {"Line Width=3", "Cursor Type=1", "Segment Bolding=1", "Shift RPM=1", "RPM SHAFT=1",
                             "Car reaction=1", "Time Window=10000"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    CPelmoraSettings again;
    again.SetCursorType(3);
    again.ReadGeneralSettings();
    EXPECT_EQ(again.GetCursorType(), 1);
}

TEST_F(SettingsTest, RunLengthVehicleAndGraphType)
{
    WriteText("DragPelmoraMain.ini", "[Run]\r\nLength=7\r\n[Vehicle]\r\nType=x\r\n[Document]\r\nGraphType=5\r\n");
    CPelmoraSettings settings;
    EXPECT_EQ(settings.ReadRunLength(), 1);
    int code = -1, feet = -1;
    EXPECT_EQ(settings.GetRunLength(code, &feet), 1);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(feet, 500);
    EXPECT_EQ(settings.ReadVehicleType(), 0);
    int type = -1;
    EXPECT_EQ(settings.GetVehicleType(type), 1);
    EXPECT_EQ(type, 0);
    int graph = 0;
    EXPECT_EQ(settings.ReadGraphType(graph), 1);
    EXPECT_EQ(graph, 2);

    ASSERT_EQ(settings.SetRunLength(2), 1);
    EXPECT_EQ(settings.GetRunLength(code, &feet), 1);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(feet, 330);
    CPelmoraSettings reread;
    reread.ReadRunLength();
    reread.GetRunLength(code, nullptr);
    EXPECT_EQ(code, 2);

    // The vehicle type changes the file only; the one in use waits for the next start.
    ASSERT_EQ(settings.SetVehicleType(2), 1);
    settings.GetVehicleType(type);
    EXPECT_EQ(type, 0);
    reread.ReadVehicleType();
    reread.GetVehicleType(type);
    EXPECT_EQ(type, 2);
}

TEST_F(SettingsTest, GraphTypeMissingReadsOneAndUnreadableKeepsTheCallersValue)
{
    CPelmoraSettings settings;
    int graph = 0;
    EXPECT_EQ(settings.ReadGraphType(graph), 1);
    EXPECT_EQ(graph, 1);
    WriteText("DragPelmoraMain.ini", "[Document]\r\nGraphType=tiled\r\n");
    graph = 2;
    EXPECT_EQ(settings.ReadGraphType(graph), 0);
    EXPECT_EQ(graph, 2);
}

TEST_F(SettingsTest, DefaultTrackFolderMustStillExist)
{
    CPelmoraSettings settings;
    const fs::path track = folder_.Path() / "tracks";
    fs::create_directories(track);
    ASSERT_EQ(settings.SetDefaultTrackFolder(track.string()), 1);
    std::string folder = "x";
    EXPECT_EQ(settings.GetDefaultTrackFolder(folder), 1);
    EXPECT_EQ(folder, track.string());
    fs::remove(track);
    EXPECT_EQ(settings.GetDefaultTrackFolder(folder), 0);
    EXPECT_EQ(folder, "");
}

TEST_F(SettingsTest, TeamTextsHaveTheirDefaults)
{
    CPelmoraSettings settings;
    std::string text;
    EXPECT_EQ(settings.GetTeamName(text), 1);
    EXPECT_EQ(text, "To insert your name here use menu File->preferences.");
    EXPECT_EQ(settings.GetTeamInfo(text), 1);
    EXPECT_EQ(text, "To insert information here use menu File->preferences.");
    EXPECT_EQ(settings.GetTeamLogo(text), 0);
    EXPECT_EQ(text, "");
    ASSERT_EQ(settings.SetTeamName("Valley Racing"), 1);
    EXPECT_EQ(settings.GetTeamName(text), 1);
    EXPECT_EQ(text, "Valley Racing");
}

// The logo's path is read back whole, however long, letters beyond ASCII
// included: the picture chosen is the one shown and printed again.
TEST_F(SettingsTest, ALogoPathOfAnyLengthReadsBackWhole)
{
    const std::string path =
        "/home/racer/Pictures/" + std::string(300, 'L') + "/\xC9quipe/" + std::string(250, 'o') + "/logo.jpg";
    CPelmoraSettings settings;
    ASSERT_EQ(settings.SetTeamLogo(path), 1);
    std::string text;
    EXPECT_EQ(CPelmoraSettings().GetTeamLogo(text), 1);
    EXPECT_EQ(text, path);
}

// Every remembered path and name reads back whole, far past the buffers it
// was once read into (128, 512 and 1024 characters): a default track folder
// of more than 1023 bytes that is still there is proposed again, and a
// name or a text is shown and printed as it was kept.
TEST_F(SettingsTest, EveryRememberedPathAndNameReadsBackWhole)
{
    const fs::path track = pelmora::testing::MakeLongFolder(folder_.Path(), "\xC3\x89quipe");
    ASSERT_GT(track.string().size(), 1100u);
    const std::string text = "Valley " + std::string(1300, 'v') + " \xC9quipe";
    using Setter = int (CPelmoraSettings::*)(const std::string&);
    using Getter = int (CPelmoraSettings::*)(std::string&) const;
    const struct {
        const char* what;
        Setter set;
        Getter get;
        std::string value;
    } cases[] = {
        {"default track folder", &CPelmoraSettings::SetDefaultTrackFolder, &CPelmoraSettings::GetDefaultTrackFolder,
         track.string()},
        {"championship", &CPelmoraSettings::SetChampionship, &CPelmoraSettings::GetChampionship, text},
        {"track", &CPelmoraSettings::SetTrack, &CPelmoraSettings::GetTrack, text},
        {"team logo", &CPelmoraSettings::SetTeamLogo, &CPelmoraSettings::GetTeamLogo,
         track.string() + "/logo \xE9.jpg"},
        {"team name", &CPelmoraSettings::SetTeamName, &CPelmoraSettings::GetTeamName, text},
        {"team information", &CPelmoraSettings::SetTeamInfo, &CPelmoraSettings::GetTeamInfo, text + "\n" + text},
    };
    for (const auto& c : cases) {
        ASSERT_EQ((CPelmoraSettings().*c.set)(c.value), 1) << c.what;
        std::string read;
        EXPECT_EQ((CPelmoraSettings().*c.get)(read), 1) << c.what;
        EXPECT_EQ(read, c.value) << c.what;
    }
}

// A folder of any letters (a program folder in "~/Загрузки", a track folder
// "Сезон", "İzmir", "Wyścigi", one with a byte that is no UTF-8) is
// remembered whole: Import's last folder is proposed again and the logo is
// the picture chosen. What an earlier version wrote (Windows-1252 bytes)
// reads as the same folder and picture; a test that could not be opened is
// told once per file, whatever the letters of its folder.
TEST_F(SettingsTest, AFolderOfAnyLettersIsRememberedWholeAndAnEarlierOneReadsAsBefore)
{
    for (const auto& foreign : pelmora::testing::ForeignFolders()) {
        SCOPED_TRACE(foreign.what);
        const fs::path track = folder_.Path() / foreign.name / "DATA" / foreign.name;
        fs::create_directories(track);
        ASSERT_EQ(CPelmoraSettings().SetDefaultTrackFolder(track.string()), 1);
        ASSERT_EQ(CPelmoraSettings().SetTeamLogo((track / "logo.jpg").string()), 1);
        std::string read;
        EXPECT_EQ(CPelmoraSettings().GetDefaultTrackFolder(read), 1);
        EXPECT_EQ(read, track.string());
        EXPECT_EQ(CPelmoraSettings().GetTeamLogo(read), 1);
        EXPECT_EQ(read, (track / "logo.jpg").string());
        EXPECT_FALSE(unopened_tests::TellOnce((track / "heat.drk").string(), 1));
    }
    for (const auto& foreign : pelmora::testing::ForeignFolders()) {
        const fs::path test = folder_.Path() / foreign.name / "DATA" / foreign.name / "heat.drk";
        EXPECT_TRUE(unopened_tests::TellOnce(test.string(), 1)) << foreign.what;
    }

    const fs::path earlier = folder_.Path() / "\xC3\x89quipe \xE2\x82\xAC";
    fs::create_directories(earlier);
    const std::string bytes = (folder_.Path() / "\xC9quipe \x80").string();
    WriteText(CPelmoraSettings::kMainIniName, "[General]\r\nDefault Track Folder=" + bytes +
                                                  "\r\n[TeamLogo]\r\nFile=" + bytes + "/logo.jpg\r\n");
    std::string read;
    EXPECT_EQ(CPelmoraSettings().GetDefaultTrackFolder(read), 1);
    EXPECT_EQ(read, earlier.string());
    EXPECT_EQ(CPelmoraSettings().GetTeamLogo(read), 1);
    EXPECT_EQ(read, (earlier / "logo.jpg").string());
}

// The team information is a text of several lines: it is kept whole in its
// one setting and reads back as typed, blanks at its ends too. Lines that
// look like a section and a key of the file make neither: the ET prediction
// reference chosen stays the one in use, and another OK adds no line.
TEST_F(SettingsTest, TeamInformationOfSeveralLinesReadsBackAsTypedAndChangesNoOtherSetting)
{
    const fs::path ini = folder_.Path() / CPelmoraSettings::kMainIniName;
    CUtilETprediction chosen(ini);
    ASSERT_EQ(chosen.SetReferenceName("Valley best"), 1);
    CPelmoraSettings settings;
    const std::string typed = "  Ligne \xE9\n[ETprediction]\nReference=Default\n\nLigne \xF1  ";
    ASSERT_EQ(settings.SetTeamInfo(typed), 1);
    const std::string once = ReadText(ini);
    ASSERT_EQ(settings.SetTeamInfo(typed), 1);
    EXPECT_EQ(ReadText(ini), once);
    EXPECT_EQ(std::count(once.begin(), once.end(), '\n'), 4) << once;
    std::string text;
    EXPECT_EQ(CPelmoraSettings().GetTeamInfo(text), 1);
    EXPECT_EQ(text, typed);
    std::string reference;
    EXPECT_EQ(CUtilETprediction(ini).GetReferenceName(reference), 1);
    EXPECT_EQ(reference, "Valley best");
}

TEST_F(SettingsTest, AutoscaleEntriesFromTheFile)
{
    WriteText("DragPelmoraAutoscale.ini",
              "[chan 0]\r\nmin=-5.5\r\nmax=8000\r\n[chan 2]\r\nmin=abc\r\nmax=abc\r\n[chan 3]\r\nmax=250.5\r\n");
    CPelmoraSettings settings;
    settings.ReadAutoscaleIni();
    float lo = 1, hi = 1;
    settings.GetAutoscale(0, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, -5.5f);
    EXPECT_FLOAT_EQ(hi, 8000.0f);
    settings.GetAutoscale(2, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 100.0f);
    settings.GetAutoscale(7, &lo, &hi);   // entry 3
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 250.5f);

    const float newMax = 1500.0f;
    settings.SetAutoscale(5, nullptr, &newMax);   // entry 1, minimum untouched
    settings.GetAutoscale(1, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 1500.0f);

    ASSERT_EQ(settings.WriteAutoscaleIni(), 1);
    const std::string ini = ReadText(folder_.Path() / "DragPelmoraAutoscale.ini");
    EXPECT_NE(ini.find("max=1500.000000"), std::string::npos) << ini;
    EXPECT_NE(ini.find("min=-5.500000"), std::string::npos) << ini;
}

TEST_F(SettingsTest, TraceColoursFollowRunSlotAndChannel)
{
    CPelmoraSettings settings;
    // Slot 0, channel 0: runs 1 to 4 get the base colour and three lighter shades, later runs the lightest.
    const PelmoraColor expected[] = {0x0000FF, 0x1414FF, 0x2828FF, 0x3C3CFF, 0x5050FF, 0x5050FF};
    for (int run = 1; run <= 6; ++run)
        EXPECT_EQ(settings.GetTraceColor(0, 0, run), expected[run - 1]) << "run " << run;
    EXPECT_EQ(settings.GetTraceColor(0, 12, 1), 0x0000FFu);
    EXPECT_EQ(settings.GetTraceColor(0, 12, 79), 0x346464u);

    // Slot 1, channel 130, run 45: row 90 mod 80 = 10, column 2.
    settings.SetTraceColor(1, 130, 45, 0x00ABCDEF);
    EXPECT_EQ(settings.ColorBlock().trace[10][2], 0x00ABCDEFu);
    EXPECT_EQ(settings.GetTraceColor(0, 2, 10), 0x00ABCDEFu);
}

TEST_F(SettingsTest, NewColourFileHoldsTheDefaultBlock)
{
    pelmora::MessageCapture messages;
    CPelmoraSettings settings;
    EXPECT_EQ(settings.LoadDefaultColorsNew(), 1);
    const std::vector<unsigned char> bytes = ReadBytes(ColorFile());
    ASSERT_EQ(bytes.size(), 40980u);
    EXPECT_EQ(Le32(bytes, 0), 1u);
    EXPECT_EQ(Le32(bytes, 4), 0x000000FFu);                        // row 0, column 0
    EXPECT_EQ(Le32(bytes, 4 + (2 * 128 + 9) * 4), 0x00141494u);    // row 2, column 9
    EXPECT_EQ(Le32(bytes, 4 + (79 * 128 + 127) * 4), 0x00346464u);
    EXPECT_EQ(Le32(bytes, 40964), 0x00FFFFFFu);
    EXPECT_EQ(Le32(bytes, 40968), 0x00FFFFFFu);
    EXPECT_EQ(Le32(bytes, 40972), 0x00323232u);
    EXPECT_EQ(Le32(bytes, 40976), 0x00000000u);
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(SettingsTest, ShortColourFileReplacesOnlyItsLeadingBytes)
{
    fs::create_directories(ColorFile().parent_path());
    {
        std::ofstream out(ColorFile(), std::ios::binary);
        const std::string bytes(1000, '\xAB');
        out << bytes;
    }
    CPelmoraSettings settings;
    const CPelmoraSettings defaults;
    settings.LoadDefaultColorsNew();
    const auto* block = reinterpret_cast<const unsigned char*>(&settings.ColorBlock());
    const auto* reference = reinterpret_cast<const unsigned char*>(&defaults.ColorBlock());
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(block[i], 0xAB) << i;
    EXPECT_EQ(std::memcmp(block + 1000, reference + 1000, 40980 - 1000), 0);
}

TEST_F(SettingsTest, SavingTheColourBlockKeepsBytesBeyondIt)
{
    fs::create_directories(ColorFile().parent_path());
    {
        std::ofstream out(ColorFile(), std::ios::binary);
        const std::string bytes(41000, '\x11');
        out << bytes;
    }
    CPelmoraSettings settings;
    settings.SetPlotGridColor(0x00010203);
    ASSERT_EQ(settings.WriteDefaultColorsNew(), 1);
    const std::vector<unsigned char> bytes = ReadBytes(ColorFile());
    ASSERT_EQ(bytes.size(), 41000u);
    EXPECT_EQ(Le32(bytes, 40972), 0x00010203u);
    EXPECT_EQ(bytes[40980], 0x11);
    EXPECT_EQ(bytes[40999], 0x11);
}

TEST_F(SettingsTest, ColourFileThatCannotBeWrittenIsReported)
{
    fs::create_directories(ColorFile());   // a folder where the file belongs
    pelmora::MessageCapture messages;
    CPelmoraSettings settings;
    EXPECT_EQ(settings.WriteDefaultColorsNew(), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& text = messages.Messages()[0].text;
    EXPECT_EQ(text.rfind("Error occurred while saving default colors file.\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("QEL Function: WriteDefaultColorsNew"), std::string::npos) << text;
    // Loading goes on with the block as it was.
    EXPECT_EQ(settings.LoadDefaultColorsNew(), 0);
    EXPECT_EQ(settings.GetPlotGridColor(), 0x00323232u);
}

TEST(ColorBlockStream, ReadsAndWritesAtTheStreamPosition)
{
    CPelmoraSettings settings;
    settings.SetPlotCursorColor(0x00FF00FF);
    std::stringstream stream;
    stream << "head";
    ASSERT_EQ(settings.WriteDefaultColorsNew(&stream), 1);
    EXPECT_EQ(stream.str().size(), 4u + 40980u);
    stream.seekg(4);
    CPelmoraSettings other;
    EXPECT_EQ(other.LoadDefaultColorsNew(&stream), 1);
    EXPECT_EQ(other.GetPlotCursorColor(), 0x00FF00FFu);
}

}  // namespace
