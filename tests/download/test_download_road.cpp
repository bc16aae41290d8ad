// The whole road, offscreen: a fresh program folder, a simulated logger with a
// known session, the dialog downloads it, the user names the test and chooses
// its names, Save writes the test file and the image, registers the test and
// hands it over; the analysis program's reader then opens that file and finds
// the session's values.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <cstdlib>
#include <thread>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "common/value_list/valuelistdialog.h"
#include "dialog_harness.h"
#include "download/dialog_pictures.h"
#include "download/dlg_modiftabdbdragster.h"
#include "download/qelgestioneini.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/text_codec.h"
#include "tests/_common_code/database_prove/config_program_folder.h"
#include "tests/_common_code/database_prove/refusing_database.h"
#include "tests/download/logger/imd_fixture.h"
#include "tests/support/event_turns.h"
#include "tests/support/tool_tip.h"
#include "tests/support/value_list_user.h"

namespace qeldownload {
namespace {

const unsigned char kMetric[3] = {0, 0, 0};

// Two downloads are two recordings by the second each was made: waits for
// the clock to leave the second `since`.
void WaitForTheClockToLeave(std::time_t since)
{
    while (std::time(nullptr) == since) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Offscreen pictures of the dialog go to $PELMORA_SCREENSHOT_DIR when it is set.
void Picture(QWidget& widget, const char* name) {
    const char* folder = std::getenv("PELMORA_SCREENSHOT_DIR");
    if (folder && *folder) widget.grab().save(QString(folder) + "/" + name);
}

class DownloadRoad : public ConfiguredProgramFolder {
protected:
    void SetUp() override {
        ConfiguredProgramFolder::SetUp();
        std::filesystem::create_directories(folder_ / "config");
        pelmora::SetUserConfigFolderOverride(folder_ / "config");
        std::string error;
        ASSERT_TRUE(pelmora::CreateDatabaseFromScript(folder_ / "DATABASE" / "DrkTest_DB_200run.db",
                                                      pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql", error))
            << error;
        pelmora::SqliteDatabase raw;
        raw.OpenFile(folder_ / "DATABASE" / "DrkTest_DB_200run.db", false);
        raw.ExecuteSQL("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (1, 'Ann')");
        raw.ExecuteSQL("INSERT INTO TAB_PISTE (CODICE_PISTA, NOME_PISTA) VALUES (2, 'Santa Pod')");
        raw.ExecuteSQL("INSERT INTO TAB_VEICOLI (CODICE_VEICOLO, NOME_VEICOLO) VALUES (3, 'Junior 7')");
        raw.ExecuteSQL("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (4, 'Euro')");
    }
    void TearDown() override {
        pelmora::SetUserConfigFolderOverride("");
        ConfiguredProgramFolder::TearDown();
    }
    void SaveThatNoHandOverListTakesIsToldAndHandedOverByALaterStart();
    // The one entry the analysis program's hand-over reader finds; the list is then gone.
    static std::string OnlyHandedOverFile() {
        ::CFileHandOverList reader;
        EXPECT_EQ(reader.GetOpenCount(), 1);
        std::string path;
        EXPECT_EQ(reader.GetOpenEntry(1, path), 1);
        reader.DeleteOpenList();
        return path;
    }
    static std::string ReadText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteText(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<pelmora::SqlRow> Rows(const std::string& sql) {
        pelmora::SqliteDatabase raw;
        raw.OpenFile(folder_ / "DATABASE" / "DrkTest_DB_200run.db", true);
        return raw.Query(sql);
    }
    // Puts the session in `h`'s logger, opens the dialog, waits for the
    // download and names the test `name`: the dialog is then ready for Save.
    // Messages are captured by the caller from before the dialog opens.
    static void DownloadTheSession(testing::DialogHarness& h, const char* name);
    // The test database file deleted while the program runs, a copy of it
    // kept `aside` to put back.
    static void DeleteKeepingACopy(const std::filesystem::path& database, const std::filesystem::path& aside) {
        std::filesystem::copy_file(database, aside);
        ASSERT_TRUE(std::filesystem::remove(database));
    }
};

// Two logger tests of run 5: 12 s and 8 s at 20 Hz.
std::vector<testing::LoggedTest> Session() {
    std::vector<testing::LoggedTest> tests(2);
    for (std::size_t t = 0; t < 2; ++t) {
        tests[t].run = 5;
        tests[t].test = static_cast<std::uint8_t>(t + 1);
        tests[t].endType = t == 0 ? 0x82 : 0x81;
        tests[t].date = {2025, 6, 1, 11, 30};
        tests[t].samples = testing::RampSamples(t == 0 ? 240 : 160, static_cast<std::uint16_t>(t * 1000));
    }
    return tests;
}

// A logger that holds the session.
testing::LoggerSetup SessionLogger() {
    testing::LoggerSetup setup;
    setup.subModel = 8;
    setup.modelNumber = 48;
    setup.memorySize = 0x30000;
    return setup;
}
void PutSession(testing::DialogHarness& h) {
    testing::LoggerMemory memory;
    testing::WriteTests(memory.area, memory.directory, Session());
    h.logger->memory = memory.Bytes(0x30000);
    h.logger->usedEnd = 0x2000 + memory.area.position;
    LoggerConnection::WireConversion(h.services);
}

void DownloadRoad::DownloadTheSession(testing::DialogHarness& h, const char* name) {
    PutSession(h);
    h.Open({1, 0, "1.06.02", 0});
    ASSERT_TRUE(h.WaitCompleted());
    h.Control<QLineEdit>("1003")->setText(name);
}

TEST_F(DownloadRoad, FromTheLoggerToTheAnalysisProgram) {
    testing::DialogHarness h(SessionLogger());
    PutSession(h);
    const std::vector<testing::LoggedTest> session = Session();

    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
    Picture(dlg, "download_started.png");
    (void)QTest::qWaitFor(
        [&] { return h.Control<QProgressBar>("1369")->value() > 0 || dlg.DownloadCompleted() != 0; }, h.kBoundMs);
    Picture(dlg, "download_running.png");
    ASSERT_TRUE(h.WaitCompleted());
    h.Control<QLineEdit>("1003")->setText("session");
    h.Choose("1176", "Ann");
    h.Choose("1177", "Santa Pod");
    h.Choose("1340", "Junior 7");
    h.Choose("1178", "Euro");
    Picture(dlg, "download_completed.png");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;

    const std::filesystem::path drk = folder_ / "DATA" / "session.drk";
    EXPECT_TRUE(std::filesystem::exists(folder_ / "DATA" / "session.imd"));
    const std::vector<pelmora::SqlRow> rows =
        Rows("SELECT NOME_FILE, CODICE_PILOTA, CODICE_PISTA, CODICE_VEICOLO, CODICE_CAMPIONATO, NUMERO_GIRI_PROVA "
             "FROM TAB_PROVE");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(pelmora::SqlValueToText(rows[0][0]), "session.drk");
    EXPECT_EQ(pelmora::SqlValueToInteger(rows[0][1]), 1);
    EXPECT_EQ(pelmora::SqlValueToInteger(rows[0][2]), 2);
    EXPECT_EQ(pelmora::SqlValueToInteger(rows[0][3]), 3);
    EXPECT_EQ(pelmora::SqlValueToInteger(rows[0][4]), 4);
    EXPECT_EQ(pelmora::SqlValueToInteger(rows[0][5]), 2);
    int erases = 0;
    for (const SimulatedRequest& r : h.logger->Requests()) erases += r.type == 14 && r.sub == 18;
    EXPECT_EQ(erases, 1);

    // The analysis program, activated: its hand-over reader finds one file.
    const std::string path = OnlyHandedOverFile();
    EXPECT_EQ(path, drk.string());

    CQELGestioneDRKdragster test;
    test.CreateSensorManager(&db_);
    int err = -1;
    ASSERT_EQ(test.OpenDRKFile(path.c_str(), 1, &err, kMetric), 1) << "err " << err;
    EXPECT_EQ(pelmora::FieldToString(test.m_parGar.driver), "Ann");
    EXPECT_EQ(pelmora::FieldToString(test.m_parGar.track), "Santa Pod");
    EXPECT_EQ(pelmora::FieldToString(test.m_parGar.vehicle), "Junior 7");
    EXPECT_EQ(pelmora::FieldToString(test.m_parGar.testName), "session");
    EXPECT_EQ(pelmora::FieldToString(test.m_parGar2.championship), "Euro");
    ASSERT_EQ(test.m_datiGiro.size(), 2u);
    EXPECT_EQ(std::uint32_t{test.m_datiGiro[0].lapTimeMs}, 12000u);
    EXPECT_EQ(std::uint32_t{test.m_datiGiro[1].lapTimeMs}, 8000u);
    ASSERT_GE(test.m_floatSamples.size(), 4u);
    std::size_t i = 0;
    for (const testing::LoggedTest& t : session)
        for (const auto& s : t.samples) {
            for (std::size_t c = 0; c < 4; ++c)
                ASSERT_FLOAT_EQ(test.m_floatSamples[c][i], static_cast<float>(s[c])) << c << " " << i;
            ++i;
        }
}

TEST_F(DownloadRoad, ANameBeyondAsciiIsWindows1252InTheFilesAndUtf8InTheDatabase) {
    testing::DialogHarness h(SessionLogger());
    PutSession(h);
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
    ASSERT_TRUE(h.WaitCompleted());
    // A letter no test file can hold is refused as it is typed, with the reason.
    QLineEdit* name = h.Control<QLineEdit>("1003");
    name->setFocus();
    QKeyEvent omega(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xCE\xA9"));
    QApplication::sendEvent(name, &omega);
    QTest::keyClicks(name, QStringLiteral("mega"));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text,
              "The test name cannot contain \"\xCE\xA9\": a test file keeps its own name, and holds only the letters "
              "and signs of Western European languages (such as \xC3\xA4, \xC3\xA9, \xC3\xB1, \xC3\x9F); its folder "
              "may hold any letters.\nThe name was left as it was.");
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("mega")));
    EXPECT_FALSE(name->text().contains(QChar(0x03A9)));

    const std::filesystem::path drk = folder_ / "DATA" / "L\xC3\xA4ufe" / "S\xC3\xBC" "d.drk";
    h.Control<QLineEdit>("1376")->setText(QString::fromStdString(drk.string()));
    EXPECT_EQ(name->text(), QString::fromUtf8("S\xC3\xBC" "d"));
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.Messages().size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(drk));

    const std::vector<pelmora::SqlRow> rows = Rows("SELECT NOME_PROVA, PATH_FILE || NOME_FILE FROM TAB_PROVE");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(pelmora::SqlValueToText(rows[0][0]), "S\xC3\xBC" "d");
    EXPECT_EQ(pelmora::SqlValueToText(rows[0][1]), drk.string());
    std::ifstream listFile(folder_ / "FileToOpen.kjs", std::ios::binary);
    const std::string list((std::istreambuf_iterator<char>(listFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(list.find("NAME_0001=S\xFC" "d.drk"), std::string::npos) << list;
    EXPECT_NE(list.find("L\xE4ufe/"), std::string::npos) << list;
    const std::string path = OnlyHandedOverFile();
    EXPECT_EQ(path, drk.string());

    CQELGestioneDRKdragster test;
    int err = -1;
    ASSERT_EQ(test.OpenDRKFile(path.c_str(), 0, &err, kMetric), 1) << "err " << err;
    EXPECT_EQ(pelmora::FieldToString(test.m_parGar.testName), "S\xFC" "d");
    EXPECT_EQ(test.GetFilePath(), drk.string());
}

// A test database that refuses every write: Save writes the test file, says
// where it lies and why it is not registered, keeps the save's record and the
// dialog; Save again says it again. The next start of the program says it
// once more and runs; the start after the database takes writes again
// registers the test once and drops the record.
TEST_F(DownloadRoad, ARefusedRowIsToldAndRegisteredByALaterStart) {
    const std::filesystem::path database = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    const std::filesystem::path record = folder_ / pelmora::CPendingSave::kFileName;
    const std::string drk = (folder_ / "DATA" / "refused.drk").string();
    ASSERT_TRUE(testdb::RefuseEveryWrite(database, true));
    const auto rowsOfTest = [&] {
        return pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'refused.drk'")[0][0]);
    };
    {
        testing::DialogHarness h(SessionLogger());
        pelmora::MessageCapture boxes;
        ASSERT_NO_FATAL_FAILURE(DownloadTheSession(h, "refused"));
        CQelDownloadDlg& dlg = *h.dialog;
        for (int save = 1; save <= 2; ++save) {
            SCOPED_TRACE(save);
            QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
            ASSERT_EQ(boxes.Messages().size(), static_cast<std::size_t>(save));
            const pelmora::Message& told = boxes.Messages().back();
            EXPECT_EQ(told.text.rfind("The test was saved to '" + drk + "', but the test database did not register it.", 0),
                      0u)
                << told.text;
            EXPECT_NE(told.text.find(testdb::kRefusedText), std::string::npos) << told.text;
            EXPECT_EQ(told.icon, pelmora::MessageIcon::Warning);
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_TRUE(dlg.RowRefused());
            EXPECT_EQ(h.Control<QLabel>("1384")->text(), "Test saved, not registered in the test database");
        }
        EXPECT_TRUE(std::filesystem::exists(drk));
        EXPECT_EQ(pelmora::profile::GetString(record, "GENERAL", "NAME", ""), "refused.drk");
        EXPECT_EQ(pelmora::profile::GetString(record, "GENERAL", "ROW_DONE", ""), "0");
        dlg.reject();  // saved: closes without a question
        EXPECT_EQ(boxes.Messages().size(), 2u);
        EXPECT_FALSE(dlg.isVisible());
    }
    {
        testing::DialogHarness h(SessionLogger());
        PutSession(h);
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text.rfind("The test '" + drk + "' is not registered in the test database", 0), 0u)
            << boxes.Messages()[0].text;
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(std::filesystem::exists(record));
    }
    EXPECT_EQ(rowsOfTest(), 0);

    ASSERT_TRUE(testdb::RefuseEveryWrite(database, false));
    {
        testing::DialogHarness h(SessionLogger());
        PutSession(h);
        pelmora::MessageCapture boxes;
        h.Open({1, 0, "1.06.02", 0});
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
    }
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_EQ(rowsOfTest(), 1);
}

// Names kept from the last save that a refusing test database cannot add:
// one box at the start, and the dialog runs with the lists as they are.
TEST_F(DownloadRoad, NamesOfTheLastSaveARefusingDatabaseCannotAddAreToldOnce) {
    ASSERT_EQ(CQELGestioneINI().SetLoggerSelection(0, "Zed", "Dragster 9", "Santa Pod", 4), 1);
    ASSERT_TRUE(testdb::RefuseEveryWrite(folder_ / "DATABASE" / "DrkTest_DB_200run.db", true));
    testing::DialogHarness h(SessionLogger());
    PutSession(h);
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text.rfind("The lists cannot show every name chosen at the last save.", 0), 0u)
        << boxes.Messages()[0].text;
    EXPECT_NE(boxes.Messages()[0].text.find(testdb::kRefusedText), std::string::npos) << boxes.Messages()[0].text;
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(h.List("1177")->currentText(), "Santa Pod");
    EXPECT_GE(h.List("1176")->currentIndex(), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM TAB_PILOTI WHERE NOME_PILOTA = 'Zed'")[0][0], pelmora::SqlValue(0LL));
}

// A test database that cannot be opened is said at the start, with what the
// program does without it; the dialog runs without its lists.
TEST_F(DownloadRoad, ATestDatabaseThatCannotBeOpenedIsToldAtTheStart) {
    std::ofstream(folder_ / "DATABASE" / "DrkTest_DB_200run.db", std::ios::binary | std::ios::trunc)
        << "this is not a database";
    testing::DialogHarness h(SessionLogger());
    PutSession(h);
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
    ASSERT_EQ(boxes.Messages().size(), 1u);
    const std::string& told = boxes.Messages()[0].text;
    EXPECT_EQ(told.rfind("ERROR opening QEL Test Database 'DrkTest_DB_200run.db'", 0), 0u) << told;
    EXPECT_NE(told.find("file is not a database"), std::string::npos) << told;
    EXPECT_NE(told.find("QelDownload saves the test without registering it"), std::string::npos) << told;
    EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(h.List("1176")->isVisible());
}

// A folder typed with "../" steps, and a record of a save cut off after its
// test file was whole whose name holds them: the row and the hand-over entry
// name the test's folder without them, as the analysis program's lookups do.
TEST_F(DownloadRoad, DotDotStepsLeaveNoTraceInTheRowOrTheHandOver) {
    namespace fs = std::filesystem;
    const fs::path other = folder_ / "Other";
    const std::string otherSlash = other.string() + "/";
    const auto paths = [&] {
        std::vector<std::string> out;
        for (const pelmora::SqlRow& row : Rows("SELECT PATH_FILE, NOME_FILE FROM TAB_PROVE"))
            out.push_back(pelmora::SqlValueToText(row[0]) + "|" + pelmora::SqlValueToText(row[1]));
        return out;
    };
    {
        testing::DialogHarness h(SessionLogger());
        PutSession(h);
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
        ASSERT_TRUE(h.WaitCompleted());
        h.Control<QLineEdit>("1376")->setText(QString::fromStdString((folder_ / "DATA" / ".." / "Other" / "run.drk").string()));
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }
    ASSERT_TRUE(fs::exists(other / "run.drk"));
    EXPECT_EQ(paths(), std::vector<std::string>{otherSlash + "|run.drk"});
    EXPECT_EQ(OnlyHandedOverFile(), (other / "run.drk").string());

    // Cut off after the test file was whole, with the name as a damaged
    // record may give it.
    pelmora::SqliteDatabase raw;
    raw.OpenFile(folder_ / "DATABASE" / "DrkTest_DB_200run.db", false);
    raw.ExecuteSQL("DELETE FROM TAB_PROVE");
    const fs::path record = folder_ / pelmora::CPendingSave::kFileName;
    ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", "PATH", (folder_ / "DATA").string() + "/"));
    ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", "NAME", "../Other/run.drk"));
    ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", "ROW_DONE", "0"));
    {
        testing::DialogHarness h(SessionLogger());
        PutSession(h);
        pelmora::MessageCapture boxes;
        h.Open({1, 0, "1.06.02", 0});
    }
    EXPECT_EQ(paths(), std::vector<std::string>{otherSlash + "|run.drk"});
    EXPECT_EQ(OnlyHandedOverFile(), (other / "run.drk").string());
    EXPECT_FALSE(fs::exists(record));
}

// A save onto names that are symbolic links writes the files the links name
// and keeps the links: the image copy over an older one that a link leads
// to, the test file through a link that names no file yet (the save makes
// it, in that file's folder), and the settings file. The row and the
// hand-over entry name the test file as the user chose it.
TEST_F(DownloadRoad, ASaveOntoNamesThatAreLinksWritesTheFilesTheyNameAndKeepsTheLinks) {
    namespace fs = std::filesystem;
    const fs::path data = folder_ / "DATA";
    const fs::path disk = folder_ / "disk";
    fs::create_directories(data);
    fs::create_directories(disk);
    WriteText(disk / "older.imd", "an older image");
    WriteText(disk / "settings.ini", "[Ultimo_Circuito]\r\nCircuito=Old\r\n");
    const struct {
        fs::path link;
        fs::path holds;
    } links[] = {{data / "session.imd", "../disk/older.imd"},
                 {data / "session.drk", disk / "session.drk"},
                 {folder_ / "config" / pelmora::kDownloadSettingsName, "../disk/settings.ini"}};
    for (const auto& l : links) fs::create_symlink(l.holds, l.link);
    {
        testing::DialogHarness h(SessionLogger());
        pelmora::MessageCapture boxes;
        DownloadTheSession(h, "session");
        h.Choose("1177", "Santa Pod");
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(h.dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
    }
    for (const auto& l : links) {
        EXPECT_TRUE(fs::is_symlink(l.link)) << l.link;
        EXPECT_EQ(fs::read_symlink(l.link), l.holds) << l.link;
    }
    EXPECT_EQ(ReadText(disk / "older.imd"), ReadText(folder_ / "qelDownloadTmp.IMD"));
    EXPECT_NE(ReadText(disk / "settings.ini").find("Circuito=Santa Pod"), std::string::npos);
    CQELGestioneDRKdragster test;
    int err = -1;
    ASSERT_EQ(test.OpenDRKFile((disk / "session.drk").c_str(), 1, &err, kMetric), 1) << "err " << err;
    EXPECT_EQ(pelmora::FieldToString(test.m_parGar.testName), "session");
    const std::vector<pelmora::SqlRow> rows = Rows("SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(pelmora::SqlValueToText(rows[0][0]), (data / "session.drk").string());
    EXPECT_EQ(OnlyHandedOverFile(), (data / "session.drk").string());
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 3);

    // A link into a folder that is missing (a disk that is away): nothing is
    // made there, the link stays, and the box names the link, where it leads,
    // the missing folder and what to do.
    const fs::path away = folder_ / "unplugged" / "away.drk";
    fs::create_symlink(away, data / "away.drk");
    {
        testing::DialogHarness h(SessionLogger());
        pelmora::MessageCapture boxes;
        DownloadTheSession(h, "away");
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        EXPECT_NE(h.dialog->result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text,
                  "Error creating DRK file.\n'" + (data / "away.drk").string() + "' (a link to '" + away.string() +
                      "'): the folder it leads to, '" + away.parent_path().string() +
                      "', is missing.\nSave left the image copy '" + (data / "away.imd").string() +
                      "'; it keeps the downloaded data.\nPlease connect the disk that holds that "
                      "folder (or point the link at a file in a folder that is there), or choose another folder "
                      "with Browse, and save again.");
    }
    EXPECT_EQ(fs::read_symlink(data / "away.drk"), away);
    EXPECT_FALSE(fs::exists(away.parent_path()));
}

// The image copy a save makes first, a link into a folder that is missing:
// the box names that copy (not the test file, which was never begun), the
// file the link leads to, the missing folder and what to do; nothing is made
// and the link stays.
TEST_F(DownloadRoad, AnImageCopyThatIsALinkIntoAMissingFolderIsNamedWithItsFileAndThatFolder) {
    namespace fs = std::filesystem;
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const fs::path away = folder_ / "unplugged" / "linkE.imd";
    fs::create_symlink(away, data / "linkE.imd");
    testing::DialogHarness h(SessionLogger());
    pelmora::MessageCapture boxes;
    DownloadTheSession(h, "linkE");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_NE(h.dialog->result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text,
              "Error creating DRK file.\nThe image copy '" + (data / "linkE.imd").string() + "' (a link to '" +
                  away.string() + "') cannot be written: the folder it leads to, '" + away.parent_path().string() +
                  "', is missing.\nPlease connect the disk that holds that folder (or point the link at a file in a "
                  "folder that is there), or choose another folder with Browse, and save again.");
    EXPECT_EQ(fs::read_symlink(data / "linkE.imd"), away);
    EXPECT_FALSE(fs::exists(away.parent_path()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "linkE.drk")));
}

// A save onto links that lead to no file, or into a folder that is such a
// link, is told as DragPelmora tells a save that fails for that cause, never
// in the system's words, with what to do; the image copy is said to keep the
// downloaded data, since nothing failed to convert. The links stay as they
// were, and the dialog stays for another folder.
TEST_F(DownloadRoad, ASaveOntoLinksThatLeadToNoFileIsToldInDragPelmorasWords) {
    namespace fs = std::filesystem;
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const std::string browse = ", or choose another folder with Browse, and save again.";
    const struct {
        const char* name;
        fs::path drk;
        std::function<void()> arrange;
        std::string told;
    } cases[] = {
        {"looped", data / "looped.drk", [&] { fs::create_symlink("looped.drk", data / "looped.drk"); },
         "Error creating DRK file.\n'" + (data / "looped.drk").string() +
             "' (a link that leads round in a circle of links): its links lead round in a circle, to no file.\nSave "
             "left the image copy '" + (data / "looped.imd").string() +
             "'; it keeps the downloaded data.\nPlease point the link at a file (or delete the link)" + browse},
        {"chained", data / "chained.drk",
         [&] {
             // 41 links, one more than a write follows, to a file not there yet.
             fs::create_symlink("chained1", data / "chained.drk");
             for (int i = 1; i <= 40; ++i)
                 fs::create_symlink("chained" + std::to_string(i + 1), data / ("chained" + std::to_string(i)));
             fs::create_symlink("test.drk", data / "chained41");
         },
         "Error creating DRK file.\n'" + (data / "chained.drk").string() +
             "' (a link that leads on through more than 40 links): its links lead on through more than 40 links, more than a save follows.\nSave left the image copy '" +
             (data / "chained.imd").string() +
             "'; it keeps the downloaded data.\nPlease point the link at its file through fewer links" + browse},
        {"in a looped folder", data / "Loop" / "inloop.drk",
         [&] {
             fs::create_directory_symlink("Loop2", data / "Loop");
             fs::create_directory_symlink("Loop", data / "Loop2");
         },
         "Please check the path of file,\nsystem cannot create specified path.\n'" + (data / "Loop").string() +
             "' (a link that leads round in a circle of links): its links lead round in a circle, to no file.\n"
             "Please point the link at a file (or delete the link), or choose an existing folder with Browse, and "
             "save again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        testing::DialogHarness h(SessionLogger());
        pelmora::MessageCapture boxes;
        DownloadTheSession(h, "x");
        h.Control<QLineEdit>("1376")->setText(QString::fromStdString(c.drk.string()));
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        EXPECT_NE(h.dialog->result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text, c.told);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.drk.parent_path() == data ? c.drk : c.drk.parent_path())));
        EXPECT_TRUE(h.dialog->isVisible());
        pelmora::MessageCapture yes(pelmora::ResultYes);
        h.dialog->reject();
    }
}

// A logger whose memory holds data but whose directory names no test: the
// end of the download says that the logger holds no test, once, and Save is
// not offered; the dialog closes without asking about a save, nothing is
// written beside the tests and the logger keeps its memory.
TEST_F(DownloadRoad, ALoggerThatHoldsNoTestSaysSoAndOffersNoSave) {
    testing::DialogHarness h(SessionLogger());
    testing::LoggerMemory memory;
    testing::WriteTests(memory.area, memory.directory, Session());
    std::fill(memory.directory.bytes.begin(), memory.directory.bytes.end(), 0);
    h.logger->memory = memory.Bytes(0x30000);
    h.logger->usedEnd = 0x2000 + memory.area.position;
    LoggerConnection::WireConversion(h.services);
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Control<QProgressBar>("1369")->value() == 100; }, h.kBoundMs));
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text,
              "The logger holds no test, so there is nothing to save.\nRecord a test with the logger, then download "
              "again.");
    EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Information);
    EXPECT_EQ(dlg.StatusText(), "Download completed: the logger holds no test");
    EXPECT_EQ(h.Control<QLabel>("1384")->text().toStdString(), dlg.StatusText());
    EXPECT_FALSE(h.Control<QPushButton>("1")->isEnabled());
    EXPECT_FALSE(h.Control<QPushButton>("1373")->isEnabled());
    // A name typed or a folder chosen offers no save either.
    h.Control<QLineEdit>("1003")->setText("nothing");
    EXPECT_FALSE(h.Control<QPushButton>("1")->isEnabled());
    QTest::mouseClick(h.Control<QPushButton>("2"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(boxes.Messages().size(), 1u) << boxes.Messages().back().text;
    EXPECT_FALSE(h.logger->Erased());
    EXPECT_TRUE(!std::filesystem::exists(folder_ / "DATA") || std::filesystem::is_empty(folder_ / "DATA"));
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE")[0][0]), 0);
}

// A hand-over list that takes no entry (a link into a folder that is
// missing): the save says that the test is saved and registered but will not
// open by itself, why and what to do, and keeps its record; the next start,
// once the list can be written, hands the test over and drops the record.
void DownloadRoad::SaveThatNoHandOverListTakesIsToldAndHandedOverByALaterStart() {
    namespace fs = std::filesystem;
    const fs::path list = folder_ / "FileToOpen.kjs";
    const fs::path away = folder_ / "unplugged" / "open.kjs";
    const fs::path record = folder_ / pelmora::CPendingSave::kFileName;
    const std::string drk = (folder_ / "DATA" / "session.drk").string();
    fs::create_symlink(away, list);
    {
        testing::DialogHarness h(SessionLogger());
        pelmora::MessageCapture boxes;
        DownloadTheSession(h, "session");
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text,
                  "The test '" + drk + "' is saved and registered in the test database, but it will not open in "
                  "DragPelmora by itself.\nThe list of tests to open, '" + list.string() + "' (a link to '" +
                  away.string() + "'), cannot be written: the folder it leads to, '" + away.parent_path().string() +
                  "', is missing.\nWhat to do: connect the disk that holds that folder (or point the link at a file "
                  "in a folder that is there); the next start of QelDownload or DragPelmora then hands it over. "
                  "Until then, load it from DragPelmora's run manager, where \"Show all\" lists it.");
        EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
        EXPECT_EQ(h.dialog->result(), QDialog::Accepted);
    }
    EXPECT_TRUE(fs::exists(drk));
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'session.drk'")[0][0]),
              1);
    EXPECT_EQ(pelmora::profile::GetString(record, "GENERAL", "ROW_DONE", ""), "1");
    EXPECT_EQ(pelmora::profile::GetString(record, "GENERAL", "HANDED", ""), "0");

    // The disk is back: the next start hands the test over, once.
    fs::create_directories(away.parent_path());
    {
        testing::DialogHarness h(SessionLogger());
        pelmora::MessageCapture boxes;
        h.Open({1, 0, "1.06.02", 0});
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
    }
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(fs::read_symlink(list), away);
    EXPECT_EQ(OnlyHandedOverFile(), drk);
}

