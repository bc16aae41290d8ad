// The family's default logger configuration file and colour block: files
// made or read here through the profile layer and from the byte layout.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>
#include <vector>

#include "download/logger/qelgestioneini_family.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/foreign_folders.h"

namespace fs = std::filesystem;
namespace profile = pelmora::profile;

namespace qeldownload {
namespace {

class FamilySettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        folder_ = fs::temp_directory_path() / ("family_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(folder_ / "program" / "COLORS");
        fs::create_directories(folder_ / "config");
        pelmora::SetProgramFolderOverride(folder_ / "program");
        pelmora::SetUserConfigFolderOverride(folder_ / "config");
        file_ = folder_ / "logger.cfg";
    }
    void TearDown() override
    {
        pelmora::SetProgramFolderOverride({});
        pelmora::SetUserConfigFolderOverride({});
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::vector<std::uint8_t> ReadBytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at)
    {
        return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
    }
    fs::path folder_;
    fs::path file_;
    CQELGestioneINIFamily ini_;
};

TEST_F(FamilySettings, DefaultConfigurationHasEverySectionAndKey)
{
    ASSERT_EQ(ini_.WriteDefaultLoggerConfig(file_, 0), 1);
    const std::vector<std::string> sections = profile::GetSections(file_);
    ASSERT_EQ(sections.size(), 46u);
    std::size_t keys = 0;
    for (const std::string& s : sections) keys += profile::GetKeys(file_, s).size();
    EXPECT_EQ(keys, 772u);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"General", "SogliaPC", "10000.00"},        {"General", "BaudRate", "115200"},
        {"General", "UMisura Pressione", "0"},       {"Channel 0", "Span", "20000.00"},
        {"Channel 1", "Param1", "1666.66"},          {"Channel 10", "Name", "Channel 8"},
        {"Channel 13", "Unit", "\xB0/sec"},          {"Channel 14", "Name", "Channel 9"},
        {"Channel 23", "Zero", "5.00"},              {"Channel 23", "Transmitted", "0"},
        {"Math Channel 3", "Unit", "\xB0"},          {"Math Channel 7", "Name", "Velocit\xE0 calcolata"},
        {"Math Channel 8", "Param5", "2.61"},        {"Math Channel 15", "Sensor", "-1"},
        {"Display 3", "Dispcan", "255"},             {"GearFlash", "Flash4", "14000"},
    };
    for (const Case& c : cases) EXPECT_EQ(profile::GetString(file_, c.section, c.key, "?"), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(profile::GetString(file_, "General", "Tipodatalogger", "none"), "none");
}

TEST_F(FamilySettings, DefaultConfigurationByLoggerType)
{
    EXPECT_EQ(ini_.WriteDefaultLoggerConfig(file_, 7), 1);
    EXPECT_EQ(profile::GetSections(file_), std::vector<std::string>{"General"});
    EXPECT_EQ(profile::GetKeys(file_, "General"), std::vector<std::string>{"Tipodatalogger"});
    EXPECT_EQ(profile::GetString(file_, "General", "Tipodatalogger", ""), "7");
    for (int type : {5, -1, 15}) {
        const fs::path other = folder_ / ("t" + std::to_string(type) + ".cfg");
        EXPECT_EQ(ini_.WriteDefaultLoggerConfig(other, type), 1);
        EXPECT_FALSE(fs::exists(other)) << type;
    }
}

