/*
 * Checks how CQELGestioneINI stores and returns its settings: driver, vehicle, track and
 * championship per logger number, the last track and the path of the last saved file. The tests
 * work from both ends: some call the setters and inspect the raw bytes of the settings file,
 * others write that file by hand and call the getters. The file on disk is the state the calls
 * share, so a value set through one object can be read through another.
 */
#include <gtest/gtest.h>

#include "download/qelgestioneini.h"
#include "download_fixture.h"
#include "platform/profile.h"
#include "tests/support/foreign_folders.h"

namespace qeldownload {
namespace {

using Settings = testing::DownloadFolder;

// TEST_F takes the suite name from the alias, so these tests are listed under Settings although
// the fixture is DownloadFolder.
TEST_F(Settings, WithoutTheFileTheDefaultsComeBack) {
    CQELGestioneINI ini;
    std::string driver, vehicle, track, path;
    std::int32_t championship = 0;
    // The result is 1 although nothing is stored, so it does not tell a stored pair from a missing
    // one. Only the names "None" show that here.
    EXPECT_EQ(ini.GetLoggerDriverVehicle(7, driver, vehicle), 1);
    EXPECT_EQ(driver, "None");
    EXPECT_EQ(vehicle, "None");
    // Unlike the call above, a missing selection gives 0, and the four outputs take the caller's
    // defaults.
    EXPECT_EQ(ini.GetLoggerSelection(0, driver, vehicle, track, championship, "D", "V", "T", -1), 0);
    EXPECT_EQ(driver, "D");
    EXPECT_EQ(vehicle, "V");
    EXPECT_EQ(track, "T");
    EXPECT_EQ(championship, -1);
    EXPECT_EQ(ini.GetDrkNewFile(path, "/default/NEW.DRK", 1), 0);
    EXPECT_EQ(path, "/default/NEW.DRK");
    EXPECT_EQ(ini.GetUltimoCircuito(track, "Here"), 0);
    EXPECT_EQ(track, "Here");
}

TEST_F(Settings, FileLayoutOfTheWrites) {
    CQELGestioneINI ini;
    // The logger number is written as unsigned 32-bit, so -1 becomes 4294967295 in the section
    // name. The championship below follows the same rule.
    ini.SetLoggerDriver(-1, "Ann");
    ini.SetLoggerVehicle(1234, "Rocket");
    ini.SetLoggerSelection(0, "Bob", "Car", "Monza", -1);
    ini.SetUltimoCircuito("Monza");
    ini.SetDrkNewFile("/data/run.drk");
    // The file is read while ini still exists, so each setter must have reached the disk by the
    // time it returns.
    const std::string text = ReadText(SettingsFile());
    // Searching for header and keys as one string fixes the key order and the CRLF line ends
    // within a section, but leaves the order of the sections free.
    EXPECT_NE(text.find("[driver_4294967295]\r\nPilota=Ann\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[vehicle_1234]\r\nVeicolo=Rocket\r\n"), std::string::npos);
    EXPECT_NE(text.find("[idlogger_0]\r\nPilota=Bob\r\nVeicolo=Car\r\nPista=Monza\r\nCampionato=4294967295\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("[Ultimo_Circuito]\r\nCircuito=Monza\r\n"), std::string::npos);
    EXPECT_NE(text.find("[DrkFileSet]\r\nDrk_NewFile=/data/run.drk\r\n"), std::string::npos);
}

TEST_F(Settings, ReadsBackWhatAnotherRunStored) {
    WriteText(SettingsFile(),
              "[driver_5]\r\nPilota=\r\n[vehicle_5]\r\nVeicolo=Kart\r\n"
              "[idlogger_0]\r\nPilota=P\r\nVeicolo=V\r\nPista=T\r\nCampionato=12\r\n"
              "[idlogger_1]\r\nPilota=P\r\nVeicolo=V\r\nPista=T\r\nCampionato=abc\r\n"
              "[idlogger_2]\r\nPilota=P\r\nVeicolo=V\r\nPista=T\r\nCampionato=-5\r\n"
              "[idlogger_3]\r\nPilota=P\r\nVeicolo=V\r\nPista=T\r\nCampionato=4294967295\r\n");
    CQELGestioneINI ini;
    std::string driver, vehicle, track;
    // A key that is present but empty turns the result to 0, yet the driver still comes back as
    // "None" and the vehicle is still read.
    EXPECT_EQ(ini.GetLoggerDriverVehicle(5, driver, vehicle), 0);  // empty driver
    EXPECT_EQ(driver, "None");
    EXPECT_EQ(vehicle, "Kart");
    struct Case {
        std::int32_t logger;
        int result;
        std::int32_t championship;
    } cases[] = {{0, 1, 12}, {1, 0, 77}, {2, 1, -5}, {3, 1, -1}};
    for (const Case& c : cases) {
        // Starting each pass from 0, which no case expects, keeps a value left from the previous
        // case from passing the check.
        std::int32_t championship = 0;
        EXPECT_EQ(ini.GetLoggerSelection(c.logger, driver, vehicle, track, championship, "d", "v", "t", 77), c.result)
            << c.logger;
        EXPECT_EQ(championship, c.championship) << c.logger;
        EXPECT_EQ(driver, "P");
    }
}

TEST_F(Settings, CheckedPathNeedsAnExistingFile) {
    const std::string file = (Folder() / "run.drk").string();
    CQELGestioneINI ini;
    ini.SetDrkNewFile(file);
    std::string path;
    // The last argument decides whether the file must exist: with 1 a missing file yields the
    // default and 0, with 0 the stored path is returned unchecked.
    EXPECT_EQ(ini.GetDrkNewFile(path, "/d.drk", 1), 0);  // deleted since: the default
    EXPECT_EQ(path, "/d.drk");
    EXPECT_EQ(ini.GetDrkNewFile(path, "/d.drk", 0), 1);
    EXPECT_EQ(path, file);
    WriteText(file, "x");
    // The setter is not called again, so the change from 0 to 1 shows that existence is tested at
    // each read.
    EXPECT_EQ(ini.GetDrkNewFile(path, "/d.drk", 1), 1);
    EXPECT_EQ(path, file);
}

// The path of the last save and the names are read back whole, however
// long: a folder of more than 259 bytes that still holds the file is proposed
// again, not the default folder.
TEST_F(Settings, APathAndNamesOfAnyLengthReadBackWhole) {
    // The length is spread over several folders because common file systems limit a single name to
    // 255 bytes.
    const std::filesystem::path folder =
        Folder() / std::string(120, 'A') / "S\xC3\xA9rie" / std::string(120, 'B') / std::string(60, 'C');
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "run.drk").string();
    WriteText(file, "x");
    ASSERT_GT(file.size(), 300u);
    const std::string driver(300, 'd'), vehicle(280, 'v'), track = "Monza " + std::string(270, 't');
    CQELGestioneINI ini;
    ASSERT_EQ(ini.SetDrkNewFile(file), 1);
    ASSERT_EQ(ini.SetLoggerSelection(4, driver, vehicle, track, 2), 1);
    ASSERT_EQ(ini.SetUltimoCircuito(track), 1);
    std::string path, readDriver, readVehicle, readTrack, last;
    std::int32_t championship = 0;
    EXPECT_EQ(ini.GetDrkNewFile(path, "/d.drk", 1), 1);
    EXPECT_EQ(path, file);
    EXPECT_EQ(ini.GetLoggerSelection(4, readDriver, readVehicle, readTrack, championship, "d", "v", "t", 0), 1);
    EXPECT_EQ(readDriver, driver);
    EXPECT_EQ(readVehicle, vehicle);
    EXPECT_EQ(readTrack, track);
    EXPECT_EQ(ini.GetUltimoCircuito(last, "Here"), 1);
    EXPECT_EQ(last, track);
}

// The last save in a folder of any letters ("Сезон", "İzmir", "Wyścigi", a
// byte that is no UTF-8, a program folder in "Загрузки") is proposed again
// whole; one an earlier version stored in Windows-1252 reads as it did.
TEST_F(Settings, ALastSaveInAFolderOfAnyLettersIsProposedAgain) {
    for (const auto& foreign : pelmora::testing::ForeignFolders()) {
        SCOPED_TRACE(foreign.what);
        const std::filesystem::path folder = Folder() / foreign.name / "DATA" / foreign.name;
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "run.drk").string();
        WriteText(file, "x");
        // Each call uses a new temporary object, so the path can only come back through the
        // settings file.
        ASSERT_EQ(CQELGestioneINI().SetDrkNewFile(file), 1);
        std::string path;
        EXPECT_EQ(CQELGestioneINI().GetDrkNewFile(path, "/d.drk", 1), 1);
        EXPECT_EQ(path, file);
        EXPECT_EQ(pelmora::LastSaveFolder(), folder.string());
    }
    const std::filesystem::path earlier = Folder() / "S\xC3\xA9rie";
    std::filesystem::create_directories(earlier);
    WriteText(earlier / "run.drk", "x");
    // The folder on disk has the two-byte UTF-8 é, while the stored path has the single byte E9.
    // The read must convert it before testing existence, or the default would come back.
    WriteText(SettingsFile(), "[DrkFileSet]\r\nDrk_NewFile=" + (Folder() / "S\xE9rie" / "run.drk").string() + "\r\n");
    std::string path;
    EXPECT_EQ(CQELGestioneINI().GetDrkNewFile(path, "/d.drk", 1), 1);
    EXPECT_EQ(path, (earlier / "run.drk").string());
}

TEST_F(Settings, NamesKeepWindows1252InTheFile) {
    CQELGestioneINI ini;
    ini.SetLoggerDriver(1, "Jos\xC3\xA9");  // UTF-8 é
    EXPECT_NE(ReadText(SettingsFile()).find("Pilota=Jos\xE9\r\n"), std::string::npos);
    std::string driver, vehicle;
    ini.GetLoggerDriverVehicle(1, driver, vehicle);
    EXPECT_EQ(driver, "Jos\xC3\xA9");
}

// A value reads back as it was stored, whatever it holds: blanks at its ends,
// enclosing quotes, a line break that would have made a key and a section of
// its own.
TEST_F(Settings, AValueReadsBackAsStoredAndMakesNoKeyOfItsOwn) {
    CQELGestioneINI ini;
    // Written raw, this track would end at "Monza", add a second Campionato key and open section
    // idlogger_1. The checks below expect championship 3, not 9, and a single section.
    const std::string driver = " Bob ", vehicle = "\"Car\"", track = "Monza\r\nCampionato=9\r\n[idlogger_1]";
    ASSERT_EQ(ini.SetLoggerSelection(0, driver, vehicle, track, 3), 1);
    std::string readDriver, readVehicle, readTrack;
    std::int32_t championship = 0;
    EXPECT_EQ(ini.GetLoggerSelection(0, readDriver, readVehicle, readTrack, championship, "d", "v", "t", 77), 1);
    EXPECT_EQ(readDriver, driver);
    EXPECT_EQ(readVehicle, vehicle);
    EXPECT_EQ(readTrack, track);
    EXPECT_EQ(championship, 3);
    EXPECT_EQ(pelmora::profile::GetSections(SettingsFile()), std::vector<std::string>{"idlogger_0"});
}

TEST_F(Settings, AFailedWriteStopsTheSelection) {
    // The settings file is a folder: no write can succeed.
    std::filesystem::create_directories(SettingsFile());
    CQELGestioneINI ini;
    // The setters report failure as 0, where the successful writes in the tests above give 1.
    EXPECT_EQ(ini.SetLoggerSelection(0, "a", "b", "c", 1), 0);
    EXPECT_EQ(ini.SetUltimoCircuito("x"), 0);
}

}  // namespace
}  // namespace qeldownload