TEST_F(DownloadRoad, ATestNoHandOverListTakesIsToldAndHandedOverByALaterStart) {
    SaveThatNoHandOverListTakesIsToldAndHandedOverByALaterStart();
}

// Save again once the test database takes writes: the row is added once, the
// record goes, and the dialog ends as after any save.
TEST_F(DownloadRoad, SaveAgainRegistersTheRefusedTestOnce) {
    const std::filesystem::path database = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    ASSERT_TRUE(testdb::RefuseEveryWrite(database, true));
    testing::DialogHarness h(SessionLogger());
    pelmora::MessageCapture boxes;
    ASSERT_NO_FATAL_FAILURE(DownloadTheSession(h, "again"));
    CQelDownloadDlg& dlg = *h.dialog;
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_TRUE(dlg.RowRefused());
    ASSERT_TRUE(testdb::RefuseEveryWrite(database, false));
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'again.drk'")[0][0]), 1);
    EXPECT_FALSE(std::filesystem::exists(folder_ / pelmora::CPendingSave::kFileName));
    EXPECT_EQ(OnlyHandedOverFile(), (folder_ / "DATA" / "again.drk").string());
}

// Every save the test database refuses stays recorded, the second beside the
// first, and its box promises the next start; each test is handed over once.
// The start after the database takes writes again registers both.
TEST_F(DownloadRoad, EveryRefusedSaveIsRegisteredByTheNextStartAndHandedOverOnce) {
    const std::filesystem::path database = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    ASSERT_TRUE(testdb::RefuseEveryWrite(database, true));
    const auto rowsOf = [&](const std::string& file) {
        return pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = '" + file + "'")[0][0]);
    };
    const auto saveRefused = [&](const char* name, std::size_t toldAtStart) {
        SCOPED_TRACE(name);
        testing::DialogHarness h(SessionLogger());
        PutSession(h);
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
        ASSERT_EQ(boxes.Messages().size(), toldAtStart);
        ASSERT_TRUE(h.WaitCompleted());
        h.Control<QLineEdit>("1003")->setText(name);
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(boxes.Messages().size(), toldAtStart + 1);
        const std::string& told = boxes.Messages().back().text;
        EXPECT_NE(told.find("Press Save to try again, or close QelDownload: the test is registered at the next start "
                            "of QelDownload or DragPelmora once the test database takes changes."),
                  std::string::npos)
            << told;
        EXPECT_TRUE(dlg.RowRefused());
        dlg.reject();
    };
    saveRefused("first", 0);
    WaitForTheClockToLeave(std::time(nullptr));
    saveRefused("second", 1);  // the start says the first is not registered
    {
        // The analysis program opens the two tests.
        ::CFileHandOverList reader;
        EXPECT_EQ(reader.GetOpenCount(), 2);
        reader.DeleteOpenList();
    }
    {
        testing::DialogHarness h(SessionLogger());
        PutSession(h);
        pelmora::MessageCapture boxes;
        h.Open({1, 0, "1.06.02", 0});
        ASSERT_EQ(boxes.Messages().size(), 1u);
        const std::string& told = boxes.Messages()[0].text;
        EXPECT_EQ(told.rfind("These tests are not registered in the test database", 0), 0u) << told;
        for (const char* name : {"first.drk", "second.drk"})
            EXPECT_NE(told.find((folder_ / "DATA" / name).string()), std::string::npos) << told;
        EXPECT_EQ(::CFileHandOverList().GetOpenCount(), 0);
    }
    EXPECT_EQ(rowsOf("first.drk") + rowsOf("second.drk"), 0);

    ASSERT_TRUE(testdb::RefuseEveryWrite(database, false));
    {
        testing::DialogHarness h(SessionLogger());
        PutSession(h);
        pelmora::MessageCapture boxes;
        h.Open({1, 0, "1.06.02", 0});
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
    }
    EXPECT_EQ(rowsOf("first.drk"), 1);
    EXPECT_EQ(rowsOf("second.drk"), 1);
    EXPECT_FALSE(std::filesystem::exists(folder_ / pelmora::CPendingSave::kFileName));
    EXPECT_EQ(::CFileHandOverList().GetOpenCount(), 0);
}