TEST_F(FamilySettings, RecordsReadBackAsWritten)
{
    ASSERT_EQ(ini_.WriteDefaultLoggerConfig(file_, 0), 1);
    const fs::path copy = folder_ / "copy.cfg";
    for (int n = 0; n < 24; ++n) {
        SCOPED_TRACE(n);
        tagCONFIG_CHANNEL channel;
        channel.configurable = 1;
        ASSERT_EQ(ini_.ReadConfigChannel(file_, channel, n), 1);
        ASSERT_EQ(ini_.WriteConfigChannel(copy, channel, n), 1);
        tagCONFIG_CHANNEL back;
        back.configurable = 1;
        ini_.ReadConfigChannel(copy, back, n);
        EXPECT_EQ(back.name, channel.name);
        EXPECT_EQ(back.unit, channel.unit);
        EXPECT_EQ(back.enabled, channel.enabled);
        EXPECT_EQ(back.sensor, channel.sensor);
        EXPECT_EQ(back.sensorKind, channel.sensorKind);
        EXPECT_EQ(back.sensorCategory, channel.sensorCategory);
        EXPECT_EQ(back.span, channel.span);
        EXPECT_EQ(back.param, channel.param);
    }
    tagCONFIG_CHANNEL gyro;
    ini_.ReadConfigChannel(file_, gyro, 13);
    EXPECT_EQ(gyro.unit, "\xB0/sec");
    EXPECT_EQ(gyro.enabled, 0);
    EXPECT_FLOAT_EQ(gyro.zero, -90.0f);
    EXPECT_EQ(gyro.sensorKind, 6);

    tagCONFIG_GENERAL general;
    ini_.ReadConfigGeneral(file_, general, 1, 1, 1, 3);
    EXPECT_EQ(general.baudRate, 115200u);
    EXPECT_EQ(general.codiceZy3, 0);
    EXPECT_EQ(general.tBuioBeacon, 8);
    EXPECT_EQ(general.temperatureUnit, 0);
    general.sogliaPC = 12.5f;
    general.pressureUnit = 3;   // not a unit: written as 0
    general.modelloZy3 = 7;
    ASSERT_EQ(ini_.WriteConfigGeneral(copy, general), 1);
    EXPECT_EQ(profile::GetString(copy, "General", "SogliaPC", ""), "12.50");
    EXPECT_EQ(profile::GetString(copy, "General", "UMisura Pressione", ""), "0");
    tagCONFIG_GENERAL back;
    ini_.ReadConfigGeneral(copy, back, 1, 1, 1, 3);
    EXPECT_FLOAT_EQ(back.sogliaPC, 12.5f);
    EXPECT_EQ(back.modelloZy3, 7);
    EXPECT_EQ(back.pressureUnit, 0);
    EXPECT_EQ(back.baudRate, 115200u);

    // Zero reads back as zero (an empty text would leave the field as it was).
    tagCONFIG_DISPLAY display{255, 0, 12, 0, 4};
    ASSERT_EQ(ini_.WriteConfigDisplay(copy, display, 1), 1);
    EXPECT_EQ(profile::GetString(copy, "Display 1", "Ledmin", "?"), "0");
    tagCONFIG_DISPLAY displayBack{7, 7, 7, 7, 7};
    ini_.ReadConfigDisplay(copy, displayBack, 1);
    EXPECT_EQ(displayBack.dispcan, 255);
    EXPECT_EQ(displayBack.ledmin, 0);
    EXPECT_EQ(displayBack.ledmax, 12);
    EXPECT_EQ(displayBack.allmin, 0);
    tagCONFIG_GEARFLASH flash{{0, 11000, 0, 13000, 14000}};
    ini_.WriteConfigGearFlash(copy, flash);
    tagCONFIG_GEARFLASH flashBack{{9, 9, 9, 9, 9}};
    ini_.ReadConfigGearFlash(copy, flashBack);
    EXPECT_EQ(flashBack.flash, flash.flash);
}

// The family's other programs write a display or gear-shift value of 0 as
// an empty text: reading it leaves the record's field as it was, while a
// missing key reads its default.
TEST_F(FamilySettings, EmptyDisplayAndFlashTextsKeepTheField)
{
    for (const char* key : {"Dispcan", "Ledmin", "Allmax"}) profile::WriteString(file_, "Display 2", key, "");
    profile::WriteString(file_, "GearFlash", "Flash3", "");
    tagCONFIG_DISPLAY display{7, 7, 7, 7, 7};
    ini_.ReadConfigDisplay(file_, display, 2);
    EXPECT_EQ(display.dispcan, 7);
    EXPECT_EQ(display.ledmin, 7);
    EXPECT_EQ(display.ledmax, 0);  // missing: its default
    EXPECT_EQ(display.allmax, 7);
    tagCONFIG_GEARFLASH flash{{9, 9, 9, 9, 9}};
    ini_.ReadConfigGearFlash(file_, flash);
    EXPECT_EQ(flash.flash, (std::array<std::int32_t, 5>{0, 0, 0, 9, 0}));
}

TEST_F(FamilySettings, ReadsFallBackOnTheirDefaults)
{
    tagCONFIG_GENERAL general;
    general.modelloZy3 = 99;
    ini_.ReadConfigGeneral(folder_ / "empty.cfg", general, 1, 0, 5, 6);
    EXPECT_EQ(general.baudRate, 38400u);
    EXPECT_EQ(general.loggerMemory, 960);
    EXPECT_EQ(general.codiceZy3, 10);
    EXPECT_EQ(general.modelloZy3, 3);
    EXPECT_EQ(general.temperatureUnit, 1);
    EXPECT_EQ(general.pressureUnit, 0);   // a default other than 1 is 0
    EXPECT_EQ(general.tBuioBeacon, 6);

    tagCONFIG_CHANNEL channel;
    channel.configurable = 5;
    channel.sensor = 9;
    ini_.ReadConfigChannel(folder_ / "empty.cfg", channel, 5);
    EXPECT_EQ(channel.name, "Channel 5");
    EXPECT_EQ(channel.unit, "#");
    EXPECT_EQ(channel.enabled, 1);
    EXPECT_FLOAT_EQ(channel.span, 100.0f);
    EXPECT_EQ(channel.frequency, 1);
    EXPECT_EQ(channel.sensor, 0);
    EXPECT_EQ(channel.configurable, 5);

    profile::WriteString(file_, "Channel 2", "Enabled", "true");
    profile::WriteString(file_, "General", "UMisura Distanza", "2");
    profile::WriteString(file_, "General", "TBuioBeacon", "");
    ini_.ReadConfigChannel(file_, channel, 2);
    EXPECT_EQ(channel.enabled, 0);
    std::int32_t t = -1, d = -1, p = -1;
    EXPECT_EQ(ini_.ReadConfigUnits(file_, t, d, p, 0, 1, 0), 0);
    EXPECT_EQ(d, 1);
    std::int32_t beacon = -1;
    EXPECT_EQ(ini_.ReadConfigTBuioBeacon(file_, beacon, 4), 0);
    EXPECT_EQ(beacon, 4);
}

