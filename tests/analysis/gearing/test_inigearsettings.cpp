/*
 * Checks CINIGearSettings from two sides: the public lists and tables it holds in memory, and the
 * text it leaves in an INI file. A test puts starting text in a temporary folder, constructs a
 * store on that path, which loads it at once, and then reads single entries back through the
 * profile functions rather than through the store. Where a saved value matters later, a second
 * store on the same path shows what the next load makes of it.
 */
#include "analysis/gearing/inigearsettings.h"

#include <clocale>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"

namespace {

using pelmora::testing::TempFolder;
namespace profile = pelmora::profile;

// The framework builds a new fixture object for each test, so each one starts with its own folder
// and no INI file.
class GearSettingsStore : public ::testing::Test {
protected:
    std::filesystem::path Ini() const { return folder.Path() / "INIGearSettings.ini"; }
    void WriteIni(const std::string& text) const
    {
        // Binary mode keeps the \r\n in the test strings as written; text mode on Windows would
        // turn it into \r\r\n.
        std::ofstream out(Ini(), std::ios::binary);
        out << text;
    }
    std::string Value(const char* section, const char* key) const
    {
        // The marker default tells an absent entry from one that is present but empty or zero.
        return profile::GetString(Ini(), section, key, "<missing>");
    }
    TempFolder folder;
};

TEST_F(GearSettingsStore, FirstStartWritesDefaultsAndBuildsEightyRatios)
{
    // The default constructor takes its path from the program folder, so the override has to be
    // set before it runs. It is cleared straight afterwards because it would outlive this test.
    pelmora::SetProgramFolderOverride(folder.Path());
    CINIGearSettings store;
    pelmora::SetProgramFolderOverride({});

    EXPECT_EQ(store.FilePath(), Ini());
    EXPECT_EQ(store.tires, (std::vector<float>{55.0f, 56.0f, 56.5f, 58.0f, 60.0f}));
    EXPECT_EQ(store.driveTeeth, (std::vector<std::uint16_t>{11, 13, 16, 18}));
    EXPECT_EQ(store.drivenTeeth, (std::vector<std::uint16_t>{70, 80, 85, 90}));
    // Every tire is combined with every drive and driven gear: 5 * 4 * 4 = 80.
    ASSERT_EQ(store.ratioTable.size(), 80u);
    EXPECT_EQ(store.ratioTable[0].wheel, 55.0f);
    EXPECT_EQ(store.ratioTable[0].drive, 11);
    EXPECT_EQ(store.ratioTable[0].driven, 90);
    // The smallest tire and drive gear with the largest driven gear give the lowest value, 55 * 11
    // / 90 = 6.7222, so this record comes first in ascending order.
    EXPECT_NEAR(store.ratioTable[0].value, 6.7222f, 1e-4f);
    for (std::size_t i = 1; i < store.ratioTable.size(); ++i)
        EXPECT_LE(store.ratioTable[i - 1].value, store.ratioTable[i].value);
    EXPECT_EQ(store.gearCount, 4);

    EXPECT_EQ(Value("Tires", "Nsizes"), "5");
    EXPECT_EQ(Value("Tires", "Tire_0002"), "56.5");
    EXPECT_EQ(Value("Tires", "Tire_0004"), "60");
    EXPECT_EQ(Value("Drive", "Gear_0000"), "11");
    EXPECT_EQ(Value("Driven", "Gear_0003"), "90");
    EXPECT_EQ(Value("Drive_Gear_00", "Nruote"), "4");
    // Gear sections are numbered from 00, so 09 is the tenth gear; its defaults are written
    // although the gear count is 4.
    EXPECT_EQ(Value("Driven_Gear_09", "Gear_0001"), "80");
    EXPECT_EQ(Value("Driven_GearRatio_09", "Gear_0000"), "2.560000");
    EXPECT_EQ(Value("FinalDrive_Gear", "Nruote"), "4");
    EXPECT_EQ(Value("FinalDriven_Gear", "Gear_0000"), "70");
    EXPECT_EQ(Value("FinalDriven_GearRatio", "Gear_0002"), "2.200000");
    EXPECT_EQ(Value("GearBox", "Nmarce"), "4");
    // Construction alone writes no dialog position.
    EXPECT_EQ(Value("Dialog", "left"), "<missing>");
}

TEST_F(GearSettingsStore, EntriesAreClampedOrFallBackWhenRead)
{
    WriteIni("[Drive]\r\nNruote=6\r\nGear_0000=abc\r\nGear_0001=5\r\nGear_0002=75\r\nGear_0003=-3\r\n"
             "Gear_0004= 012\r\nGear_0005=13.9\r\n"
             "[Tires]\r\nNsizes=3\r\nTire_0000=150\r\nTire_0001=56.456\r\n");
    CINIGearSettings store(Ini());
    // Loading keeps file order and duplicates. In turn: abc takes the fallback 18, 5 rises to 8,
    // 75 drops to 50, -3 also lands on the upper limit, " 012" is read as decimal 12, and 13.9
    // stops at the point.
    EXPECT_EQ(store.driveTeeth, (std::vector<std::uint16_t>{18, 8, 50, 50, 12, 13}));
    ASSERT_EQ(store.tires.size(), 3u);
    EXPECT_EQ(store.tires[0], 130.0f);
    // Sizes are rounded to two decimals on load, 56.456 to 56.46.
    EXPECT_FLOAT_EQ(store.tires[1], 56.46f);
    EXPECT_EQ(store.tires[2], 60.0f);  // missing entry: the fallback
    // The file keeps the bad text until the list is saved.
    EXPECT_EQ(Value("Drive", "Gear_0000"), "abc");
}

TEST_F(GearSettingsStore, ParsersFollowTheirRanges)
{
    struct Case {
        const char* text;
        int ok;
        std::uint16_t value;
    };
    // The result is 1 only for a number inside the range, but the value is set either way: the
    // nearer limit for numbers outside it, except that negatives go to the upper one, and the
    // fallback where there are no digits. Text after the digits is ignored.
    const Case cases[] = {{"12", 1, 12}, {"8", 1, 8}, {"50", 1, 50}, {"7", 0, 8},        {"51", 0, 50},
                          {"-3", 0, 50}, {"abc", 0, 18}, {"", 0, 18}, {"99999999999", 0, 50}, {"  +20x", 1, 20}};
    for (const Case& c : cases) {
        std::uint16_t v = 0;
        EXPECT_EQ(CINIGearSettings::ParseWordInRange(c.text, v, 8, 50, 18), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    struct FloatCase {
        const char* text;
        int ok;
        float value;
    };
    // Unlike the word parser, a negative number goes to the lower limit here. Non-finite and
    // overflowing input takes the fallback instead of a limit, and "60,5" succeeds as 60 because
    // reading stops at the comma.
    const FloatCase floats[] = {{"57.25", 1, 57.25f}, {"39.99", 0, 40.0f}, {"131", 0, 130.0f},
                                {"-5", 0, 40.0f},     {"x", 0, 60.0f},     {"nan", 0, 60.0f},
                                {"inf", 0, 60.0f},    {"1e400", 0, 60.0f}, {"60,5", 1, 60.0f}};
    for (const FloatCase& c : floats) {
        float v = 0;
        EXPECT_EQ(CINIGearSettings::ParseFloatInRange(c.text, v, 40.0f, 130.0f, 60.0f), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST_F(GearSettingsStore, ZeroCountOrEmptiedListBringsDefaultsBack)
{
    // A count of zero is treated like a missing list, so the stored 70 is not used and the five
    // defaults load.
    WriteIni("[Tires]\r\nNsizes=0\r\nTire_0000=70\r\n");
    {
        CINIGearSettings store(Ini());
        EXPECT_EQ(store.tires.size(), 5u);
        store.tires.clear();
        EXPECT_EQ(store.SaveTires(), 1);
    }
    EXPECT_EQ(Value("Tires", "Nsizes"), "0");
    CINIGearSettings again(Ini());
    EXPECT_EQ(again.tires, (std::vector<float>{55.0f, 56.0f, 56.5f, 58.0f, 60.0f}));
}

TEST_F(GearSettingsStore, SavingSortsAndDropsDuplicates)
{
    CINIGearSettings store(Ini());
    // Five values with one repeated 13 are saved as four, so the entries end at Gear_0003.
    store.driveTeeth = {16, 11, 13, 13, 18};
    EXPECT_EQ(store.SaveDriveGears(), 1);
    EXPECT_EQ(Value("Drive", "Nruote"), "4");
    EXPECT_EQ(Value("Drive", "Gear_0000"), "11");
    EXPECT_EQ(Value("Drive", "Gear_0001"), "13");
    EXPECT_EQ(Value("Drive", "Gear_0002"), "16");
    EXPECT_EQ(Value("Drive", "Gear_0003"), "18");
    // The old fifth entry stays in the file, beyond the count.
    EXPECT_EQ(Value("Drive", "Gear_0004"), "<missing>");
}

TEST_F(GearSettingsStore, AddTireUsesTheToleranceAndWritesTwoDecimals)
{
    CINIGearSettings store(Ini());
    // 55.004 is within the tolerance of the existing 55 and is refused as a duplicate; 55.02 is
    // far enough away to be added, and sorts in at index 1.
    EXPECT_EQ(store.AddTire(55.004f), 0);
    EXPECT_EQ(store.tires.size(), 5u);
    EXPECT_EQ(store.AddTire(55.02f), 1);
    EXPECT_EQ(Value("Tires", "Nsizes"), "6");
    EXPECT_EQ(Value("Tires", "Tire_0001"), "55.02");
}

TEST_F(GearSettingsStore, AddDriveGearSkipsTheRangeWhichTheNextLoadApplies)
{
    CINIGearSettings store(Ini());
    // Adding checks for duplicates but not for the 8 to 50 range, so 5 reaches the file and
    // becomes 8 only when loaded again.
    EXPECT_EQ(store.AddDriveGear(5), 1);
    EXPECT_EQ(store.AddDriveGear(5), 0);
    EXPECT_EQ(Value("Drive", "Gear_0000"), "5");
    CINIGearSettings again(Ini());
    EXPECT_EQ(again.driveTeeth.front(), 8);
}

TEST_F(GearSettingsStore, GearCountIsKeptBetweenOneAndTen)
{
    const std::pair<const char*, const char*> cases[] = {{"0", "4"}, {"25", "10"}, {"7", "7"}, {"-2", "4"}};
    for (const auto& [stored, expected] : cases) {
        WriteIni(std::string("[GearBox]\r\nNmarce=") + stored + "\r\n");
        CINIGearSettings store(Ini());
        EXPECT_EQ(std::to_string(store.gearCount), expected) << stored;
        // The corrected count is written back during construction, unlike list entries, whose bad
        // text stays until a save.
        EXPECT_EQ(Value("GearBox", "Nmarce"), expected) << stored;
    }
}

TEST_F(GearSettingsStore, DialogRectangleDefaultsAndLimits)
{
    WriteIni("[Dialog]\r\nleft=-1\r\ntop=20\r\nwidth=600\r\nheight=400\r\n");
    CINIGearSettings store(Ini());
    int l = 0, t = 0, w = 0, h = 0;
    // One negative coordinate rejects the whole rectangle, including the valid top, width and
    // height, and the defaults replace it in the file too.
    EXPECT_EQ(store.LoadDialogRect(l, t, w, h), 0);
    EXPECT_EQ((std::vector<int>{l, t, w, h}), (std::vector<int>{100, 100, 750, 550}));
    EXPECT_EQ(Value("Dialog", "top"), "100");

    EXPECT_EQ(store.SaveDialogRect(3000, 2000, 640, 480), 1);
    // With a client size given, the corner is held 50 short of the far edges: 1280 - 50 = 1230 and
    // 900 - 50 = 850. Width and height are unchanged.
    EXPECT_EQ(store.LoadDialogRect(l, t, w, h, CINIGearSettings::ClientSize{1280, 900}), 1);
    EXPECT_EQ((std::vector<int>{l, t, w, h}), (std::vector<int>{1230, 850, 640, 480}));
}

TEST_F(GearSettingsStore, HugeCountsAreCapped)
{
    WriteIni("[Tires]\r\nNsizes=60000\r\n[Drive]\r\nNruote=60000\r\n[Driven]\r\nNruote=60000\r\n"
             "[Drive_Gear_00]\r\nNruote=60000\r\n");
    CINIGearSettings store(Ini());
    EXPECT_EQ(store.tires.size(), static_cast<std::size_t>(CINIGearSettings::kMaxListEntries));
    EXPECT_EQ(store.driveTeeth.size(), static_cast<std::size_t>(CINIGearSettings::kMaxListEntries));
    // 100 tires * 100 drive * 100 driven gears, each list cut from 60000 to the cap.
    EXPECT_EQ(store.ratioTable.size(), 1000000u);
    // A gearbox table of five such lists is not built at all.
    EXPECT_TRUE(store.gearTeethTables[0].empty());
    EXPECT_EQ(store.gearTeethTables[1].size(), 100u * 4 * 4 * 4 * 4);
    // A full list refuses more.
    EXPECT_EQ(store.AddDriveGear(33), 0);
}

TEST_F(GearSettingsStore, RefusedGearboxRecordsAreLeftOut)
{
    WriteIni("[Tires]\r\nNsizes=1\r\nTire_0000=60\r\n"
             "[Drive_Gear_00]\r\nNruote=1\r\nGear_0000=10\r\n"
             "[Driven_Gear_00]\r\nNruote=2\r\nGear_0000=0\r\nGear_0001=20\r\n"
             "[Driven_GearRatio_00]\r\nNruote=2\r\nGear_0000=0\r\nGear_0001=2\r\n"
             "[FinalDrive_Gear]\r\nNruote=1\r\nGear_0000=10\r\n"
             "[FinalDriven_Gear]\r\nNruote=1\r\nGear_0000=20\r\n"
             "[FinalDriven_GearRatio]\r\nNruote=1\r\nGear_0000=3\r\n");
    CINIGearSettings store(Ini());
    ASSERT_EQ(store.gearTeethTables[0].size(), 1u);
    // The driven gear of 0 would be a divisor, so only the record with 20 remains: 60 * 10 / 20 *
    // 10 / 20 = 15.
    EXPECT_FLOAT_EQ(store.gearTeethTables[0][0].value, 60.0f * 10 / 20 * 10 / 20);
    ASSERT_EQ(store.gearRatioTables[0].size(), 1u);
    // The ratio tables divide the wheel by both ratios, 60 / 2 / 3 = 10, and leave out the zero
    // ratio likewise.
    EXPECT_FLOAT_EQ(store.gearRatioTables[0][0].value, 10.0f);
    // Every gear is built, whatever the gear count says.
    EXPECT_EQ(store.gearTeethTables[9].size(), 1u * 4 * 4 * 1 * 1);
}

}  // namespace

namespace {

// Wheel sizes are written and read with a point whatever the user's locale.
TEST_F(GearSettingsStore, CommaDecimalLocaleChangesNothingInTheFile)
{
    // Copied into a string because a later setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    {
        CINIGearSettings store(Ini());
        EXPECT_EQ(store.AddTire(57.25f), 1);
        float v = 0;
        EXPECT_EQ(CINIGearSettings::ParseFloatInRange("57.5", v, 40, 130, 60), 1);
        EXPECT_EQ(v, 57.5f);
    }
    // The locale is process-wide, so it is restored before other tests run.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(Value("Tires", "Tire_0003"), "57.25");
    EXPECT_EQ(Value("Driven_GearRatio_00", "Gear_0000"), "2.560000");
}

}  // namespace