// A connection that cannot write (made while the file could not be written):
// the box gives the database's reason and asks for Save again, which opens
// the database anew, instead of a new start.
TEST_F(DownloadRoad, AReadOnlyConnectionIsToldToPressSaveAgain) {
    testing::DialogHarness h(SessionLogger());
    pelmora::MessageCapture boxes;
    ASSERT_NO_FATAL_FAILURE(DownloadTheSession(h, "readonly"));
    CQelDownloadDlg& dlg = *h.dialog;
    dlg.Database().Connection().ExecuteSQL("PRAGMA query_only = 1");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(boxes.Messages().size(), 1u);
    const std::string& told = boxes.Messages()[0].text;
    EXPECT_NE(told.find("attempt to write a readonly database"), std::string::npos) << told;
    EXPECT_NE(told.find("What to do: make sure you may write the database file and its folder, then press Save "
                        "again."),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("start the program again"), std::string::npos) << told;
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'readonly.drk'")[0][0]),
              1);
}

// The start says once what cannot be written, and what is lost with it.
TEST_F(DownloadRoad, WhatCannotBeWrittenIsToldAtTheStart) {
    const std::filesystem::path database = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    const struct {
        std::filesystem::path readOnly;
        std::string told;
    } cases[] = {
        {database, "Downloaded tests cannot be registered: the test database '" + database.string() +
                       "' is read-only.\nQelDownload saves the test files, and they are registered at the next start "
                       "of QelDownload or DragPelmora once the test database takes changes.\nWhat to do: make the "
                       "file named above writable for your user, then start the program again."},
        {folder_, "Downloads cannot be saved: the program folder '" + folder_.string() +
                      "' is read-only.\nQelDownload writes the logger's memory image 'qelDownloadTmp.IMD', the record "
                      "of its saves and the list of new tests for DragPelmora in the program folder.\nWhat to do: make "
                      "the folder named above writable for your user, then start the program again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readOnly.string());
        const std::filesystem::perms before = std::filesystem::status(c.readOnly).permissions();
        std::filesystem::permissions(c.readOnly, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                     std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
        {
            testing::DialogHarness h(SessionLogger());
            PutSession(h);
            pelmora::MessageCapture boxes;
            CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
            std::filesystem::permissions(c.readOnly, before);
            ASSERT_EQ(boxes.Messages().size(), 1u);
            EXPECT_EQ(boxes.Messages()[0].text, c.told);
            EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
            EXPECT_TRUE(dlg.isVisible());
        }
        std::filesystem::permissions(c.readOnly, before);
    }
}

// A folder in the place of the test database file: said at the start and at
// Save, the save waits for the database, and the start after the database is
// back registers the test.
TEST_F(DownloadRoad, AFolderInPlaceOfTheTestDatabaseIsToldAtStartAndAtSave) {
    const std::filesystem::path database = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    const std::filesystem::path aside = folder_ / "DrkTest_DB_200run.db.aside";
    std::filesystem::rename(database, aside);
    std::filesystem::create_directory(database);
    const std::string inFolder = "The database file '" + database.string() +
                                 "' cannot be opened: a folder now has its name.\n\nWhat to do: move or rename that "
                                 "folder and put the test database back in its place";
    {
        testing::DialogHarness h(SessionLogger());
        PutSession(h);
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text.rfind(inFolder, 0), 0u) << boxes.Messages()[0].text;
        EXPECT_NE(boxes.Messages()[0].text.find("QelDownload saves the test without registering it"), std::string::npos);
        ASSERT_TRUE(h.WaitCompleted());
        h.Control<QLineEdit>("1003")->setText("infolder");
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(boxes.Messages().size(), 2u);
        const std::string& told = boxes.Messages()[1].text;
        EXPECT_EQ(told.rfind("The test was saved to '" + (folder_ / "DATA" / "infolder.drk").string() +
                                 "', but the test database did not register it.",
                             0),
                  0u)
            << told;
        EXPECT_NE(told.find(inFolder), std::string::npos) << told;
        EXPECT_TRUE(dlg.isVisible());
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);  // Save again: still a folder
        EXPECT_EQ(boxes.Messages().size(), 3u);
        EXPECT_TRUE(dlg.isVisible());
        dlg.reject();
    }
    std::filesystem::remove(database);
    std::filesystem::rename(aside, database);
    {
        testing::DialogHarness h(SessionLogger());
        PutSession(h);
        pelmora::MessageCapture boxes;
        h.Open({1, 0, "1.06.02", 0});
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
    }
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'infolder.drk'")[0][0]),
              1);
    EXPECT_FALSE(std::filesystem::exists(folder_ / pelmora::CPendingSave::kFileName));
}