TEST_F(FamilySettings, ColourBlockDefaultsAndIndexes)
{
    EXPECT_EQ(ini_.GetColor2D(2, 3), 0x68A5A8u);
    EXPECT_EQ(ini_.GetColor2D(1, 50), 0x00FF00u);
    EXPECT_EQ(ini_.GetColor3D(1, 8, 0), 0xFF9414u);   // shade 1 of 0xFF8000
    EXPECT_EQ(ini_.GetColor3D(3, 9, 7), 0x3C3CBCu);   // shade 3 of 0x000080
    EXPECT_EQ(ini_.GetColor3D(1, 2, 1), 0xFF1414u);
    EXPECT_EQ(ini_.SetColor3D(1, 2, 1, 0x123456), 1);
    EXPECT_EQ(ini_.GetColor3D(5, 130, 9), 0x123456u);
    EXPECT_EQ(ini_.GetClosingValue(2), 0x323232u);
}

// An index below zero counts from the end of its table: nothing beside the
// block is read or written.
TEST_F(FamilySettings, ColourIndexBelowZeroCountsFromTheEndOfItsTable)
{
    const auto before = ini_.ColorBlockBytes();
    EXPECT_EQ(ini_.SetColor2D(-1, -1, 0x111111), 1);      // [3][127]
    EXPECT_EQ(ini_.SetColor3D(-1, -2, -3, 0x222222), 1);  // [3][126][5]
    EXPECT_EQ(ini_.SetClosingValue(-4, 0x333333), 1);      // closing value 0
    EXPECT_EQ(ini_.GetColor2D(3, 127), 0x111111u);
    EXPECT_EQ(ini_.GetColor2D(-5, -129), 0x111111u);
    EXPECT_EQ(ini_.GetColor3D(3, 126, 5), 0x222222u);
    EXPECT_EQ(ini_.GetClosingValue(0), 0x333333u);
    EXPECT_EQ(ini_.GetClosingValue(-2), 0x323232u);  // closing value 2
    EXPECT_EQ(ini_.GetSingleColor(-3), 0x00FF00u);    // single colour 1
    // Exactly the three entries changed, where the file layout keeps them.
    const auto after = ini_.ColorBlockBytes();
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < after.size(); i += 4)
        if (std::memcmp(&after[i], &before[i], 4) != 0) changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<std::size_t>{148 + 4 * (1024 * 3 + 8 * 126 + 5), 16532 + 4 * (128 * 3 + 127), 18580}));
}

// A colour file that cannot be read or written is reported with its cause,
// the function and the file, in a warning box.
TEST_F(FamilySettings, ColourFileFailureNamesTheCauseFunctionAndFile)
{
    const std::string path = CQELGestioneINIFamily::DefaultColorsPath().string();
    pelmora::MessageCapture messages;
    EXPECT_FALSE(ini_.LoadDefaultColorsNew());
    fs::create_directories(path);  // a folder where the file belongs
    EXPECT_FALSE(ini_.WriteDefaultColorsNew());
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[0].text, "Error occurred while loading default colors file.\n\nThe file could not "
                                           "be located.\nQEL Function: LoadDefaultColorsNew\nQEL File: " + path);
    EXPECT_EQ(messages.Messages()[1].text, "Error occurred while saving default colors file.\n\nThe file could not be "
                                           "accessed.\nQEL Function: WriteDefaultColorsNew\nQEL File: " + path);
    for (const pelmora::Message& m : messages.Messages()) EXPECT_EQ(m.icon, pelmora::MessageIcon::Warning);
}

TEST_F(FamilySettings, ColourFileSavesAndLoadsTheBlock)
{
    ini_.SetColor2D(3, 127, 0xABCDEF);
    ASSERT_TRUE(ini_.WriteDefaultColorsNew());
    const std::vector<std::uint8_t> bytes = ReadBytes(CQELGestioneINIFamily::DefaultColorsPath());
    ASSERT_EQ(bytes.size(), 18596u);
    EXPECT_EQ(Get32(bytes, 0), 1u);
    EXPECT_EQ(Get32(bytes, 4), 0x0000FFu);
    EXPECT_EQ(Get32(bytes, 20 + 4 * (8 * 3 + 5)), 0xC8C8C8u);
    EXPECT_EQ(Get32(bytes, 16532 + 4 * (128 * 3 + 127)), 0xABCDEFu);
    EXPECT_EQ(Get32(bytes, 18580), 0xFFFFFFu);
    EXPECT_EQ(Get32(bytes, 18588), 0x323232u);
    CQELGestioneINIFamily other;
    ASSERT_TRUE(other.LoadDefaultColorsNew());
    EXPECT_EQ(other.ColorBlockBytes(), ini_.ColorBlockBytes());
}