// The test database file deleted while QelDownload runs: the Save and every
// Save again say that it is gone and what to do, as the analysis program
// says it; no database is made in its place. The test file and the image
// stay, the save stays recorded and is handed over once, and once the file is
// back, Save again registers the test.
TEST_F(DownloadRoad, ATestDatabaseDeletedWhileTheProgramRunsIsToldAsGoneAtEverySave) {
    const std::filesystem::path database = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    const std::filesystem::path aside = folder_ / "DrkTest_DB_200run.db.aside";
    const std::filesystem::path record = folder_ / pelmora::CPendingSave::kFileName;
    const std::string drk = (folder_ / "DATA" / "gone.drk").string();
    testing::DialogHarness h(SessionLogger());
    pelmora::MessageCapture boxes;
    ASSERT_NO_FATAL_FAILURE(DownloadTheSession(h, "gone"));
    CQelDownloadDlg& dlg = *h.dialog;
    ASSERT_NO_FATAL_FAILURE(DeleteKeepingACopy(database, aside));
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(boxes.Messages().size(), static_cast<std::size_t>(save));
        const std::string& told = boxes.Messages().back().text;
        EXPECT_EQ(told.rfind("The test was saved to '" + drk + "', but the test database did not register it.", 0), 0u)
            << told;
        EXPECT_NE(told.find("The database file '" + database.generic_string() +
                            "' is gone: it was deleted or moved while the program was running"),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find("What to do: put the file back into its folder (from where it was moved, or from your "
                            "backup), then press Save again. Or start DragPelmora again without it: it then makes a "
                            "new, empty test database"),
                  std::string::npos)
            << told;
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.RowRefused());
        EXPECT_FALSE(std::filesystem::exists(database));
    }
    EXPECT_TRUE(std::filesystem::exists(drk));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "DATA" / "gone.imd"));
    EXPECT_EQ(pelmora::profile::GetString(record, "GENERAL", "ROW_DONE", ""), "0");

    std::filesystem::rename(aside, database);
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(boxes.Messages().size(), 2u);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'gone.drk'")[0][0]), 1);
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_EQ(OnlyHandedOverFile(), drk);
}

// The same road with the program folder in a folder named with the words of
// the advice: the box names the database file as it lies, and the advice
// alone says to press Save again.
class DownloadRoadInANamedFolder : public DownloadRoad {
protected:
    void SetUp() override {
        // The program folder is made in the temporary folder: here, one inside the named folder.
        const char* was = std::getenv("TMPDIR");
        const bool hadTmp = was != nullptr;
        const std::string oldTmp = hadTmp ? was : "";
        parent_ = std::filesystem::temp_directory_path() /
                  ("pelmora_named_" + std::to_string(std::random_device{}())) / ParentName();
        std::filesystem::create_directories(parent_);
        ::setenv("TMPDIR", parent_.c_str(), 1);
        DownloadRoad::SetUp();
        if (hadTmp)
            ::setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    void TearDown() override {
        DownloadRoad::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(parent_.parent_path(), ec);
    }
    virtual std::string ParentName() const { return "p, then start the program again."; }
    std::filesystem::path parent_;
};

// The same road with the program folder in a folder whose name holds letters
// Windows-1252 lacks (a Russian desktop's Downloads).
class DownloadRoadInAForeignFolder : public DownloadRoadInANamedFolder {
protected:
    std::string ParentName() const override { return "\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438"; }
};

TEST_F(DownloadRoadInAForeignFolder, ATestNoHandOverListTakesIsToldWithItsFolderAsTheDiskNamesIt) {
    ASSERT_EQ(folder_.parent_path(), parent_);
    SaveThatNoHandOverListTakesIsToldAndHandedOverByALaterStart();
}

TEST_F(DownloadRoadInANamedFolder, ATestDatabaseDeletedWhileTheProgramRunsIsNamedAsItLies) {
    ASSERT_EQ(folder_.parent_path(), parent_);
    const std::filesystem::path database = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    const std::filesystem::path aside = folder_ / "DrkTest_DB_200run.db.aside";
    testing::DialogHarness h(SessionLogger());
    pelmora::MessageCapture boxes;
    ASSERT_NO_FATAL_FAILURE(DownloadTheSession(h, "gone"));
    CQelDownloadDlg& dlg = *h.dialog;
    ASSERT_NO_FATAL_FAILURE(DeleteKeepingACopy(database, aside));
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(boxes.Messages().size(), 1u);
    const std::string& told = boxes.Messages().back().text;
    const std::string report = told.substr(told.find("\n\n") + 2);
    EXPECT_EQ(report, "ERROR updating recordset in QEL Database '" + (folder_ / "DATABASE" / "DrkTest_DB_200run").string() +
                          ".db'.\nThe database file '" + database.string() +
                          "' is gone: it was deleted or moved while the program was running, and nothing more can be "
                          "written to it.\n\nWhat to do: put the file back into its folder (from where it was moved, "
                          "or from your backup), then press Save again. Or start DragPelmora again without it: it then "
                          "makes a new, empty test database, which lists none of the tests registered until now; "
                          "their test files stay where they are, and DragPelmora's Import registers each one again.");
    std::filesystem::rename(aside, database);
    dlg.reject();
}

// The test database file replaced by a copy while QelDownload runs: the Save
// says that the file was replaced and that nothing more is written to the
// one the program holds, never that the database is read-only; Save again
// opens the file now in its place and registers the test there.
TEST_F(DownloadRoad, ATestDatabaseReplacedWhileTheProgramRunsIsToldAndSaveAgainUsesTheNewFile) {
    const std::filesystem::path database = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    const std::filesystem::path copy = folder_ / "DATABASE" / "DrkTest_DB_200run.db.copy";
    const std::string drk = (folder_ / "DATA" / "replaced.drk").string();
    testing::DialogHarness h(SessionLogger());
    pelmora::MessageCapture boxes;
    ASSERT_NO_FATAL_FAILURE(DownloadTheSession(h, "replaced"));
    CQelDownloadDlg& dlg = *h.dialog;
    std::filesystem::copy_file(database, copy);
    std::filesystem::rename(copy, database);
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(boxes.Messages().size(), 1u);
    const std::string& told = boxes.Messages().back().text;
    EXPECT_EQ(told.rfind("The test was saved to '" + drk + "', but the test database did not register it.", 0), 0u)
        << told;
    EXPECT_NE(told.find("The database file '" + database.generic_string() +
                        "' was replaced while the program was running: another file was put in its place. The "
                        "program still holds the file it had opened, and nothing more is written to it.\n\nWhat to "
                        "do: to use the file now in its place, make sure it is the test database you want, then "
                        "press Save again."),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("readonly"), std::string::npos) << told;
    EXPECT_EQ(told.find("make sure you may write"), std::string::npos) << told;
    EXPECT_TRUE(dlg.RowRefused());
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'replaced.drk'")[0][0]),
              0);

    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'replaced.drk'")[0][0]),
              1);
    EXPECT_EQ(OnlyHandedOverFile(), drk);
}