TEST_F(FamilySettings, OldColourFileMovesIntoTheNewOne)
{
    // The old layout: singles (16), table A (128), table B (16384), closing values (16).
    std::vector<std::uint8_t> old(16544);
    for (std::size_t i = 0; i < old.size(); i += 4) {
        const auto v = static_cast<std::uint32_t>(0x010000 + i);
        for (int k = 0; k < 4; ++k) old[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    const fs::path oldPath = CQELGestioneINIFamily::OldColorsPath();
    std::ofstream(oldPath, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), old.size());

    // The new file cannot be written: the old one stays.
    fs::remove_all(folder_ / "program" / "COLORS");
    pelmora::MessageCapture messages;
    ini_.MigrateColorFiles();
    EXPECT_TRUE(fs::exists(oldPath));
    ASSERT_EQ(messages.Messages().size(), 1u);

    fs::create_directories(folder_ / "program" / "COLORS");
    CQELGestioneINIFamily fresh;
    fresh.MigrateColorFiles();
    EXPECT_FALSE(fs::exists(oldPath));
    const std::vector<std::uint8_t> bytes = ReadBytes(CQELGestioneINIFamily::DefaultColorsPath());
    ASSERT_EQ(bytes.size(), 18596u);
    EXPECT_EQ(Get32(bytes, 0), 1u);                        // the marker stays
    EXPECT_EQ(Get32(bytes, 4), 0x010000u);                 // first single colour
    EXPECT_EQ(Get32(bytes, 148), 0x010000u + 144);        // first entry of table B
    EXPECT_EQ(Get32(bytes, 16532 + 4 * 3), 0x407D80u);    // table C as the block held it
    EXPECT_EQ(Get32(bytes, 18580), 0x010000u + 16528);    // closing values
}

// ---------------------------------------------------------------- family settings files

TEST_F(FamilySettings, CreateIniFilesMakesOnlyWhatIsMissing)
{
    EXPECT_EQ(ini_.CreateIniFiles(), 1);
    for (const char* name : {"QEL_MVANALYSIS.INI", "QEL_LANGUAGE.INI", "QEL_NTIMES.INI", "QEL_UNITS.INI", "QEL_MOLVANE.INI"})
        EXPECT_TRUE(fs::exists(folder_ / "config" / name)) << name;
    EXPECT_EQ(fs::file_size(CQELGestioneINIFamily::DefaultColorsPath()), 18596u);
    const fs::path analysis = folder_ / "config" / "QEL_MVANALYSIS.INI";
    EXPECT_EQ(profile::GetString(analysis, "Frames", "Frame 2", ""), "1 60 60 300 300");
    EXPECT_EQ(profile::GetString(analysis, "CToolbar", "Col 3 Avail", ""), "1500");
    EXPECT_EQ(profile::GetString(analysis, "TestDbColOrder", "Col 13", ""), "13");
    EXPECT_EQ(profile::GetString(folder_ / "config" / "QEL_MOLVANE.INI", "General", "TBuioBeacon", ""), "18");
    const auto before = fs::last_write_time(analysis);
    EXPECT_EQ(ini_.CreateIniFiles(), 0);
    EXPECT_EQ(fs::last_write_time(analysis), before);
}

// Each accessor reaches its own part of the frame record; the file keeps
// shown flag, x, y, width and height in that order.
TEST_F(FamilySettings, FrameAccessorsReachShownFlagRectangleRecordAndField1)
{
    const fs::path analysis = CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kAnalysisFile);
    EXPECT_EQ(ini_.GetMasterFrameShown(), 0);
    EXPECT_EQ(ini_.SetMasterFrameShown(1), 1);
    EXPECT_EQ(ini_.SetMasterFrameRect(5, 6, 700, 500), 1);
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    ini_.GetMasterFrameRect(x, y, width, height);
    EXPECT_EQ(std::tie(x, y, width, height), std::make_tuple(5, 6, 700, 500));
    ASSERT_EQ(ini_.WriteMasterFrame(), 1);
    EXPECT_EQ(profile::GetString(analysis, "Frames", "Master Frame", ""), "1 5 6 700 500");
    tagFRAME_RECORD master = ini_.GetMasterFrame();
    EXPECT_EQ(master.shown, 1);
    EXPECT_EQ(master.height, 500);
    master.field1 = 9;
    master.x = 11;
    EXPECT_EQ(ini_.SetMasterFrame(master), 1);
    EXPECT_EQ(ini_.GetMasterFrame().field1, 9);
    EXPECT_EQ(ini_.GetMasterFrame().x, 11);

    ini_.ReadFrames(-1);
    EXPECT_EQ(ini_.SetFrameShown(3, 1), 1);
    EXPECT_EQ(ini_.SetFrameRect(3, 10, 20, 640, 480), 1);
    EXPECT_EQ(ini_.SetFrameField1(3, 42), 1);
    EXPECT_EQ(ini_.GetFrameShown(3), 1);
    ini_.GetFrameRect(3, x, y, width, height);
    EXPECT_EQ(std::tie(x, y, width, height), std::make_tuple(10, 20, 640, 480));
    EXPECT_EQ(ini_.GetFrameField1(3), 42);
    EXPECT_EQ(ini_.GetFrameField1(2), 0);
    ASSERT_EQ(ini_.WriteFrames(3), 1);
    EXPECT_EQ(profile::GetString(analysis, "Frames", "Frame 3", ""), "1 10 20 640 480");
    EXPECT_EQ(ini_.SetFrame(4, ini_.GetFrame(3)), 1);
    EXPECT_EQ(ini_.GetFrame(4).field1, 42);
    EXPECT_EQ(ini_.GetFrame(4).width, 640);
}

// An index outside 0..25 names no frame: nothing is read from or written
// beside the 26 frames.
TEST_F(FamilySettings, FrameIndexOutsideTheFramesChangesNothing)
{
    ini_.ReadFrames(-1);
    const tagFRAME_RECORD first = ini_.GetFrame(0);
    const tagFRAME_RECORD last = ini_.GetFrame(25);
    tagFRAME_RECORD other{};
    other.shown = 1;
    other.width = 999;
    for (int i : {-1, 26, 1000}) {
        EXPECT_EQ(ini_.SetFrameShown(i, 1), 0) << i;
        EXPECT_EQ(ini_.SetFrameRect(i, 1, 2, 3, 4), 0) << i;
        EXPECT_EQ(ini_.SetFrameField1(i, 7), 0) << i;
        EXPECT_EQ(ini_.SetFrame(i, other), 0) << i;
        EXPECT_EQ(ini_.GetFrameShown(i), 0) << i;
        EXPECT_EQ(ini_.GetFrameField1(i), 0) << i;
        EXPECT_EQ(ini_.GetFrame(i).width, 0) << i;
        std::int32_t x = -1, y = -1, width = -1, height = -1;
        ini_.GetFrameRect(i, x, y, width, height);
        EXPECT_EQ(std::tie(x, y, width, height), std::make_tuple(0, 0, 0, 0)) << i;
    }
    EXPECT_EQ(ini_.GetFrame(0).x, first.x);
    EXPECT_EQ(ini_.GetFrame(0).width, first.width);
    EXPECT_EQ(ini_.GetFrame(25).y, last.y);
    EXPECT_EQ(ini_.GetFrame(25).shown, last.shown);
}

TEST_F(FamilySettings, AnalysisSettingsAreClampedAsRead)
{
    // With no file the frames cascade from 40 by 10.
    ini_.ReadFrames(-1);
    for (int i : {0, 5, 25}) {
        EXPECT_EQ(ini_.GetFrame(i).shown, 0) << i;
        EXPECT_EQ(ini_.GetFrame(i).x, 40 + 10 * i) << i;
        EXPECT_EQ(ini_.GetFrame(i).y, 40 + 10 * i) << i;
        EXPECT_EQ(ini_.GetFrame(i).width, 300) << i;
    }
    const fs::path analysis = CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kAnalysisFile);
    profile::WriteString(analysis, "General", "Line Width", "25");
    profile::WriteString(analysis, "General", "Cursor Type", "-2");
    ini_.ReadLineWidthCursor();
    EXPECT_EQ(ini_.GetLineWidth(), 10);
    EXPECT_EQ(ini_.GetCursorType(), 0);

    struct SeparatorCase {
        const char* stored;
        std::int32_t position;
        int result;
    };
    for (const SeparatorCase c : {SeparatorCase{"150", 99, 0}, SeparatorCase{"0", 1, 0}, SeparatorCase{"x", 40, 0},
                                  SeparatorCase{"55", 55, 1}}) {
        profile::WriteString(analysis, "MainSep", "SeparatorPos", c.stored);
        std::int32_t position = -5;
        EXPECT_EQ(ini_.GetSeparatorPos(position), c.result) << c.stored;
        EXPECT_EQ(position, c.position) << c.stored;
    }

    profile::WriteString(analysis, "DispToolbar", "DockWid", "50");
    std::int32_t value = 0;
    EXPECT_EQ(ini_.GetToolbarValue(value, "DockWid", false), 0);
    EXPECT_EQ(value, 200);
    ini_.SetNTimesAnalysis(3);
    EXPECT_EQ(ini_.GetToolbarValue(value, "DockWid", false), 0);
    EXPECT_EQ(value, 100);
    profile::WriteString(analysis, "DispToolbar", "IsRight", "2");
    EXPECT_EQ(ini_.GetToolbarValue(value, "IsRight", true), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ini_.GetToolbarValue(value, "IsRight", false), 1);
    EXPECT_EQ(value, 2);

    profile::WriteString(analysis, "MainLapsWidth", "Col 4", "2000");
    profile::WriteString(analysis, "MainLapsWidth", "Col 5", "700");
    std::int32_t widths[11] = {};
    EXPECT_EQ(ini_.ReadColumns(widths, 11, "MainLapsWidth"), 1);
    EXPECT_EQ(widths[4], 150);
    EXPECT_EQ(widths[5], 700);
    EXPECT_EQ(widths[0], 150);
}