// A folder made in the place of the test database file while QelDownload
// runs: the Save says that a folder now has the file's name and what to do,
// never that the database is read-only, and every Save again says it, until
// the file is back; then Save again registers the test.
TEST_F(DownloadRoad, AFolderMadeInPlaceOfTheTestDatabaseWhileTheProgramRunsIsToldAtEverySave) {
    const std::filesystem::path database = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    const std::filesystem::path aside = folder_ / "DrkTest_DB_200run.db.aside";
    const std::string drk = (folder_ / "DATA" / "infolder.drk").string();
    testing::DialogHarness h(SessionLogger());
    pelmora::MessageCapture boxes;
    ASSERT_NO_FATAL_FAILURE(DownloadTheSession(h, "infolder"));
    CQelDownloadDlg& dlg = *h.dialog;
    std::filesystem::rename(database, aside);
    std::filesystem::create_directory(database);
    const struct {
        const char* what;
    } saves[] = {
        {"' cannot be written: a folder now has its name. The program still holds the file it had opened, and "
         "nothing more is written to it."},
        {"' cannot be opened: a folder now has its name."},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.what);
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(boxes.Messages().size(), static_cast<std::size_t>(&save - saves + 1));
        const std::string& told = boxes.Messages().back().text;
        EXPECT_EQ(told.rfind("The test was saved to '" + drk + "', but the test database did not register it.", 0),
                  0u)
            << told;
        EXPECT_NE(told.find("The database file '" + database.generic_string() + save.what + "\n\nWhat to do: move or "
                            "rename that folder and put the test database back in its place (from where it was moved, "
                            "or from your backup), then press Save again."),
                  std::string::npos)
            << told;
        EXPECT_EQ(told.find("readonly"), std::string::npos) << told;
        EXPECT_EQ(told.find("make sure you may write"), std::string::npos) << told;
        EXPECT_TRUE(dlg.isVisible());
    }
    std::filesystem::remove(database);
    std::filesystem::rename(aside, database);
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(boxes.Messages().size(), 2u);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'infolder.drk'")[0][0]),
              1);
}

TEST_F(DownloadRoad, DialogDuringADownload) {
    // A download that has read 42 % and waits to be stopped.
    testing::DialogHarness h;
    h.services.makeProcess = [](tagDOWNLOAD_STATE& state) {
        return std::make_unique<CQelDownloadProcess>(state, [](tagDOWNLOAD_STATE& s) {
            s.loggerSerial = 123456;
            s.progress = 42;
            // Polled as a download polls between two blocks, until the stop comes.
            while (!s.stopRequest)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            s.stopAck = 1;
            return 8;
        });
    };
    CQelDownloadDlg& dlg = h.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Control<QLabel>("1383")->text() == "42 %"; }, h.kBoundMs));
    Picture(dlg, "download_42.png");
    EXPECT_EQ(h.Control<QLabel>("1384")->text(), "Download in progress...");
    EXPECT_EQ(h.Control<QProgressBar>("1369")->value(), 42);
    EXPECT_TRUE(h.List("1176")->isEnabled());  // the serial is known
    EXPECT_FALSE(h.Control<QPushButton>("1")->isEnabled());
    pelmora::MessageCapture boxes;
    dlg.reject();  // Cancel during the download: no question, the worker is stopped
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(DownloadRoad, SimulatedLoggerFromAnImageGivesTheSameImage) {
    testing::LoggerSetup setup;
    ManualLoggerClock clock;
    SimulatedLogger first(&clock);
    testing::SetUpLogger(first, setup);
    tagDOWNLOAD_STATE state;
    tagLOGGER_INFO info{};
    const std::string image1 = (folder_ / "one.imd").string();
    const std::string image2 = (folder_ / "two.imd").string();
    {
        CUsbLink link(first, clock);
        ASSERT_EQ(DownloadToImd(link, SaveFileChooser{}, image1, state, info), kDownloadDone);
    }
    std::unique_ptr<SimulatedLogger> second = LoggerConnection::SimulatedFromImage(image1);
    ASSERT_NE(second, nullptr);
    {
        CUsbLink link(*second, clock);
        state.ClearForStart();
        ASSERT_EQ(DownloadToImd(link, SaveFileChooser{}, image2, state, info), kDownloadDone);
    }
    std::ifstream a(image1, std::ios::binary), b(image2, std::ios::binary);
    std::string one((std::istreambuf_iterator<char>(a)), {}), two((std::istreambuf_iterator<char>(b)), {});
    ASSERT_EQ(one.size(), two.size());
    // Equal up to the time stamp, which the second download writes anew.
    EXPECT_EQ(one.substr(0, 0x11300), two.substr(0, 0x11300));
    EXPECT_EQ(LoggerConnection::SimulatedFromImage((folder_ / "missing.imd").string()), nullptr);
}

// A fault the simulated logger does not know is refused whole: the logger
// still downloads.
TEST_F(DownloadRoad, AnUnknownSimulatedFaultLeavesTheLoggerWhole) {
    for (const char* fault : {"", "HELD", "short-block", "unplugged-after-blocks=", "unplugged-after-blocks=2x",
                              "unplugged-after-blocks=-1"}) {
        ManualLoggerClock clock;
        SimulatedLogger logger(&clock);
        testing::SetUpLogger(logger, {});
        EXPECT_FALSE(LoggerConnection::ApplySimulatedFault(logger, fault)) << fault;
        CUsbLink link(logger, clock);
        tagDOWNLOAD_STATE state;
        tagLOGGER_INFO info{};
        EXPECT_EQ(DownloadToImd(link, SaveFileChooser{}, (folder_ / "image.imd").string(), state, info), kDownloadDone)
            << fault;
    }
}

TEST_F(DownloadRoad, ValueListPicture) {
    CQELGestioneDBProveDragster db;
    std::string error;
    ASSERT_EQ(db.OpenDatabase((folder_ / "DATABASE").string(), error), 1) << error;
    CDlg_ModifTabDBDragster dialog;
    dialog.SetTable("TAB_PILOTI");
    auto source = CDlg_ModifTabDBDragster::MakeSource(db, dialog.Kind());
    dialog.Prepare(*source);
    dialog.show();
    Picture(dialog, "value_list.png");
    EXPECT_EQ(dialog.windowTitle(), "Driver");
}