// The readers take a number as the formatted scan does: one sign, then
// digits. A text that is no number leaves the value as it was, and the frame's
// five numbers stop at the first field that is none.
TEST_F(FamilySettings, ReadersTakeNumbersAsTheFormattedScanDoes)
{
    const fs::path analysis = CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kAnalysisFile);
    const struct {
        const char* stored;
        std::int32_t lineWidth;
    } cases[] = {{"--5", 3}, {"+-7", 3}, {"- 4", 3}, {"-4", 1}, {"+6 px", 6}, {" 8", 8}};
    for (const auto& c : cases) {
        ini_.SetLineWidth(3);
        profile::WriteString(analysis, "General", "Line Width", c.stored);
        ini_.ReadLineWidthCursor();
        EXPECT_EQ(ini_.GetLineWidth(), c.lineWidth) << c.stored;
    }
    profile::WriteString(file_, "Channel 0", "Zero", "+-2.5");
    profile::WriteString(file_, "Channel 0", "Span", "-12.5");
    tagCONFIG_CHANNEL channel;
    channel.zero = 7.0f;
    ini_.ReadConfigChannel(file_, channel, 0);
    EXPECT_EQ(channel.zero, 7.0f);
    EXPECT_EQ(channel.span, -12.5f);

    profile::WriteString(analysis, "Frames", "Master Frame", "1 20x 30 400 500");
    ini_.ReadMasterFrame();
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    ini_.GetMasterFrameRect(x, y, width, height);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 20);  // as constructed: the scan stopped at "x"
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
}

// Folders and picture paths are kept in the files as the family's other
// programs write them, in Windows-1252, and reach the caller as the file
// system names them: the default track folder is found on disk whatever
// letters its name has, as the analysis program finds its own.
TEST_F(FamilySettings, FoldersAreWindows1252InTheFilesAndFoundOnDisk)
{
    const fs::path track = folder_ / "Pist\xC3\xAB";  // "Pistë" as the file system names it
    fs::create_directories(track);
    const std::string stored = (folder_ / "Pist\xEB").string();  // and as the file holds it
    const fs::path analysis = CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kAnalysisFile);
    profile::WriteString(analysis, "General", "Default Track Folder", stored);
    std::string folder;
    EXPECT_EQ(ini_.GetDefaultTrackFolder(folder), 1);
    EXPECT_EQ(folder, track.string());

    const std::string other = (folder_ / "M\xC3\xBCller").string();
    EXPECT_EQ(ini_.SetDefaultTrackFolder(other), 1);
    EXPECT_EQ(profile::GetString(analysis, "General", "Default Track Folder", ""), (folder_ / "M\xFCller").string());
    EXPECT_EQ(ini_.SetBackground(track.string() + "/", other + ".jpg"), 1);
    const fs::path family = CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kFamilyFile);
    EXPECT_EQ(profile::GetString(family, "Sfondo", "dir", ""), stored + "/");
    std::string picture;
    EXPECT_EQ(ini_.GetBackground(folder, picture, "/d\xC3\xA9" "faut/", "/d\xC3\xA9" "faut/p.jpg"), 1);
    EXPECT_EQ(folder, track.string() + "/");
    EXPECT_EQ(picture, other + ".jpg");
    // Defaults are the caller's own text: they come back as given.
    fs::remove(family);
    EXPECT_EQ(ini_.GetBackground(folder, picture, "/d\xC3\xA9" "faut/", "/d\xC3\xA9" "faut/p.jpg"), 1);
    EXPECT_EQ(folder, "/d\xC3\xA9" "faut/");
    EXPECT_EQ(picture, "/d\xC3\xA9" "faut/p.jpg");

    // The settings made for a new user name the settings folder the same way.
    const fs::path settings = folder_ / "r\xC3\xA9glages";
    pelmora::SetUserConfigFolderOverride(settings);
    ASSERT_EQ(ini_.CreateIniFiles(), 1);
    const fs::path created = CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kFamilyFile);
    EXPECT_EQ(profile::GetString(created, "Sfondo", "dir", ""), (folder_ / "r\xE9glages/").string());
    EXPECT_EQ(ini_.GetBackground(folder, picture, "", ""), 1);
    EXPECT_EQ(folder, settings.string() + "/");
    EXPECT_EQ(picture, settings.string() + "/jxzoom2.jpg");
}