// The value list carries the picture of the main dialog's row of its table;
// the test-type list, which has no row, keeps the program's icon.
TEST_F(DownloadRoad, ValueListShowsThePictureOfItsTable) {
    CQELGestioneDBProveDragster db;
    std::string error;
    ASSERT_EQ(db.OpenDatabase((folder_ / "DATABASE").string(), error), 1) << error;
    const struct {
        const char* table;
        RowPicture picture;
    } cases[] = {{"TAB_VEICOLI", kPictureVehicle},
                 {"TAB_PILOTI", kPictureDriver},
                 {"TAB_CAMPIONATI", kPictureChampionship},
                 {"TAB_PISTE", kPictureTrack}};
    for (const auto& c : cases) {
        CDlg_ModifTabDBDragster dialog;
        dialog.SetTable(c.table);
        auto source = CDlg_ModifTabDBDragster::MakeSource(db, dialog.Kind());
        ASSERT_TRUE(dialog.Prepare(*source)) << c.table;
        const QImage expected = DrawRowPicture(c.picture).toImage();
        EXPECT_EQ(dialog.windowIcon().pixmap(expected.size()).toImage().convertToFormat(expected.format()), expected)
            << c.table;
    }
    CDlg_ModifTabDBDragster types;
    types.SetTable("QEL_TIPOPROVE");
    auto source = CDlg_ModifTabDBDragster::MakeSource(db, types.Kind());
    types.Prepare(*source);
    EXPECT_EQ(types.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

// A speedway the test database refuses: the one box says which name was not
// added, with the database's reason.
TEST_F(DownloadRoad, ARefusedValueListAddNamesWhatWasNotAdded) {
    CQELGestioneDBProveDragster db;
    std::string error;
    ASSERT_EQ(db.OpenDatabase((folder_ / "DATABASE").string(), error), 1) << error;
    ASSERT_TRUE(testdb::RefuseEveryWrite(folder_ / "DATABASE" / "DrkTest_DB_200run.db", true));
    CDlg_ModifTabDBDragster dialog;
    dialog.SetTable("TAB_PISTE");
    auto source = CDlg_ModifTabDBDragster::MakeSource(db, dialog.Kind());
    dialog.Prepare(*source);
    dialog.findChild<QLineEdit*>("1225")->setText("Dragway Nine");
    dialog.UpdateButtons();
    pelmora::MessageCapture boxes;
    dialog.findChild<QPushButton*>("1427")->click();
    ASSERT_EQ(boxes.Messages().size(), 1u);
    const std::string& text = boxes.Messages()[0].text;
    EXPECT_EQ(text.rfind("The speedway 'Dragway Nine' was not added.\n\nERROR updating recordset in QEL Database '", 0),
              0u)
        << text;
    EXPECT_NE(text.find(testdb::kRefusedText), std::string::npos) << text;
    std::vector<std::string> names;
    for (const pelmora::ValueListEntry& value : source->ListValues()) names.push_back(value.text);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Dragway Nine"), 0);
}

TEST_F(DownloadRoad, ARefusedValueListDeleteNamesWhatWasNotDeleted) {
    CQELGestioneDBProveDragster db;
    std::string error;
    ASSERT_EQ(db.OpenDatabase((folder_ / "DATABASE").string(), error), 1) << error;
    tagPISTA_DB ann;
    ann.name = "Ann";
    ASSERT_EQ(db.InsertPista(ann), 1);
    ASSERT_TRUE(testdb::RefuseEveryWrite(folder_ / "DATABASE" / "DrkTest_DB_200run.db", true));
    CDlg_ModifTabDBDragster dialog;
    dialog.SetTable("TAB_PISTE");
    auto source = CDlg_ModifTabDBDragster::MakeSource(db, dialog.Kind());
    dialog.Prepare(*source);
    auto* values = dialog.findChild<QListWidget*>("1423");
    const QList<QListWidgetItem*> found = values->findItems("Ann", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    values->setCurrentItem(found[0]);
    dialog.UpdateButtons();
    pelmora::MessageCapture boxes;
    dialog.findChild<QPushButton*>("1252")->click();
    ASSERT_EQ(boxes.Messages().size(), 1u);
    const std::string& text = boxes.Messages()[0].text;
    EXPECT_EQ(text.rfind("The speedway 'Ann' was not deleted; its tests keep it.\n\n", 0), 0u) << text;
    EXPECT_NE(text.find(testdb::kRefusedText), std::string::npos) << text;
    std::vector<std::string> names;
    for (const pelmora::ValueListEntry& value : source->ListValues()) names.push_back(value.text);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Ann"), 1);
}


// The main dialog on the session logger, its download done.
CQelDownloadDlg& OpenDownloaded(testing::DialogHarness& h) {
    PutSession(h);
    CQelDownloadDlg& dlg = h.Open({1, 0, "1.06.02", 0});
    EXPECT_TRUE(h.WaitCompleted());
    return dlg;
}

using valuelistuser::ClickValue;
using valuelistuser::ClickWhenEnabled;
using valuelistuser::TypeText;
using valuelistuser::WithValueList;

// The name field takes as much as DragPelmora opens: a test named with the
// longest name typed there, and one named by Browse with a longer name, opens
// in the analysis program; the keystroke past the limit is refused with why.
TEST_F(DownloadRoad, TheLongestNameTheFieldTakesGivesATestDragPelmoraOpens) {
    for (const bool browsed : {false, true}) {
        SCOPED_TRACE(browsed ? "browsed" : "typed");
        std::filesystem::remove_all(folder_ / "DATA");
        testing::DialogHarness h(SessionLogger());
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = OpenDownloaded(h);
        QLineEdit* name = h.Control<QLineEdit>("1003");
        const QString longName = browsed ? QStringLiteral("Valley strip heat 3 left lane 36chrs and then some more")
                                         : QStringLiteral("Valley strip heat 3 left lane 36chrs");
        if (browsed) {
            h.chosenTestFile = (folder_ / "DATA" / (longName.toStdString() + ".drk")).string();
            QTest::mouseClick(h.Control<QPushButton>("1372"), Qt::LeftButton);
            ASSERT_EQ(boxes.Messages().size(), 1u);
            EXPECT_NE(boxes.Messages()[0].text.find("has 55 characters"), std::string::npos) << boxes.Messages()[0].text;
            EXPECT_NE(boxes.Messages()[0].text.find("at most 39 characters"), std::string::npos);
        } else {
            name->setFocus();
            name->selectAll();
            TypeText(name, longName);
            ASSERT_TRUE(eventturns::PostedEventsDelivered());
            EXPECT_NE(tooltip::ReasonBelow(name).indexOf("at most 35 characters"), -1)
                << tooltip::ReasonBelow(name).toStdString();
        }
        EXPECT_EQ(name->text(), longName.left(35));
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        const std::string path = OnlyHandedOverFile();
        EXPECT_EQ(path, (folder_ / "DATA" / (longName.left(35).toStdString() + ".drk")).string());
        CQELGestioneDRKdragster test;
        test.CreateSensorManager(&db_);
        int err = -1;
        EXPECT_EQ(test.OpenDRKFile(path.c_str(), 1, &err, kMetric), 1) << "err " << err;
        EXPECT_EQ(pelmora::FieldToString(test.m_parGar.testName), longName.left(35).toStdString());
        pelmora::SqliteDatabase raw;
        raw.OpenFile(folder_ / "DATABASE" / "DrkTest_DB_200run.db", false);
        raw.ExecuteSQL("DELETE FROM TAB_PROVE");
    }
}

// A letter Windows-1252 lacks is refused where it is typed, in a value list
// and in the comment, with the reason; the field keeps what it held and the
// typing goes on there, and that is what the table, the test file and its
// row hold.
TEST_F(DownloadRoad, LettersNoTestFileHoldsAreRefusedInTheValueListsAndTheComment) {
    testing::DialogHarness h(SessionLogger());
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = OpenDownloaded(h);
    WithValueList(h.Control<QPushButton>("1251"), [&](pelmora::ValueListDialog& list) {
        QLineEdit* edit = list.findChild<QLineEdit*>("1225");
        edit->setFocus();
        TypeText(edit, QString::fromUtf8("\xC5\x81\xC3\xB3" "d\xC5\xBA Dragway"));
        EXPECT_EQ(edit->text(), QString::fromUtf8("\xC3\xB3" "d Dragway"));
        EXPECT_TRUE(eventturns::PostedEventsDelivered());
        ClickWhenEnabled(list, "1427");
        list.UpdateButtons();
        EXPECT_FALSE(list.findChild<QPushButton*>("1427")->isEnabled());  // no second such row
        QTest::keyClick(&list, Qt::Key_Escape);
    });
    ASSERT_EQ(boxes.Messages().size(), 2u);
    EXPECT_EQ(boxes.Messages()[0].text,
              pelmora::NameNotStorableText("speedway name", "\xC5\x81") + "\nThe name was left as it was.");
    EXPECT_EQ(boxes.Messages()[1].text,
              pelmora::NameNotStorableText("speedway name", "\xC5\xBA") + "\nThe name was left as it was.");
    EXPECT_EQ(pelmora::SqlValueToInteger(
                  Rows("SELECT COUNT(*) FROM TAB_PISTE WHERE NOME_PISTA = '\xC3\xB3" "d Dragway'").at(0).at(0)),
              1);
    EXPECT_EQ(pelmora::SqlValueToInteger(Rows("SELECT COUNT(*) FROM TAB_PISTE WHERE NOME_PISTA LIKE '%?%'").at(0).at(0)),
              0);

    auto* comment = h.Control<QPlainTextEdit>("1004");
    comment->setFocus();
    TypeText(comment, QString::fromUtf8("Run at \xC5\x82odz track"));
    EXPECT_EQ(comment->toPlainText(), "Run at odz track");
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    ASSERT_EQ(boxes.Messages().size(), 3u);
    EXPECT_EQ(boxes.Messages()[2].text,
              pelmora::NameNotStorableText("test comments", "\xC5\x82") + "\nThe comments were left as they were.");
    h.Control<QLineEdit>("1003")->setText("comment");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(pelmora::SqlValueToText(Rows("SELECT COMMENTO FROM TAB_PROVE").at(0).at(0)), "Run at odz track");
    CQELGestioneDRKdragster test;
    int err = -1;
    ASSERT_EQ(test.OpenDRKFile(OnlyHandedOverFile().c_str(), 0, &err, kMetric), 1) << "err " << err;
    EXPECT_EQ(pelmora::FieldToString(test.m_parGar.comments), "Run at odz track");
}

// The value list writes to the database at once: however it closes, the main
// list shows the table as it is, keeps its own choice unless the user chose
// another there, and Save stores no code that has no row. A renamed or
// deleted value is also followed by the settings, so no start brings it back.
TEST_F(DownloadRoad, TheMainListsFollowTheValueListHoweverItCloses) {
    WriteText(folder_ / "config" / "QEL_scaricocentraline.ini",
              "[Ultimo_Circuito]\r\nCircuito=Santa Pod\r\n[idlogger_0]\r\nPilota=Ann\r\nVeicolo=Junior 7\r\n"
              "Pista=Santa Pod\r\nCampionato=4\r\n[vehicle_123456]\r\nVeicolo=Junior 7\r\n"
              "[driver_123456]\r\nPilota=Ann\r\n");
    testing::DialogHarness h(SessionLogger());
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = OpenDownloaded(h);
    ASSERT_EQ(h.List("1340")->currentText(), "Junior 7");
    ASSERT_EQ(h.List("1177")->currentText(), "Santa Pod");
    ASSERT_EQ(h.List("1176")->currentText(), "Ann");

    const QString renamed = QString::fromUtf8("Junior 7 M\xC3\xBCller");
    WithValueList(h.Control<QPushButton>("1250"), [&](pelmora::ValueListDialog& list) {
        valuelistuser::RenameValue(list, "Junior 7", renamed);
        QTest::keyClick(&list, Qt::Key_Escape);
    });
    EXPECT_EQ(h.List("1340")->currentText(), renamed);
    EXPECT_EQ(h.List("1340")->findText("Junior 7", Qt::MatchExactly | Qt::MatchCaseSensitive), -1);

    WithValueList(h.Control<QPushButton>("1251"), [&](pelmora::ValueListDialog& list) {
        ClickValue(list, "Santa Pod");
        ClickWhenEnabled(list, "1252");
        list.close();  // the window's close button
    });
    EXPECT_EQ(h.List("1177")->findText("Santa Pod"), -1);
    EXPECT_EQ(h.List("1177")->currentText(), "None");

    // OK without a choice there keeps the choice of the main list.
    WithValueList(h.Control<QPushButton>("1252"), [&](pelmora::ValueListDialog& list) {
        QTest::mouseClick(list.findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    EXPECT_EQ(h.List("1176")->currentText(), "Ann");
    EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;

    const std::string settings = ReadText(folder_ / "config" / "QEL_scaricocentraline.ini");
    EXPECT_EQ(settings.find("Santa Pod"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("Veicolo=Junior 7\r\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("[Ultimo_Circuito]\r\nCircuito=None\r\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("[vehicle_123456]\r\nVeicolo=Junior 7 M\xFCller\r\n"), std::string::npos) << settings;

    h.Control<QLineEdit>("1003")->setText("followed");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const std::vector<pelmora::SqlRow> rows =
        Rows("SELECT CODICE_VEICOLO, CODICE_PISTA, CODICE_PILOTA FROM TAB_PROVE");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(pelmora::SqlValueToInteger(rows[0][0]), 3);
    EXPECT_EQ(pelmora::SqlValueToInteger(rows[0][1]), 0);
    EXPECT_EQ(pelmora::SqlValueToInteger(rows[0][2]), 1);
    CQELGestioneDRKdragster saved;
    int err = -1;
    ASSERT_EQ(saved.OpenDRKFile(OnlyHandedOverFile().c_str(), 0, &err, kMetric), 1) << "err " << err;
    EXPECT_EQ(pelmora::FieldToString(saved.m_parGar.vehicle), "Junior 7 M\xFCller");
    EXPECT_EQ(pelmora::FieldToString(saved.m_parGar.track), "None");

    // The next start adds neither old name again.
    testing::DialogHarness again(SessionLogger());
    PutSession(again);
    CQelDownloadDlg& next = again.Open({1, 0, "1.06.02", 0});
    EXPECT_EQ(pelmora::SqlValueToInteger(
                  Rows("SELECT COUNT(*) FROM TAB_VEICOLI WHERE NOME_VEICOLO = 'Junior 7'").at(0).at(0)), 0);
    EXPECT_EQ(pelmora::SqlValueToInteger(
                  Rows("SELECT COUNT(*) FROM TAB_PISTE WHERE NOME_PISTA = 'Santa Pod'").at(0).at(0)), 0);
    pelmora::MessageCapture yes(pelmora::ResultYes);
    next.reject();
}

// A folder whose name holds an apostrophe, a semicolon or a comma (as folder
// names may), chosen with Browse or remembered from the last save: the test
// is saved in that folder, its row and its hand-over entry name it, and the
// analysis program opens it; no other folder is made.
TEST_F(DownloadRoad, ATestIsSavedInTheChosenFolderWhateverSignsItsNameHolds) {
    const std::filesystem::path chosen = folder_ / "DATA" / "Bob's runs; heat 1, left";
    for (const bool browsed : {true, false}) {
        SCOPED_TRACE(browsed ? "browsed" : "remembered");
        std::filesystem::remove_all(folder_ / "DATA");
        std::filesystem::create_directories(chosen);
        std::filesystem::remove(folder_ / "config" / "QEL_scaricocentraline.ini");
        {
            pelmora::SqliteDatabase raw;
            raw.OpenFile(folder_ / "DATABASE" / "DrkTest_DB_200run.db", false);
            raw.ExecuteSQL("DELETE FROM TAB_PROVE");
        }
        if (!browsed) {
            // The test saved last, which the settings remember.
            WriteText(chosen / "earlier.drk", "earlier");
            WriteText(folder_ / "config" / "QEL_scaricocentraline.ini",
                      "[DrkFileSet]\r\nDrk_NewFile=" + (chosen / "earlier.drk").string() + "\r\n");
        }
        testing::DialogHarness h(SessionLogger());
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = OpenDownloaded(h);
        if (browsed) {
            h.chosenTestFile = (chosen / "heat.drk").string();
            QTest::mouseClick(h.Control<QPushButton>("1372"), Qt::LeftButton);
        } else {
            h.Control<QLineEdit>("1003")->setText("heat");
        }
        EXPECT_EQ(h.Control<QLineEdit>("1376")->text().toStdString(), (chosen / "heat.drk").string());
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
        EXPECT_TRUE(std::filesystem::exists(chosen / "heat.drk"));
        EXPECT_TRUE(std::filesystem::exists(chosen / "heat.imd"));
        std::vector<std::string> folders;
        for (const auto& entry : std::filesystem::directory_iterator(folder_ / "DATA"))
            folders.push_back(entry.path().filename().string());
        EXPECT_EQ(folders, std::vector<std::string>{chosen.filename().string()});
        const std::vector<pelmora::SqlRow> rows = Rows("SELECT PATH_FILE, NOME_FILE FROM TAB_PROVE");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(pelmora::SqlValueToText(rows[0][0]), chosen.string() + "/");
        EXPECT_EQ(pelmora::SqlValueToText(rows[0][1]), "heat.drk");
        const std::string path = OnlyHandedOverFile();
        EXPECT_EQ(path, (chosen / "heat.drk").string());
        CQELGestioneDRKdragster test;
        test.CreateSensorManager(&db_);
        int err = -1;
        EXPECT_EQ(test.OpenDRKFile(path.c_str(), 1, &err, kMetric), 1) << "err " << err;
        EXPECT_NE(ReadText(folder_ / "config" / "QEL_scaricocentraline.ini")
                      .find("Drk_NewFile=" + (chosen / "heat.drk").string() + "\r\n"),
                  std::string::npos);
    }
}

// A new download saved where a registered test's file was deleted, through a
// folder reached by a link, is a test of its own: it gets one row, naming its
// file as the save named it, and the old test's row is told once.
TEST_F(DownloadRoad, ANewDownloadSavedThroughALinkedFolderWhereATestWasDeletedGetsOneRowOfItsOwn) {
    namespace fs = std::filesystem;
    const fs::path real = folder_ / "DATA" / "season";
    const fs::path linked = folder_ / "linked";
    fs::create_directories(real);
    fs::create_directory_symlink(real, linked);
    std::time_t saved = 0;
    for (const fs::path& chosen : {real / "heat.drk", linked / "heat.drk"}) {
        SCOPED_TRACE(chosen.string());
        fs::remove(real / "heat.drk");
        fs::remove(real / "heat.imd");
        WaitForTheClockToLeave(saved);
        testing::DialogHarness h(SessionLogger());
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = OpenDownloaded(h);
        h.chosenTestFile = chosen.string();
        QTest::mouseClick(h.Control<QPushButton>("1372"), Qt::LeftButton);
        ASSERT_EQ(h.Control<QLineEdit>("1376")->text().toStdString(), chosen.string());
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        saved = std::time(nullptr);
        if (chosen == real / "heat.drk") {
            EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
        } else {
            ASSERT_EQ(boxes.Messages().size(), 1u);
            EXPECT_NE(boxes.Messages()[0].text.find("names '" + chosen.string() + "', which now holds another test"),
                      std::string::npos)
                << boxes.Messages()[0].text;
        }
    }
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_TRUE(fs::is_regular_file(real / "heat.drk"));
    const std::vector<pelmora::SqlRow> rows = Rows("SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE ORDER BY CODICE_PROVA");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(pelmora::SqlValueToText(rows[0][0]), (real / "heat.drk").string());
    EXPECT_EQ(pelmora::SqlValueToText(rows[1][0]), (linked / "heat.drk").string());  // as a save names a new test
}

}  // namespace
}  // namespace qeldownload