// A folder of any letters ("Сезон", "İzmir", "Wyścigi", a byte that is no
// UTF-8) is kept whole in the family's files and found on disk again: the
// default track folder, the background's folder and picture, and a settings
// folder in "Загрузки" that the files made for a new user name.
TEST_F(FamilySettings, AFolderOfAnyLettersIsKeptWholeAndFoundOnDisk)
{
    for (const auto& foreign : pelmora::testing::ForeignFolders()) {
        SCOPED_TRACE(foreign.what);
        const fs::path track = folder_ / foreign.name / foreign.name;
        fs::create_directories(track);
        ASSERT_EQ(ini_.SetDefaultTrackFolder(track.string()), 1);
        std::string folder, picture;
        EXPECT_EQ(CQELGestioneINIFamily().GetDefaultTrackFolder(folder), 1);
        EXPECT_EQ(folder, track.string());
        ASSERT_EQ(ini_.SetBackground(track.string() + "/", track.string() + "/fond.jpg"), 1);
        EXPECT_EQ(CQELGestioneINIFamily().GetBackground(folder, picture, "/d/", "/d/p.jpg"), 1);
        EXPECT_EQ(folder, track.string() + "/");
        EXPECT_EQ(picture, track.string() + "/fond.jpg");
    }
    const fs::path settings = folder_ / "\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438" / "config";
    pelmora::SetUserConfigFolderOverride(settings);
    ASSERT_EQ(ini_.CreateIniFiles(), 1);
    std::string folder, picture;
    EXPECT_EQ(ini_.GetBackground(folder, picture, "", ""), 1);
    EXPECT_EQ(folder, settings.string() + "/");
    EXPECT_EQ(picture, settings.string() + "/jxzoom2.jpg");
}

// Every remembered path and name reads back whole, far past the buffers the
// family's files were once read into (12, 39, 254 and 1023 characters):
// cut, a folder or a file would be another one or none, and a name another.
TEST_F(FamilySettings, EveryRememberedPathAndNameReadsBackWhole)
{
    // A folder that is there, of more than 1023 bytes, a letter beyond ASCII in it.
    const fs::path track = pelmora::testing::MakeLongFolder(folder_, "Pist\xC3\xAB");
    ASSERT_GT(track.string().size(), 1100u);
    const std::string name = "Monza " + std::string(1300, 'n') + " \xC3\xA9";
    using Setter = int (CQELGestioneINIFamily::*)(const std::string&);
    using Getter = int (CQELGestioneINIFamily::*)(std::string&, const std::string&);
    const struct {
        const char* what;
        Setter set;
        Getter get;
        std::string value;
    } names[] = {
        {"car", &CQELGestioneINIFamily::SetCar, &CQELGestioneINIFamily::GetCar, name},
        {"track", &CQELGestioneINIFamily::SetTrack, &CQELGestioneINIFamily::GetTrack, name},
        {"driver", &CQELGestioneINIFamily::SetDriver, &CQELGestioneINIFamily::GetDriver, name},
        {"configuration", &CQELGestioneINIFamily::SetConfigDrack, &CQELGestioneINIFamily::GetConfigDrack,
         track.string() + "/VELM.CFG"},
        {"configuration Zy3", &CQELGestioneINIFamily::SetConfigDrackZy3, &CQELGestioneINIFamily::GetConfigDrackZy3,
         track.string() + "/Zy3.CFG"},
        {"circuit", &CQELGestioneINIFamily::SetDefCircuito, &CQELGestioneINIFamily::GetDefCircuito, name},
    };
    for (const auto& c : names) {
        ASSERT_EQ((ini_.*c.set)(c.value), 1) << c.what;
        std::string text;
        EXPECT_EQ((CQELGestioneINIFamily().*c.get)(text, "default"), 1) << c.what;
        EXPECT_EQ(text, c.value) << c.what;
    }
    ASSERT_EQ(ini_.SetDefaultTrackFolder(track.string()), 1);
    std::string folder;
    EXPECT_EQ(CQELGestioneINIFamily().GetDefaultTrackFolder(folder), 1);
    EXPECT_EQ(folder, track.string());
    ASSERT_EQ(ini_.SetBackground(track.string() + "/", track.string() + "/fond.jpg"), 1);
    std::string picture;
    EXPECT_EQ(CQELGestioneINIFamily().GetBackground(folder, picture, "/d/", "/d/p.jpg"), 1);
    EXPECT_EQ(folder, track.string() + "/");
    EXPECT_EQ(picture, track.string() + "/fond.jpg");
}

// The unsigned values read as unsigned numbers: all 32 bits of the
// configuration database's version, and the logger's model and code kept in
// their 16 bits of what was read.
TEST_F(FamilySettings, UnsignedValuesReadWithAllTheirBits)
{
    const fs::path family = CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kFamilyFile);
    const struct {
        const char* stored;
        std::uint32_t version;
        std::uint16_t low16;
    } cases[] = {{"12", 12u, 12u},
                 {"3000000000", 3000000000u, 0x5E00u},
                 {"4294967295", 4294967295u, 0xFFFFu},
                 {"-5", 4294967291u, 0xFFFBu}};
    for (const auto& c : cases) {
        profile::WriteString(family, "DB_CONF", "Version", c.stored);
        std::uint32_t version = 7;
        EXPECT_EQ(ini_.GetDbConfVersion(version, 0), 1) << c.stored;
        EXPECT_EQ(version, c.version) << c.stored;
        EXPECT_EQ(ini_.IsDbConfVersionDifferent(c.version), 0) << c.stored;
        profile::WriteString(file_, "General", "ModelloZy3", c.stored);
        profile::WriteString(file_, "General", "CodiceZy3", c.stored);
        tagCONFIG_GENERAL general;
        ini_.ReadConfigGeneral(file_, general, 0, 0, 0, 0);
        EXPECT_EQ(general.modelloZy3, c.low16) << c.stored;
        EXPECT_EQ(general.codiceZy3, c.low16) << c.stored;
    }
    // A text without a number keeps what the caller had.
    profile::WriteString(family, "DB_CONF", "Version", "none");
    std::uint32_t version = 7;
    EXPECT_EQ(ini_.GetDbConfVersion(version, 0), 1);
    EXPECT_EQ(version, 7u);
}

TEST_F(FamilySettings, SmallerFilesAndGeneralSettings)
{
    ini_.SetNTimesAnalysis(40000);
    EXPECT_EQ(profile::GetString(CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kNTimesFile), "General",
                                 "N_TimesAnalysis", ""),
              "32000");
    std::int32_t count = 0;
    EXPECT_EQ(ini_.GetNTimesAnalysis(count), 1);
    EXPECT_EQ(count, 32000);

    const fs::path versions = folder_ / "versions";
    fs::create_directories(versions);
    std::int32_t version = 0;
    for (const auto& [stored, expected, result] :
         {std::tuple{"4", 5, 0}, std::tuple{"7", 7, 1}, std::tuple{"x", 5, 0}}) {
        profile::WriteString(versions / "VERSION.AIV", "Version", "MV2 Conf", stored);
        EXPECT_EQ(ini_.GetFamilyVersion(versions, 1, version), result) << stored;
        EXPECT_EQ(version, expected) << stored;
    }
    EXPECT_EQ(ini_.GetFamilyVersion(versions, 2, version), 0);

    const fs::path family = CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kFamilyFile);
    profile::WriteString(family, "Sfondo", "dir", "/pics/");
    profile::WriteString(family, "Sfondo", "fileSfondo", "");
    std::string folder, picture;
    EXPECT_EQ(ini_.GetBackground(folder, picture, "/default/", "/default/p.jpg"), 0);
    EXPECT_EQ(folder, "/pics/");
    EXPECT_EQ(picture, "/pics/jxzoom2.jpg");

    // The version lands in its own file, which the comparison does not read.
    EXPECT_EQ(ini_.SetDbConfVersion(12), 1);
    EXPECT_EQ(ini_.IsDbConfVersionDifferent(12), 1);
    EXPECT_EQ(ini_.IsDbConfVersionDifferent(0), 0);

    // A missing key reads as the default text; only an empty stored value gives 0.
    std::string car;
    EXPECT_EQ(ini_.GetCar(car, "none"), 1);
    EXPECT_EQ(car, "none");
    ini_.SetCar("");
    EXPECT_EQ(ini_.GetCar(car, "none"), 0);
    EXPECT_EQ(car, "none");
    ini_.SetCar(std::string(50, 'c'));
    EXPECT_EQ(ini_.GetCar(car, "none"), 1);
    EXPECT_EQ(car, std::string(50, 'c'));
    std::string circuit;
    ini_.SetDefCircuito("Formule Libre 2000");
    ini_.GetDefCircuito(circuit, "");
    EXPECT_EQ(circuit, "Formule Libre 2000");
    std::int32_t sw = 7;
    EXPECT_EQ(ini_.GetSW(sw, 4), 1);   // missing key: the default as text, read back
    EXPECT_EQ(sw, 4);
    profile::WriteString(family, "General", "SW", "");
    EXPECT_EQ(ini_.GetSW(sw, 9), 0);
    EXPECT_EQ(sw, 9);

    EXPECT_EQ(ini_.SetUMisura(1, 0, 1), 1);
    std::int32_t t = -1, d = -1, p = -1;
    EXPECT_EQ(ini_.GetUMisura(t, d, p, 0, 0, 0), 1);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(p, 1);

    std::int32_t language = 0;
    EXPECT_EQ(ini_.GetLanguage(language), 1);   // the default "-1" is a number
    EXPECT_EQ(language, -1);
    profile::WriteString(CQELGestioneINIFamily::SettingsPath(CQELGestioneINIFamily::kLanguageFile), "General",
                         "Language", "abc");
    EXPECT_EQ(ini_.GetLanguage(language), 0);
    EXPECT_EQ(language, -1);
}

}  // namespace
}  // namespace qeldownload
