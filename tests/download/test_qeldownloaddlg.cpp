#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <QTest>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/xwinapp/xapplication.h"
#include "dialog_harness.h"
#include "download/qelgestioneini.h"
#include "download_fixture.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "tests/support/event_turns.h"
#include "tests/support/foreign_folders.h"
#include "tests/support/key_typing.h"
#include "tests/support/link_loops.h"
#include "tests/support/tool_tip.h"
#include "tests/support/value_list_user.h"

namespace qeldownload {
namespace {

using testing::DialogHarness;

class MainDialog : public testing::DownloadFolder {
protected:
    long long Scalar(const std::string& sql) {
        pelmora::SqliteDatabase raw;
        raw.OpenFile(DatabaseFile(), true);
        return pelmora::SqlValueToInteger(raw.Query(sql).at(0).at(0));
    }
    void Sql(const std::string& sql) {
        pelmora::SqliteDatabase raw;
        raw.OpenFile(DatabaseFile(), false);
        raw.ExecuteSQL(sql);
    }
    std::string Data() const { return (Folder() / "DATA").string() + "/"; }
};

TEST_F(MainDialog, TitleEraseBoxAndProposedName) {
    const struct {
        DialogStart start;
        const char* title;
        bool eraseChecked;
    } cases[] = {
        {{1, 0, "1.06.02", 0}, "QelDownload 1.06.02", true},
        {{1, 1, "", 0}, "QelDownload  -  Release 1.06.01 of May 25. 2010  ", false},
        {{0, 1, "", 1}, "QelDownload  -  Release 1.06.01 of May 25. 2010   - IMD RECOVER - ENABLED NEW DRVR", false},
    };
    for (const auto& c : cases) {
        DialogHarness h;
        h.logger->present = false;
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open(c.start);
        EXPECT_EQ(dlg.windowTitle().toStdString(), c.title);
        EXPECT_EQ(h.Control<QCheckBox>("1374")->isChecked(), c.eraseChecked) << c.title;
        EXPECT_TRUE(QRegularExpression("^test_\\d{4}[A-Z][a-z]{2}\\d{2}_\\d{6}[AP]M$")
                        .match(h.Control<QLineEdit>("1003")->text())
                        .hasMatch());
        // Without a test database file the lists are hidden, the labels stay.
        EXPECT_TRUE(h.List("1176")->isHidden());
        EXPECT_TRUE(h.Control<QPushButton>("1252")->isHidden());
        EXPECT_TRUE(h.Control<QLabel>("1116")->isHidden());
        EXPECT_FALSE(h.Control<QLabel>("1114")->isHidden());
        EXPECT_EQ(h.Control<QPushButton>("1001")->isHidden(), c.start.downloadEnabled == 1);
        EXPECT_FALSE(h.Control<QPushButton>("1373")->isVisible());
    }
}

TEST_F(MainDialog, SaveWritesTestImageRowSettingsAndHandOver) {
    CreateDatabase();
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (4, 'Ann')");
    Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (6, 'Winter')");
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open();
    EXPECT_FALSE(h.Control<QPushButton>("1")->isEnabled());
    EXPECT_FALSE(h.List("1176")->isEnabled());  // until the logger's serial is known
    ASSERT_TRUE(h.WaitCompleted());
    EXPECT_EQ(h.Control<QLabel>("1384")->text(), "Download completed!");
    EXPECT_EQ(h.Control<QLabel>("1383")->text(), "100 %");
    EXPECT_EQ(dlg.LoggerSerial(), 123456);
    EXPECT_TRUE(h.List("1176")->isEnabled());
    EXPECT_TRUE(h.Control<QPushButton>("1")->isEnabled());
    EXPECT_EQ(h.List("1340")->currentText(), "None");

    h.Control<QLineEdit>("1003")->setText("Run.7, final");
    EXPECT_EQ(h.Control<QLineEdit>("1003")->text(), "Run7 final");
    h.Choose("1176", "Ann");
    h.Choose("1178", "Winter");
    h.Control<QPlainTextEdit>("1004")->setPlainText("windy");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages()[0].text;

    const std::filesystem::path data = Folder() / "DATA";
    EXPECT_TRUE(std::filesystem::exists(data / "Run7 final.drk"));  // one folder level made
    EXPECT_EQ(ReadText(data / "Run7 final.imd"), ReadText(Folder() / "qelDownloadTmp.IMD"));
    EXPECT_EQ(std::string(h.lastPargar.driver), "Ann");
    EXPECT_EQ(std::string(h.lastPargar.testName), "Run7 final");
    EXPECT_EQ(std::string(h.lastPargar.comments), "windy");
    EXPECT_EQ(std::string(h.lastPargar2.championship), "Winter");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_PROVA = 'Run7 final' AND NOME_FILE = 'Run7 final.drk' "
                     "AND PATH_FILE = '" + Data() + "' AND CODICE_PILOTA = 4 AND CODICE_CAMPIONATO = 6 "
                     "AND CODICE_VEICOLO = 0 AND CODICE_PISTA = 0 AND NUMERO_GIRI_PROVA = 3 AND COMMENTO = 'windy'"),
              1);
    EXPECT_EQ(ReadText(Folder() / "FileToOpen.kjs"),
              "[GENERAL]\r\nPATH_0001=" + Data() + "\r\nNAME_0001=Run7 final.drk\r\nNFILES=1\r\n");
    const std::string settings = ReadText(SettingsFile());
    EXPECT_NE(settings.find("[idlogger_0]\r\nPilota=Ann\r\nVeicolo=None\r\nPista=None\r\nCampionato=6\r\n"),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find("[driver_123456]\r\nPilota=Ann\r\n"), std::string::npos);
    EXPECT_NE(settings.find("Drk_NewFile=" + Data() + "Run7 final.drk"), std::string::npos);
    EXPECT_TRUE(h.logger->Erased());
    EXPECT_EQ(dlg.EraseDone(), 1);
}

// The settings file cannot be written at Save (its disk is full): the test
// is saved all the same, and one box says why the choices and the folder of
// this save were not kept. OK then closes the program, so the box says that
// they are lost with it and what to do before the next start, never to save
// again; a save that failed leaves the dialog open, and Save saves them again.
TEST_F(MainDialog, SaveWhoseSettingsCannotBeWrittenSaysSoOnceAndSavesTheTest) {
    CreateDatabase();
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (4, 'Ann')");
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (5, 'Bob')");
    const std::string head = "The settings file '" + SettingsFile().string() +
                             "' cannot be saved: there is no space left on the disk.\nFree some space on that disk";
    for (const bool converted : {true, false}) {
        SCOPED_TRACE(converted ? "saved" : "conversion failed");
        DialogHarness h;
        h.convertSucceeds = converted;
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open();
        ASSERT_TRUE(h.WaitCompleted());
        h.Control<QLineEdit>("1003")->setText(converted ? "Full disk" : "Not converted");
        // Each save chooses another driver: the program keeps what a failed
        // write meant to write, and writing it again would change nothing.
        h.Choose("1176", converted ? "Ann" : "Bob");
        const std::string before = ReadText(SettingsFile());
        pelmora::AtomicFile::SetFailureHook(
            [&](const std::filesystem::path& target) { return target == SettingsFile(); });
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        pelmora::AtomicFile::SetFailureHook({});
        EXPECT_EQ(ReadText(SettingsFile()), before);
        if (!converted) {
            ASSERT_EQ(boxes.Messages().size(), 2u);
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(boxes.Messages()[1].text,
                      head + ", then save again.\nThe program keeps these settings only until it ends.");
            pelmora::MessageCapture yes(pelmora::ResultYes);
            dlg.reject();
            continue;
        }
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text,
                  head + " before the next start.\nThe program ends now without these settings (the folder of this "
                         "save and the names chosen for it); the next start reads what the file held before.");
        const std::filesystem::path test = Folder() / "DATA" / "Full disk.drk";
        EXPECT_TRUE(std::filesystem::exists(test));
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'Full disk.drk'"), 1);
        std::string proposed;
        CQELGestioneINI().GetDrkNewFile(proposed, "", 0);
        EXPECT_EQ(proposed, test.string());
    }
}

TEST_F(MainDialog, ExistingNameProposesTheNextNumber) {
    for (const int answer : {int(pelmora::ResultYes), int(pelmora::ResultNo)}) {
        std::filesystem::create_directories(Folder() / "DATA");
        WriteText(Folder() / "DATA" / "TEST.drk", "old");
        WriteText(Folder() / "DATA" / "TEST_001.drk", "old");
        DialogHarness h;
        CQelDownloadDlg& dlg = h.Open({1, 1, "", 0});
        ASSERT_TRUE(h.WaitCompleted());
        h.Control<QLineEdit>("1003")->setText("TEST");
        pelmora::MessageCapture boxes(answer);
        dlg.accept();
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text,
                  "Test TEST already exists.\nClick YES to modify the name in TEST_002.\nClick NO to set new name "
                  "manually.");
        EXPECT_EQ(std::filesystem::exists(Folder() / "DATA" / "TEST_002.drk"), answer == pelmora::ResultYes);
        EXPECT_EQ(std::filesystem::exists(Folder() / "DATA" / "TEST_002.imd"), answer == pelmora::ResultYes);
        EXPECT_EQ(dlg.isVisible(), answer == pelmora::ResultNo);
        EXPECT_FALSE(h.logger->Erased());  // the box started unchecked
        std::filesystem::remove_all(Folder() / "DATA");
        std::filesystem::remove(Folder() / "FileToOpen.kjs");
    }
}

TEST_F(MainDialog, SaveFailuresWriteNothingFurther) {
    struct Case {
        const char* name;
        std::function<void(DialogHarness&, CQelDownloadDlg&, const std::filesystem::path&)> arrange;
        std::string message;
        pelmora::MessageIcon icon;  // the path's box is a plain one, the others warn
        bool withPath = false;      // the failed path and the reason follow
    } cases[] = {
        {"two folder levels missing",
         [](DialogHarness& h, CQelDownloadDlg&, const std::filesystem::path& folder) {
             h.chosenTestFile = (folder / "a" / "b" / "run.drk").string();
             h.Control<QPushButton>("1372")->click();
         },
         // The folder that cannot be made, the system's reason and what to do.
         "Please check the path of file,\nsystem cannot create specified path.\n'" + (Folder() / "a" / "b").string() +
             "': the folder above it does not exist either (Save makes one missing folder, not more).\nPlease choose "
             "an existing folder with Browse and save again.",
         pelmora::MessageIcon::Information},
        {"image missing",
         [](DialogHarness&, CQelDownloadDlg&, const std::filesystem::path& folder) {
             std::filesystem::remove(folder / "qelDownloadTmp.IMD");
         },
         "IMD file not found, it is impossible to create the DRK file.\nTry to download data from your logger again.",
         pelmora::MessageIcon::Warning},
        {"conversion fails", [](DialogHarness& h, CQelDownloadDlg&, const std::filesystem::path&) {
             h.convertSucceeds = false;
         },
         "Error creating DRK file.", pelmora::MessageIcon::Warning, true},
    };
    for (const Case& c : cases) {
        DialogHarness h;
        CQelDownloadDlg& dlg = h.Open();
        ASSERT_TRUE(h.WaitCompleted()) << c.name;
        c.arrange(h, dlg, Folder());
        pelmora::MessageCapture boxes;
        dlg.accept();
        ASSERT_EQ(boxes.Messages().size(), 1u) << c.name;
        const std::string copy = std::filesystem::path(dlg.TargetPath()).replace_extension(".imd").string();
        EXPECT_EQ(boxes.Messages()[0].text,
                  c.message + (c.withPath ? "\n'" + dlg.TargetPath() +
                                                "': the downloaded data cannot be converted into a test file.\n"
                                                "Save left the image copy '" + copy +
                                                "'; it keeps the data that was to be converted.\nDownloading again "
                                                "gives the same data: the logger's memory was not erased. Keep the "
                                                "image copy, which holds the data as the logger gave it, and send it "
                                                "to support."
                                          : ""));
        EXPECT_EQ(boxes.Messages()[0].icon, c.icon) << c.name;
        EXPECT_TRUE(dlg.isVisible()) << c.name;
        EXPECT_EQ(dlg.Saved(), 0);
        EXPECT_FALSE(std::filesystem::exists(Folder() / "FileToOpen.kjs")) << c.name;
        EXPECT_FALSE(h.logger->Erased()) << c.name;
        pelmora::MessageCapture yes(pelmora::ResultYes);
        dlg.reject();
    }
}

TEST_F(MainDialog, FailedTestFileNamesThePathAndWhyAndIsNotProposedAgain) {
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open();
    ASSERT_TRUE(h.WaitCompleted());
    const std::string before = ReadText(SettingsFile());
    // The image copy beside the test file cannot be written: a folder holds its name.
    const std::filesystem::path target = Folder() / "Blocked" / "run.drk";
    std::filesystem::create_directories(Folder() / "Blocked" / "run.imd");
    h.convertSucceeds = false;  // the converter reads that copy
    h.chosenTestFile = target.string();
    h.Control<QPushButton>("1372")->click();
    ASSERT_EQ(dlg.TargetPath(), target.string());
    pelmora::MessageCapture boxes;
    dlg.accept();
    ASSERT_EQ(boxes.Messages().size(), 1u);
    // The copy is written beside and renamed into place: the system refuses
    // to rename a file over a folder, which is said as DragPelmora says it.
    EXPECT_EQ(boxes.Messages()[0].text, "Error creating DRK file.\nThe image copy '" +
                                            (Folder() / "Blocked" / "run.imd").string() +
                                            "' cannot be written: a folder now has its name.\nPlease move or rename "
                                            "that folder, or choose another folder with Browse, and save again.");
    EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
    // After the failed save the settings propose what they proposed before.
    EXPECT_EQ(ReadText(SettingsFile()).find("Blocked"), std::string::npos) << ReadText(SettingsFile());
    CQELGestioneINI ini;
    std::string proposed;
    ini.GetDrkNewFile(proposed, "", 0);
    std::string proposedBefore;
    {
        const auto at = before.find("Drk_NewFile=");
        if (at != std::string::npos)
            proposedBefore = before.substr(at + 12, before.find('\r', at) - at - 12);
    }
    EXPECT_EQ(proposed, proposedBefore);
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

TEST_F(MainDialog, DeclinedCloseKeepsTheDatabaseForALaterSave) {
    CreateDatabase();
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open({1, 1, "", 0});
    ASSERT_TRUE(h.WaitCompleted());
    {
        pelmora::MessageCapture no(pelmora::ResultNo);
        dlg.close();
        ASSERT_EQ(no.Messages().size(), 1u);
        EXPECT_EQ(no.Messages()[0].text, "You DID NOT SAVE data!\n\nDo you really want to exit now?");
    }
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Database().IsOpen(), 1);
    h.Control<QLineEdit>("1003")->setText("later");
    dlg.accept();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_PROVA = 'later'"), 1);
}

// Blanks typed around the test's name are left out of the test, its file and
// its row; a name of blanks only is no name, and OK asks as it does without one.
TEST_F(MainDialog, BlanksAroundTheTypedNameAreLeftOut) {
    CreateDatabase();
    {
        DialogHarness h;
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open();
        ASSERT_TRUE(h.WaitCompleted());
        QLineEdit* name = h.Control<QLineEdit>("1003");
        name->selectAll();
        QTest::keyClicks(name, "  Spring meet 2  ");
        EXPECT_EQ(name->text(), "  Spring meet 2  ");  // the edit keeps what is typed
        EXPECT_EQ(h.Control<QLineEdit>("1376")->text().toStdString(), Data() + "Spring meet 2.drk");
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages()[0].text;
        EXPECT_TRUE(std::filesystem::exists(Folder() / "DATA" / "Spring meet 2.drk"));
        EXPECT_EQ(std::string(h.lastPargar.testName), "Spring meet 2");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_PROVA = 'Spring meet 2' AND "
                         "NOME_FILE = 'Spring meet 2.drk'"),
                  1);
        EXPECT_NE(ReadText(Folder() / "FileToOpen.kjs").find("NAME_0001=Spring meet 2.drk\r\n"), std::string::npos);
    }
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open({1, 1, "", 0});
    ASSERT_TRUE(h.WaitCompleted());
    QLineEdit* name = h.Control<QLineEdit>("1003");
    name->selectAll();
    QTest::keyClicks(name, "   ");
    pelmora::MessageCapture no(pelmora::ResultNo);
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(no.Messages().size(), 1u);
    // The question says what is missing.
    EXPECT_EQ(no.Messages()[0].text, "The test has no name: type one in \"Name (necessary)\" and press Save to save it.\n\nYou DID NOT SAVE "
                                     "data!\n\nDo you really want to exit now?");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE"), 1);
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

TEST_F(MainDialog, NotSavedQuestionOfOkDefaultsToNoAndOfCloseToYes) {
    CreateDatabase();
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open({1, 1, "", 0});
    ASSERT_TRUE(h.WaitCompleted());
    h.Control<QLineEdit>("1003")->setText("");
    pelmora::MessageCapture no(pelmora::ResultNo);
    dlg.accept();  // OK with nothing saved and no name
    dlg.close();
    ASSERT_EQ(no.Messages().size(), 2u);
    EXPECT_EQ(no.Messages()[0].text, "The test has no name: type one in \"Name (necessary)\" and press Save to save it.\n\nYou DID NOT SAVE "
                                     "data!\n\nDo you really want to exit now?");
    EXPECT_EQ(no.Messages()[1].text, "You DID NOT SAVE data!\n\nDo you really want to exit now?");
    EXPECT_EQ(no.Messages()[0].defaultButton, pelmora::ResultNo);
    EXPECT_EQ(no.Messages()[1].defaultButton, pelmora::ResultYes);
    EXPECT_TRUE(dlg.isVisible());
}

// A refused save names the image copy it leaves beside the test file's place,
// which keeps the data. A copy that a full disk kept from being written whole
// is not there, and is neither converted nor named as kept: the box names it
// as the file that could not be written, and a copy of that name an earlier
// save left stays as it was. Data that cannot be converted is said to be so,
// with what to do with the copy that keeps it: a new download gives the same.
TEST_F(MainDialog, AFailedConversionTellsAFullDiskAndABadImageAsSuch) {
    using Failure = CGestioneIMD::Failure;
    const std::string fullDisk = "there is no space left on the disk.\nPlease free some space on that disk, or choose "
                                 "another folder with Browse, and save again.";
    const std::string converted = "the data that was to be converted";
    const std::string downloaded = "the downloaded data";
    struct Case {
        const char* name;
        int downloadEnabled;
        DownloadServices::ConvertFailure failure;
        bool copyFails;     // the disk is full before the image copy is whole
        std::string why;    // after "'<path>': ", the copy's line left out
        std::string keeps;  // what the image copy keeps, as its line says
    } cases[] = {
        {"full disk", 1, {Failure::kWriteFailed, ENOSPC}, false, fullDisk, downloaded},
        {"full disk in recovery", 0, {Failure::kWriteFailed, ENOSPC}, false, fullDisk, "the data of the image loaded"},
        {"full disk at the copy", 1, {}, true, fullDisk, ""},
        // Said as DragPelmora says it, never in the system's words.
        {"a folder the user may not write", 1, {Failure::kWriteFailed, EACCES}, false,
         "you may not write to the file or its folder.\nPlease make the file and its folder writable for your user, "
         "or choose another folder with Browse, and save again.",
         downloaded},
        {"empty image in recovery", 0, {Failure::kImageEmpty, 0}, false,
         "the logger image is empty: it holds no downloaded data.\nPlease load another image file.", converted},
        {"cut image in recovery", 0, {Failure::kImageCut, 0}, false,
         "the logger image is cut short: part of the downloaded data is missing.\nPlease load another image file.",
         converted},
        {"cut image after a download", 1, {Failure::kImageCut, 0}, false,
         "the logger image is cut short: part of the downloaded data is missing.\nPlease download the data from "
         "your logger again.",
         converted},
        {"not an image", 0, {Failure::kNotAnImage, 0}, false,
         "the file loaded is not a logger image.\nPlease load another image file.", converted},
        // A logger without a test is never sent to support.
        {"no test in the logger", 1, {Failure::kNoTests, 0}, false,
         "the logger holds no test.\nPlease record a test with the logger, then download again.", converted},
        {"no test in the image loaded", 0, {Failure::kNoTests, 0}, false,
         "the image loaded holds no test.\nPlease load another image file.", converted},
        // A new download gives the same data: the box says what to do with the copy.
        {"data that cannot be converted", 1, {Failure::kNotConverted, 0}, false,
         "the downloaded data cannot be converted into a test file.\nDownloading again gives the same data: the "
         "logger's memory was not erased. Keep the image copy, which holds the data as the logger gave it, and send "
         "it to support.",
         converted},
        {"data that cannot be converted in recovery", 0, {Failure::kNotConverted, 0}, false,
         "the data of the image loaded cannot be converted into a test file.\nKeep the image copy, which holds the "
         "data of the image loaded, and send it to support; or load another image file.",
         converted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(Folder() / "qelDownloadTmp.IMD", "IMD image");
        DialogHarness h;
        h.convertSucceeds = c.copyFails;  // a conversion of what is there would make a test
        h.convertFailure = c.failure;
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open({c.downloadEnabled, 1, "", 0});
        if (c.downloadEnabled) {
            ASSERT_TRUE(h.WaitCompleted());
        }
        const std::filesystem::path copy = std::filesystem::path(dlg.TargetPath()).replace_extension(".imd");
        if (c.copyFails) {
            std::filesystem::create_directories(copy.parent_path());
            WriteText(copy, "an earlier save's image");
            pelmora::AtomicFile::SetFailureHook([&](const std::filesystem::path& target) { return target == copy; });
        }
        dlg.accept();
        pelmora::AtomicFile::SetFailureHook({});
        ASSERT_EQ(boxes.Messages().size(), 1u);
        const std::string kept =
            c.copyFails ? "" : "Save left the image copy '" + copy.string() + "'; it keeps " + c.keeps + ".\n";
        const std::size_t advice = c.why.find('\n') + 1;
        // The file whose write failed: the copy, when it is what failed.
        const std::string named = c.copyFails ? "The image copy '" + copy.string() + "' cannot be written: "
                                              : "'" + dlg.TargetPath() + "': ";
        EXPECT_EQ(boxes.Messages()[0].text,
                  "Error creating DRK file.\n" + named + c.why.substr(0, advice) + kept + c.why.substr(advice));
        EXPECT_EQ(dlg.Saved(), 0);
        // The image the save copied: the one downloaded, or the one loaded.
        EXPECT_TRUE(ReadText(copy) ==
                    (c.copyFails ? "an earlier save's image" : ReadText(Folder() / "qelDownloadTmp.IMD")));
        EXPECT_FALSE(std::filesystem::exists(dlg.TargetPath()));
        EXPECT_EQ(h.converts, c.copyFails ? 0 : 1);
        pelmora::MessageCapture yes(pelmora::ResultYes);
        dlg.reject();
        std::filesystem::remove_all(Folder() / "DATA");
    }
}

// A test database that a start of DragPelmora opened before (its main
// settings file keeps so) and that is gone now is told at the start, with
// what becomes of the tests and how to bring them back. A program folder
// where no database was ever opened (a first start, an older program's
// settings) starts without a word, as does one whose database is there.
TEST_F(MainDialog, ATestDatabaseDragPelmoraOpenedBeforeAndNowGoneIsToldAtTheStart) {
    const std::string gone =
        "The test database '" + DatabaseFile().string() +
        "' is missing: it was deleted or moved since DragPelmora last opened it. QelDownload saves the tests it "
        "downloads meanwhile without registering them; DragPelmora registers each one when it opens it.\n\nWhat to "
        "do: to keep the tests registered until now, put the old database file back in its place from your backup "
        "before DragPelmora starts again. Without it, DragPelmora's next start makes a new, empty test database, which "
        "lists none of the tests registered until now; their test files stay where they are (those QelDownload saved "
        "lie in the DATA folder '" + Data().substr(0, Data().size() - 1) + "'), and DragPelmora's \"Import test "
        "file\" registers them again.";
    // A folder left empty may be a disk that is only away: not told as deleted.
    const std::string away =
        "The test database '" + DatabaseFile().string() + "' is not there, and the folder '" +
        DatabaseFile().parent_path().string() +
        "' that held it is empty or not there: the disk or network folder that holds it may not be connected or "
        "mounted now, or it was deleted or moved since DragPelmora last opened it. QelDownload saves the tests it "
        "downloads meanwhile without registering them; DragPelmora registers each one when it opens it.\n\nWhat to "
        "do: if the disk or network folder that holds it is only away, close QelDownload, connect or mount it, then "
        "start QelDownload again: the test database is opened there as it was. Otherwise, to keep the tests "
        "registered until now, put the old database file back in its place from your backup before DragPelmora "
        "starts again. Without it, DragPelmora's next start makes a new, empty test database, which lists none of "
        "the tests registered until now; their test files stay where they are (those QelDownload saved lie in the "
        "DATA folder '" + Data().substr(0, Data().size() - 1) + "'), and DragPelmora's \"Import test file\" "
        "registers them again.";
    const struct {
        const char* name;
        const char* mainIni;  // DragPelmora's main settings file, when there is one
        bool database;
        bool folderKeepsTheRest;  // another file stays in the database's folder
        std::vector<std::string> told;
    } cases[] = {
        {"a first start", nullptr, false, false, {}},
        {"the database in its place", "[Test_Database]\r\nOpened=1\r\n", true, false, {}},
        {"the database gone", "[Test_Database]\r\nOpened=1\r\n", false, true, {gone}},
        {"the database's folder empty", "[Test_Database]\r\nOpened=1\r\n", false, false, {away}},
        {"an older program's settings, no database", "[General]\r\nLine Width=1\r\n", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Folder() / "DragPelmoraMain.ini");
        std::filesystem::remove_all(Folder() / "DATABASE");
        if (c.mainIni) WriteText(Folder() / "DragPelmoraMain.ini", c.mainIni);
        if (c.database) CreateDatabase();
        if (c.folderKeepsTheRest) {
            std::filesystem::create_directories(Folder() / "DATABASE");
            WriteText(Folder() / "DATABASE" / "DragPelmoraConfig.db", "the configuration");
        }
        WriteText(Folder() / "qelDownloadTmp.IMD", "IMD image");
        DialogHarness h;
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open({0, 1, "", 0});
        std::vector<std::string> told;
        for (const pelmora::Message& m : boxes.Messages()) told.push_back(m.text);
        EXPECT_EQ(told, c.told);
        for (const pelmora::Message& m : boxes.Messages()) EXPECT_EQ(m.icon, pelmora::MessageIcon::Warning);
        // QelDownload never makes the database itself.
        EXPECT_EQ(std::filesystem::exists(DatabaseFile()), c.database);
        dlg.reject();
    }
}

// A test database the start cannot look at (a loop of links on its path)
// may still be there: it is not told as deleted; the start names it, the
// system's reason and what to do, and the save waits for it.
TEST_F(MainDialog, AnUnreachableTestDatabaseIsNotToldAsDeleted) {
    CreateDatabase();
    WriteText(Folder() / "DragPelmoraMain.ini", "[Test_Database]\r\nOpened=1\r\n");
    for (const linkloops::Loop& c : linkloops::LoopsFor(DatabaseFile())) {
        SCOPED_TRACE(c.name);
        c.arrange();
        WriteText(Folder() / "qelDownloadTmp.IMD", "IMD image");
        {
            DialogHarness h;
            pelmora::MessageCapture boxes;
            CQelDownloadDlg& dlg = h.Open({0, 1, "", 0});
            ASSERT_EQ(boxes.Messages().size(), 1u);
            EXPECT_EQ(boxes.Messages()[0].text,
                      "The test database '" + DatabaseFile().string() +
                          "' cannot be reached: too many levels of symbolic links. It may still be there, so "
                          "QelDownload does not take it as deleted.\n\nWhat to do: mend the links on the path of the "
                          "test database: one of them leads back to itself, at once or through others, then start "
                          "QelDownload again.\n\nQelDownload saves the test without registering it; it is "
                          "registered at the next start of QelDownload or DragPelmora once the test database can be "
                          "opened.");
            EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
            h.Control<QLineEdit>("1003")->setText("looped");
            pelmora::MessageCapture refused;
            dlg.accept();
            EXPECT_EQ(dlg.Saved(), 1);
            // The save waits for the database, which a later start registers it in.
            EXPECT_NE(ReadText(pelmora::CPendingSave::RecordPath()).find("looped.drk"), std::string::npos);
            dlg.reject();
        }
        c.undo();
        std::filesystem::remove(pelmora::CPendingSave::RecordPath());
        std::filesystem::remove_all(Folder() / "DATA");
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE"), 0);
}

TEST_F(MainDialog, SaveWithoutDatabaseStoresNoChampionshipAsTheNoneEntry) {
    WriteText(Folder() / "qelDownloadTmp.IMD", "IMD image");
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({0, 1, "", 0});
    EXPECT_FALSE(h.Control<QLabel>("139")->isVisible());  // no championship row without lists
    EXPECT_TRUE(h.Control<QLabel>("141")->isVisible());
    h.Control<QLineEdit>("1003")->setText("no lists");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const std::string settings = ReadText(SettingsFile());
    EXPECT_NE(settings.find("[idlogger_0]\r\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\r\nCampionato=0\r\n"), std::string::npos) << settings;
}

// Without the test database there are no lists to choose from, but the
// driver and vehicle last chosen for the connected logger still name the
// saved test and its settings.
TEST_F(MainDialog, WithoutDatabaseTheLoggersOwnDriverAndVehicleNameTheSavedTest) {
    WriteText(SettingsFile(),
              "[idlogger_0]\r\nPilota=Bob\r\nVeicolo=Van\r\nPista=Monza\r\nCampionato=0\r\n"
              "[driver_123456]\r\nPilota=Ann\r\n[vehicle_123456]\r\nVeicolo=Kart\r\n");
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open();
    ASSERT_TRUE(h.WaitCompleted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.LoggerSerial() == 123456; }, h.kBoundMs));
    h.Control<QLineEdit>("1003")->setText("no lists");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(dlg.Saved(), 1);
    EXPECT_EQ(std::string(h.lastPargar.driver), "Ann");
    EXPECT_EQ(std::string(h.lastPargar.vehicle), "Kart");
    EXPECT_EQ(std::string(h.lastPargar.track), "Monza");
    const std::string settings = ReadText(SettingsFile());
    EXPECT_NE(settings.find("[idlogger_0]\r\nPilota=Ann\r\nVeicolo=Kart\r\nPista=Monza\r\n"), std::string::npos)
        << settings;
}

// The settings of the last save name "Valley Strip" while the table holds
// "Valley strip" too (a database made before the value lists refused names
// that differ only in case), and the same for the driver and the vehicle:
// the next start preselects the values that were used, and Save stores their
// codes, and their names in the fields as DragPelmora writes them.
TEST_F(MainDialog, TheNextStartPreselectsTheValuesUsedBeforeTheirOtherLetterCases) {
    CreateDatabase();
    Sql("INSERT INTO TAB_PISTE (CODICE_PISTA, NOME_PISTA) VALUES (1, 'Valley strip'), (2, 'Valley Strip')");
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (3, 'ann lee'), (4, 'Ann Lee')");
    Sql("INSERT INTO TAB_VEICOLI (CODICE_VEICOLO, NOME_VEICOLO) VALUES (5, 'KART'), (6, 'Kart')");
    Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES "
        "(2, 'Championnat Fran\xC3\xA7" "ais de Dragster 2026 S\xC3\xA9rie A'), "
        "(3, 'Championnat Fran\xC3\xA7" "ais de Dragster 2026 S\xC3\xA9rie B')");
    WriteText(SettingsFile(),
              "[Ultimo_Circuito]\r\nCircuito=Valley Strip\r\n"
              "[idlogger_0]\r\nPilota=Ann Lee\r\nVeicolo=Kart\r\nPista=Valley Strip\r\nCampionato=3\r\n"
              "[driver_123456]\r\nPilota=Ann Lee\r\n[vehicle_123456]\r\nVeicolo=Kart\r\n");
    const long long values = Scalar("SELECT (SELECT COUNT(*) FROM TAB_PISTE) + (SELECT COUNT(*) FROM TAB_PILOTI) + "
                                    "(SELECT COUNT(*) FROM TAB_VEICOLI)");
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open();
    EXPECT_EQ(h.List("1177")->currentData().toInt(), 2);
    EXPECT_EQ(h.List("1176")->currentData().toInt(), 4);
    EXPECT_EQ(h.List("1340")->currentData().toInt(), 6);
    ASSERT_TRUE(h.WaitCompleted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.LoggerSerial() == 123456; }, h.kBoundMs));
    h.Control<QLineEdit>("1003")->setText("Final");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(dlg.Saved(), 1);
    EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages()[0].text;
    EXPECT_EQ(Scalar("SELECT CODICE_PISTA * 1000000 + CODICE_PILOTA * 10000 + CODICE_VEICOLO * 100 + CODICE_CAMPIONATO "
                     "FROM TAB_PROVE WHERE NOME_PROVA = 'Final'"),
              2040603);
    EXPECT_EQ(Scalar("SELECT (SELECT COUNT(*) FROM TAB_PISTE) + (SELECT COUNT(*) FROM TAB_PILOTI) + "
                     "(SELECT COUNT(*) FROM TAB_VEICOLI)"),
              values);
    EXPECT_EQ(std::string(h.lastPargar.track), "Valley Strip");
    EXPECT_EQ(std::string(h.lastPargar2.championship, sizeof h.lastPargar2.championship),
              std::string("Championnat Fran\xE7" "ais de Dragster 2026 S") + '\0');
}

TEST_F(MainDialog, CancelDuringAStalledBlockKeepsPaintingAndEndsTheWorker) {
    DialogHarness h;
    std::atomic<bool> blockReturns{false};
    std::atomic<bool> workerRunning{false};
    h.services.makeProcess = [&](tagDOWNLOAD_STATE& state) {
        return std::make_unique<CQelDownloadProcess>(state, [&](tagDOWNLOAD_STATE& s) {
            workerRunning = true;
            // A block request that hangs; the stop request is looked at only
            // after it. The test ends the block itself once it has looked.
            while (!blockReturns.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const int result = s.stopRequest.load() != 0 ? kDownloadStopped : kDownloadDone;
            workerRunning = false;
            return result;
        });
    };
    CQelDownloadDlg& dlg = h.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workerRunning.load(); }, h.kBoundMs));
    QString shownWhileStopping;
    bool paintedWhileStopping = false;
    QTimer::singleShot(200, [&] {
        shownWhileStopping = h.Control<QLabel>("1384")->text();
        paintedWhileStopping = !dlg.grab().isNull();
        blockReturns = true;
    });
    pelmora::MessageCapture boxes;
    h.Control<QPushButton>("2")->click();
    EXPECT_EQ(shownWhileStopping, CQelDownloadDlg::kStoppingText);
    EXPECT_TRUE(paintedWhileStopping);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_FALSE(workerRunning.load());
    h.dialog.reset();  // joins a worker that has already returned
}

TEST_F(MainDialog, IconAndRowPicturesAreDrawn) {
    DialogHarness h;
    CreateDatabase();
    CQelDownloadDlg& dlg = h.Open({0, 1, "", 0});
    EXPECT_FALSE(dlg.windowIcon().isNull());
    EXPECT_FALSE(dlg.windowIcon().pixmap(32).isNull());
    std::vector<QImage> seen;
    for (const char* id : {"138", "141", "136", "140", "139", "137"}) {
        SCOPED_TRACE(id);
        const QLabel* label = h.Control<QLabel>(id);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        const QImage image = label->pixmap().toImage();
        ASSERT_FALSE(image.isNull());
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, image.width() * image.height() / 8) << "a picture is (nearly) blank";
        for (const QImage& other : seen) EXPECT_NE(image, other) << "two rows show the same picture";
        seen.push_back(image);
    }
}

TEST_F(MainDialog, RememberedChoicesComeBackByCodeAndPerLogger) {
    CreateDatabase();
    Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (3, 'Spring')");
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (2, 'Ann')");
    WriteText(SettingsFile(),
              "[idlogger_0]\r\nPilota=Bob\r\nVeicolo=O'Car\r\nPista=Monza\r\nCampionato=3\r\n"
              "[driver_123456]\r\nPilota=Ann\r\n");
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open();
    // The championship stored by its code, though it stands second in the list.
    EXPECT_EQ(h.List("1178")->currentText(), "Spring");
    EXPECT_EQ(dlg.ChampionshipValue(), 3);
    // Names the tables lacked were added (without the apostrophe).
    EXPECT_EQ(h.List("1340")->currentText(), "OCar");
    EXPECT_EQ(h.List("1177")->currentText(), "Monza");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_VEICOLI WHERE NOME_VEICOLO = 'OCar'"), 1);
    EXPECT_EQ(h.List("1176")->currentText(), "Bob");
    ASSERT_TRUE(h.WaitCompleted());
    // The logger's own driver, and "None" for the vehicle it has none for.
    EXPECT_EQ(h.List("1176")->currentText(), "Ann");
    EXPECT_EQ(h.List("1340")->currentText(), "None");
    h.Choose("1340", "OCar");
    EXPECT_NE(ReadText(SettingsFile()).find("[vehicle_123456]\r\nVeicolo=OCar\r\n"), std::string::npos);
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

// A logger information block given before the start picks the settings
// section of that logger's last choices (by the serial number at offset 16);
// Save writes the choices back there.
TEST_F(MainDialog, LoggerInfoPicksTheSectionOfItsChoices) {
    CreateDatabase();
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (2, 'Ann'), (3, 'Bob')");
    Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (5, 'Spring')");
    WriteText(SettingsFile(),
              "[idlogger_0]\r\nPilota=Ann\r\nVeicolo=None\r\nPista=None\r\nCampionato=0\r\n"
              "[idlogger_4242]\r\nPilota=Bob\r\nVeicolo=None\r\nPista=None\r\nCampionato=5\r\n");
    unsigned char block[128] = {};
    block[4] = 33;            // model number
    block[16] = 4242 & 0xFF;  // serial number, little-endian
    block[17] = 4242 >> 8;
    block[28] = 4;            // sub-model
    tagLOGGER_INFO info;
    std::memcpy(&info, block, sizeof block);
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({}, [&](CQelDownloadDlg& d) { d.SetLoggerInfo(info); });
    EXPECT_EQ(std::memcmp(&dlg.LoggerInfo(), block, sizeof block), 0);
    EXPECT_EQ(h.List("1176")->currentText(), "Bob");
    EXPECT_EQ(h.List("1178")->currentText(), "Spring");
    ASSERT_TRUE(h.WaitCompleted());
    h.Choose("1176", "Bob");
    h.Choose("1178", "None");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(dlg.Saved(), 1);
    const std::string settings = ReadText(SettingsFile());
    EXPECT_NE(settings.find("[idlogger_4242]\r\nPilota=Bob\r\nVeicolo=None\r\nPista=None\r\nCampionato=0\r\n"),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find("[idlogger_0]\r\nPilota=Ann\r\nVeicolo=None\r\nPista=None\r\nCampionato=0\r\n"),
              std::string::npos)
        << settings;
}

// The second Save button appears when asked for, before or after the start,
// and saves without closing the dialog.
TEST_F(MainDialog, SecondSaveButtonShownOnRequest) {
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({}, [](CQelDownloadDlg& d) { d.SetSaveButtonVisible(1); });
    QPushButton* save2 = h.Control<QPushButton>("1373");
    EXPECT_TRUE(save2->isVisible());
    EXPECT_EQ(save2->text(), "Save");
    EXPECT_FALSE(save2->isEnabled());
    ASSERT_TRUE(h.WaitCompleted());
    ASSERT_TRUE(save2->isEnabled());
    QTest::mouseClick(save2, Qt::LeftButton);
    EXPECT_EQ(dlg.Saved(), 1);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(h.converts, 1);
    dlg.SetSaveButtonVisible(0);
    EXPECT_FALSE(save2->isVisible());
    dlg.SetSaveButtonVisible(1);
    EXPECT_TRUE(save2->isVisible());
    dlg.accept();
    EXPECT_EQ(h.converts, 1);  // saved once
}

TEST_F(MainDialog, ValueListEditPicksTheChosenPosition) {
    CreateDatabase();
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open();
    ASSERT_TRUE(h.WaitCompleted());
    dlg.runValueList = [](const std::string& table, CQELGestioneDBProveDragster& db) {
        EXPECT_EQ(table, "TAB_PILOTI");
        tagPILOTA_DB r;
        r.name = "Carl";
        db.InsertPilota(r);
        CQelDownloadDlg::ValueListOutcome outcome;
        outcome.result = 1;
        outcome.selection = 1;
        return outcome;
    };
    dlg.OnBnClickedAddModifyDriver();
    EXPECT_EQ(h.List("1176")->currentText(), "Carl");
    EXPECT_NE(ReadText(SettingsFile()).find("[driver_123456]\r\nPilota=Carl\r\n"), std::string::npos);
    // Closed with OK and nothing chosen: the list keeps its choice, and Save takes it.
    dlg.runValueList = [](const std::string&, CQELGestioneDBProveDragster&) {
        CQelDownloadDlg::ValueListOutcome outcome;
        outcome.result = 1;
        return outcome;
    };
    dlg.OnBnClickedAddModifyDriver();
    EXPECT_EQ(h.List("1176")->currentText(), "Carl");
    h.Control<QLineEdit>("1003")->setText("nosel");
    dlg.accept();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_PROVA = 'nosel' AND CODICE_PILOTA = "
                     "(SELECT CODICE_PILOTA FROM TAB_PILOTI WHERE NOME_PILOTA = 'Carl')"),
              1);
    EXPECT_EQ(std::string(h.lastPargar.driver), "Carl");
}

TEST_F(MainDialog, DownloadFailuresShowOneBoxAndClose) {
    const std::string image = (Folder() / "qelDownloadTmp.IMD").string();
    const std::string kept = "The logger keeps its data: nothing is erased from it before a test is saved.";
    const std::string reconnect =
        "What to do: reconnect the logger (unplug its USB cable and plug it in again), then start QelDownload again "
        "to download it.";
    struct Case {
        const char* name;
        std::function<void(SimulatedLogger&)> arrange;
        std::string message;
        pelmora::MessageIcon icon;  // a plain box says what is so, an error box what went wrong
    };
    // Each model the download reads fails alike: the 64 KB and the 192 KB logger.
    for (const auto& [subModel, memorySize] : {std::pair<std::uint16_t, std::uint32_t>{4, 0x10000}, {8, 0x30000}}) {
        const Case cases[] = {
            // What to check is said with it.
            {"no logger", [](SimulatedLogger& l) { l.present = false; },
             "Logger is not connected.\n\nPlease check:\n- the USB cable between the logger and the computer,\n- "
             "that the logger is switched on,\n- that your user may use the logger's USB device (the udev rule "
             "70-qel-logger.rules gives that permission).",
             pelmora::MessageIcon::Information},
            {"empty memory", [](SimulatedLogger& l) { l.usedEnd = 0; }, "Logger memory is empty.",
             pelmora::MessageIcon::Information},
            // Every other failure says why and what to do in the same box; the
            // logger keeps its data, as nothing is erased before a save.
            {"block request refused",
             [](SimulatedLogger& l) {
                 l.refuseNthOf = {12, 1};
                 l.refuseNth = 9;  // info block, six identity chunks, used-memory header, then the first block
             },
             "Error on download operation.\nThe logger stopped answering during the download.\n" + kept + "\n" +
                 reconnect,
             pelmora::MessageIcon::Error},
            {"logger unplugged in the middle",
             [](SimulatedLogger& l) {
                 ASSERT_TRUE(LoggerConnection::ApplySimulatedFault(l, "unplugged-after-blocks=5"));
             },
             "Error on download operation.\nThe logger was disconnected in the middle of the download.\n" + kept +
                 "\nWhat to do: reconnect the logger, then start QelDownload again to download it.",
             pelmora::MessageIcon::Error},
            {"short blocks",
             [](SimulatedLogger& l) { ASSERT_TRUE(LoggerConnection::ApplySimulatedFault(l, "short-blocks")); },
             "Error on download operation.\nThe logger sent a memory block of 255 bytes instead of 256: a block that "
             "is not whole is not taken for the logger's data.\n" +
                 kept + "\n" + reconnect,
             pelmora::MessageIcon::Error},
            // Said once, with the download's failure, instead of once a try and
            // then as a logger that is not connected.
            {"held by another program",
             [](SimulatedLogger& l) { ASSERT_TRUE(LoggerConnection::ApplySimulatedFault(l, "held")); },
             "ANOTHER PROGRAM UTILIZES USB\nError on download operation.\nAnother program holds the logger's USB "
             "device: QelDownload cannot read the logger while it does.\n" +
                 kept +
                 "\nWhat to do: close the other program that holds the logger, then start QelDownload again to "
                 "download it.",
             pelmora::MessageIcon::Error},
            {"closed to this user", [](SimulatedLogger& l) { l.openStatus = UsbOpenStatus::AccessDenied; },
             kUsbAccessDeniedText, pelmora::MessageIcon::Error},
            // What to do is said here too, and the whole of why the logger keeps its data.
            {"model not downloaded", [](SimulatedLogger& l) { l.infoBlock[30] = 3; },
             "Error on download operation.\nThis logger model (family 3, sub-model " + std::to_string(subModel) +
                 ") cannot be downloaded by this program.\n" + kept +
                 "\nWhat to do: download this logger with a program made for its model; QelDownload downloads the "
                 "loggers of family 5, sub-models 4 and 8.",
             pelmora::MessageIcon::Error},
            // A logger that answers is connected: its block is what cannot be read.
            {"information block unreadable", [](SimulatedLogger& l) { l.infoBlock[0] = 9; },
             "Error on download operation.\nThe logger answers, but its information block, which names its model and "
             "serial number, cannot be read.\n" +
                 kept + "\n" + reconnect,
             pelmora::MessageIcon::Error},
            // The memory image cannot be written in the program folder (its disk
            // is full): the box names it, why, and what to do.
            {"memory image not written",
             [&](SimulatedLogger&) {
                 pelmora::AtomicFile::SetFailureHook([image](const std::filesystem::path& target) {
                     return target.string() == image;
                 });
             },
             "Error on download operation.\nThe logger's memory image '" + image +
                 "' cannot be written: there is no space left on the disk.\n" + kept + "\nWhat to do: free "
                 "some space on the disk of the program folder '" +
                 Folder().string() + "', then start QelDownload again to download it.",
             pelmora::MessageIcon::Error},
        };
        testing::LoggerSetup setup;
        setup.subModel = subModel;
        setup.memorySize = memorySize;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", sub-model " << subModel);
            DialogHarness h(setup);
            c.arrange(*h.logger);
            pelmora::MessageCapture boxes;
            CQelDownloadDlg& dlg = h.Open();
            const bool closed = QTest::qWaitFor([&] { return !dlg.isVisible(); }, h.kBoundMs);
            pelmora::AtomicFile::SetFailureHook({});
            ASSERT_TRUE(closed);
            ASSERT_EQ(boxes.Messages().size(), 1u);  // a failed download is never "completed": no question
            EXPECT_EQ(boxes.Messages()[0].text, c.message);
            EXPECT_EQ(boxes.Messages()[0].caption, "QelDownload");
            EXPECT_EQ(boxes.Messages()[0].icon, c.icon);
            EXPECT_FALSE(dlg.WatchRunning());
            EXPECT_FALSE(h.logger->Erased());
        }
    }
}

TEST_F(MainDialog, RecoveryLoadsASavedImageAndNeverErases) {
    const std::filesystem::path image = Folder() / "old.imd";
    WriteText(image, "IMD image");
    DialogHarness h;
    h.chosenImage = image.string();
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({0, 1, "", 0});
    EXPECT_EQ(h.Control<QLabel>("1384")->text().toStdString(),
              "No IMD file loaded: press \"LOAD IMD\" to load a saved image");
    EXPECT_TRUE(h.Control<QPushButton>("1")->isEnabled());
    h.Control<QPushButton>("1001")->click();
    EXPECT_EQ(ReadText(Folder() / "qelDownloadTmp.IMD"), "IMD image");
    h.Control<QLineEdit>("1003")->setText("recovered");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ReadText(Folder() / "DATA" / "recovered.imd"), "IMD image");
    EXPECT_EQ(h.logger->Opens(), 0);
    EXPECT_TRUE(boxes.Messages().empty());
}

// In recovery an image that holds no test is named so on the status line
// and Save is not offered, a name typed meanwhile offering none either; an
// image loaded then that holds one offers Save again.
TEST_F(MainDialog, RecoveryOffersNoSaveOfAnImageThatHoldsNoTest) {
    const std::filesystem::path empty = Folder() / "empty.imd";
    const std::filesystem::path full = Folder() / "full.imd";
    WriteText(empty, "no test");
    WriteText(full, "tests");
    DialogHarness h;
    h.services.checkImage = [](const std::string& image) {
        return ReadText(image) == "no test" ? CGestioneIMD::Failure::kNoTests : CGestioneIMD::Failure::kNone;
    };
    h.chosenImage = empty.string();
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({0, 1, "", 0});
    h.Control<QPushButton>("1001")->click();
    EXPECT_EQ(h.Control<QLabel>("1384")->text().toStdString(),
              "IMD file loaded: empty.imd; it holds no test: press \"LOAD IMD\" to load another");
    EXPECT_FALSE(h.Control<QPushButton>("1")->isEnabled());
    h.Control<QLineEdit>("1003")->setText("recovered");
    EXPECT_FALSE(h.Control<QPushButton>("1")->isEnabled());
    h.chosenImage = full.string();
    h.Control<QPushButton>("1001")->click();
    EXPECT_EQ(h.Control<QLabel>("1384")->text().toStdString(), "IMD file loaded: full.imd");
    ASSERT_TRUE(h.Control<QPushButton>("1")->isEnabled());
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ReadText(Folder() / "DATA" / "recovered.imd"), "tests");
    EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages()[0].text;
}

TEST_F(MainDialog, OkDuringTheDownloadAsksAndCancelDoesNot) {
    testing::LoggerSetup big;
    big.subModel = 8;
    big.memorySize = 0x30000;
    big.usedEnd = 0x2FF00;
    {
        DialogHarness h(big);
        CQelDownloadDlg& dlg = h.Open();
        pelmora::MessageCapture no(pelmora::ResultNo);
        if (!dlg.DownloadCompleted()) {
            dlg.accept();
            EXPECT_EQ(no.Messages().size(), 1u);
            EXPECT_TRUE(dlg.isVisible());
        }
    }
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open();
    pelmora::MessageCapture boxes;
    dlg.reject();
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_FALSE(dlg.isVisible());
}

// A "." of a name chosen with Browse becomes "_", while a typed one is left
// out (as in DragPelmora's test properties); either way the user is told
// what was changed.
TEST_F(MainDialog, BrowseTurnsTheDotsOfTheNameIntoUnderscoresAndSaysSo) {
    DialogHarness h;
    h.chosenTestFile = (Folder() / "run.1.drk").string();
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open();
    h.Control<QPushButton>("1372")->click();
    EXPECT_EQ(dlg.TargetPath(), (Folder() / "run_1.drk").string());
    EXPECT_EQ(dlg.TestName(), "run_1");
    EXPECT_EQ(h.Control<QLineEdit>("1003")->text(), "run_1");
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text,
              "The chosen name 'run.1' holds \".\": a dot in a test name would begin its test file's extension, so each dot of a chosen name became \"_\".\nThe test is named 'run_1'; you can change the name before "
              "you save.");
    // Remembered once a test is saved there, not before.
    EXPECT_EQ(ReadText(SettingsFile()).find("run_1"), std::string::npos);
    // A "." typed into the name is left out, and the field says why.
    QLineEdit* name = h.Control<QLineEdit>("1003");
    name->setFocus();
    name->end(false);
    QTest::keyClicks(name, QStringLiteral("."));
    EXPECT_EQ(tooltip::ReasonBelow(name).toStdString(),
              "A test name names its test file (\"name.drk\"):\nit cannot contain any of \\ / : * ? ' \" < > . ; ,\n"
              "The name keeps the other characters.");
    QTest::keyClicks(name, QStringLiteral("2"));
    EXPECT_EQ(name->text(), "run_12");
    EXPECT_EQ(dlg.TestName(), "run_12");
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(boxes.Messages().size(), 1u);
    // The name edit drives the file part of the path.
    h.Control<QLineEdit>("1003")->setText("next");
    EXPECT_EQ(h.Control<QLineEdit>("1376")->text().toStdString(), (Folder() / "next.drk").string());
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

// A name chosen with Browse longer than DragPelmora opens is cut to the 35
// characters of a test name, and the user is told; the path follows.
// The proposed folder (below the program folder) has a control character (one
// an earlier version let Browse choose, remembered since): the path shows it
// whole, and Save refuses it, naming it by its code, with why and what to do,
// rather than save elsewhere.
TEST_F(MainDialog, AFolderTheListsOfTestsCannotNameIsRefusedAtSave) {
    const struct {
        const char* what;
        std::string program;
        std::string told;
    } cases[] = {
        {"an escape and a DLE", "qel\x1B" "d\x10",
         "The folder of the test file cannot contain the control characters U+001B and U+0010: test files, "
         "settings files and the lists of tests would not keep them as typed.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path program = Folder() / c.program;
        std::filesystem::create_directories(program);
        pelmora::SetProgramFolderOverride(program);
        DialogHarness h;
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open();
        ASSERT_TRUE(h.WaitCompleted());
        const std::string folder = (program / "DATA").string() + "/";
        EXPECT_EQ(h.Control<QLineEdit>("1376")->text().toStdString(), folder + dlg.TestName() + ".drk");
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages()[0].text;
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text,
                  c.told + "'" + folder + "'\nPlease choose another folder with Browse and save again.");
        EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
        EXPECT_TRUE(std::filesystem::is_empty(program / "DATA"));
        EXPECT_FALSE(std::filesystem::exists(program / "FileToOpen.kjs"));
        EXPECT_EQ(dlg.Saved(), 0);
        pelmora::MessageCapture yes(pelmora::ResultYes);
        dlg.reject();
    }
}

// A program folder unpacked into "~/Загрузки" and test folders in any script
// ("Сезон", "Αγώνες", "İzmir", "Wyścigi") take the save: Browse takes the
// folder, the test file lies in it, its row, the hand-over entry and the
// settings' last save name it whole, the record of the save is done; the next
// start proposes that folder again, and a save into another such folder is
// another test with a row of its own. A folder named with a byte that is no
// UTF-8, which the path field cannot show, is refused by Browse with why.
TEST_F(MainDialog, AProgramFolderAndTestFoldersInAnyLettersTakeTheSave) {
    const std::filesystem::path program = Folder() / "\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438" / "home";
    std::filesystem::create_directories(program / "DATABASE");
    std::string error;
    ASSERT_TRUE(pelmora::CreateDatabaseFromScript(program / "DATABASE" / "DrkTest_DB_200run.db",
                                                  pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql", error))
        << error;
    pelmora::SetProgramFolderOverride(program);
    std::vector<std::string> saved;
    for (const auto& folder : pelmora::testing::ForeignFolders()) {
        SCOPED_TRACE(folder.what);
        const std::string data = (program / "DATA" / folder.name).string() + "/";
        std::filesystem::create_directories(data);
        DialogHarness h;
        h.chosenTestFile = data + "heat 1.drk";
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open();
        ASSERT_TRUE(h.WaitCompleted());
        const std::string before = dlg.TargetPath();
        h.Control<QPushButton>("1372")->click();
        if (!pelmora::IsWellFormedUtf8(folder.name)) {
            ASSERT_EQ(boxes.Messages().size(), 1u);
            EXPECT_EQ(boxes.Messages()[0].text,
                      "The folder of the test file holds bytes that are no UTF-8 text (shown as \"\xEF\xBF\xBD\"): "
                      "the path field cannot keep them, so a save would go to another folder.\nPlease choose another "
                      "folder or name.");
            EXPECT_EQ(dlg.TargetPath(), before);
            pelmora::MessageCapture yes(pelmora::ResultYes);
            dlg.reject();
            continue;
        }
        EXPECT_EQ(dlg.TargetPath(), data + "heat 1.drk");
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages()[0].text;
        EXPECT_TRUE(std::filesystem::is_regular_file(data + "heat 1.drk"));
        saved.push_back(data + "heat 1.drk");
        std::vector<std::string> rows;
        {
            pelmora::SqliteDatabase raw;
            raw.OpenFile(program / "DATABASE" / "DrkTest_DB_200run.db", true);
            for (const auto& row : raw.Query("SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE ORDER BY CODICE_PROVA"))
                rows.push_back(pelmora::SqlValueToText(row.at(0)));
        }
        EXPECT_EQ(rows, saved);
        EXPECT_EQ(::CFileHandOverList().OpenListEntries(), saved);
        EXPECT_FALSE(std::filesystem::exists(pelmora::CPendingSave::RecordPath()));
        std::string proposed;
        EXPECT_EQ(CQELGestioneINI().GetDrkNewFile(proposed, "", 1), 1);
        EXPECT_EQ(proposed, data + "heat 1.drk");
        EXPECT_EQ(pelmora::LastSaveFolder(), (program / "DATA" / folder.name).string());
    }
}

// A folder remembered from an earlier save whose name holds a byte that is
// no UTF-8: the path field shows a look-alike with U+FFFD in its place. Save
// refuses it as Browse refuses such a folder, naming it and what to do; no
// look-alike folder is made, nothing is saved, and the settings keep
// proposing the folder as it is named. Another folder chosen then saves.
TEST_F(MainDialog, ARememberedFolderOfBytesThatAreNoUtf8IsRefusedAtSave) {
    const std::filesystem::path bad = Folder() / "bad\xFF" "dir";
    std::filesystem::create_directories(bad);
    WriteText(bad / "old.drk", "an earlier save's test");
    ASSERT_EQ(CQELGestioneINI().SetDrkNewFile((bad / "old.drk").string()), 1);
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open();
    ASSERT_TRUE(h.WaitCompleted());
    const std::string shown = (Folder() / "bad\xEF\xBF\xBD" "dir").string() + "/";
    EXPECT_EQ(h.Control<QLineEdit>("1376")->text().toStdString(), shown + dlg.TestName() + ".drk");
    // Typing another name keeps the folder, and the refusal with it.
    h.Control<QLineEdit>("1003")->setText("heat");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text,
              "The folder of the test file holds bytes that are no UTF-8 text (shown as \"\xEF\xBF\xBD\"): the path "
              "field cannot keep them, so a save would go to another folder.\n'" + shown +
                  "'\nPlease choose another folder with Browse and save again.");
    EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
    EXPECT_EQ(dlg.Saved(), 0);
    EXPECT_EQ(h.converts, 0);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "bad\xEF\xBF\xBD" "dir"));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(bad)) ++files;
    EXPECT_EQ(files, 1);
    std::string proposed;
    EXPECT_EQ(CQELGestioneINI().GetDrkNewFile(proposed, "", 1), 1);
    EXPECT_EQ(proposed, (bad / "old.drk").string());

    h.chosenTestFile = Data() + "heat.drk";
    h.Control<QPushButton>("1372")->click();
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.Messages().size(), 1u) << boxes.Messages().back().text;
    EXPECT_TRUE(std::filesystem::exists(Data() + "heat.drk"));
}

// A test name in letters Windows-1252 lacks, typed or pasted, is refused for
// the reason Browse gives for such a chosen name: the test file keeps its
// name; the name stays as it was.
TEST_F(MainDialog, ATestNameInLettersTheTestFileLacksIsRefusedForTheReasonBrowseGives) {
    const QString heat = QString::fromUtf8("\xD0\x97\xD0\xB0\xD0\xB5\xD0\xB7\xD0\xB4");  // a heat, in Russian
    const std::string browseName = "The name of the test file";
    const struct {
        const char* how;
        std::function<void(QLineEdit*)> put;
        QString refused;  // the letters the first box names: a key types one
    } cases[] = {
        {"typed", [&](QLineEdit* name) { keytyping::TypeText(name, heat); }, heat.left(1)},
        {"pasted",
         [&](QLineEdit* name) {
             QApplication::clipboard()->setText(heat);
             name->paste();
         },
         heat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        DialogHarness h;
        CQelDownloadDlg& dlg = h.Open();
        QLineEdit* name = h.Control<QLineEdit>("1003");
        name->setText("heat");
        name->setFocus();
        name->end(false);
        pelmora::MessageCapture boxes;
        c.put(name);
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        ASSERT_FALSE(boxes.Messages().empty());
        const std::string& told = boxes.Messages()[0].text;
        // Browse's reason for the same letters, word for word.
        const std::string browse =
            pelmora::FileNameNotStorableText("name of the test file", c.refused.toStdString());
        ASSERT_EQ(browse.rfind(browseName, 0), 0u) << browse;
        EXPECT_EQ(told, "The test name" + browse.substr(browseName.size()) + "\nThe name was left as it was.");
        EXPECT_EQ(told.find("settings files"), std::string::npos) << told;
        EXPECT_EQ(name->text(), "heat");
        EXPECT_EQ(dlg.TestName(), "heat");
        dlg.reject();
    }
}

TEST_F(MainDialog, BrowseCutsALongerNameToWhatDragPelmoraOpens) {
    DialogHarness h;
    const std::string name = "Pro stock finals second round left lane run";
    ASSERT_GT(name.size(), 35u);
    h.chosenTestFile = (Folder() / (name + ".drk")).string();
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open();
    h.Control<QPushButton>("1372")->click();
    // Cut within the limit, without the blank the cut would leave at its end.
    const std::string cut = "Pro stock finals second round left";
    QLineEdit* edit = h.Control<QLineEdit>("1003");
    EXPECT_EQ(edit->text().toStdString(), cut);
    EXPECT_EQ(dlg.TestName(), cut);
    EXPECT_EQ(dlg.TargetPath(), (Folder() / (cut + ".drk")).string());
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text,
              "The chosen name '" + name + "' has 43 characters.\nA test name has at most 35 characters: DragPelmora "
              "opens a test file only when its name, with \".drk\", has at most 39 characters.\nThe test is named '" +
                  cut + "'; you can change the name before you save.");
    // Typing is limited as well: one more character fits, then none.
    edit->setFocus();
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("xy"));
    EXPECT_EQ(edit->text().toStdString(), cut + "x");
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

// A chosen name of exactly the 35 characters DragPelmora opens is kept
// whole, without a box, also when its letters take more bytes than that.
TEST_F(MainDialog, BrowseKeepsANameOfTheLimitWholeAndSaysNothing) {
    for (const std::string name : {"Valley strip heat 3 left lane 35chr",
                                   "S\xC3\xA9rie \xC3\xA9t\xC3\xA9 manche 3 couloir gauche 5"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(QString::fromStdString(name).size(), 35);
        DialogHarness h;
        h.chosenTestFile = (Folder() / (name + ".drk")).string();
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open();
        h.Control<QPushButton>("1372")->click();
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages()[0].text;
        EXPECT_EQ(h.Control<QLineEdit>("1003")->text().toStdString(), name);
        EXPECT_EQ(dlg.TestName(), name);
        EXPECT_EQ(dlg.TargetPath(), (Folder() / (name + ".drk")).string());
        pelmora::MessageCapture yes(pelmora::ResultYes);
        dlg.reject();
    }
}

// A chosen name or folder of several lines is refused as a typed line break
// is: the name, the path and what a save would write stay as they were.
TEST_F(MainDialog, BrowseRefusesANameOrFolderOfSeveralLines) {
    for (const std::string chosen : {"heat\n4.drk", "heat\r4.drk", "Lane 2\n/heat.drk"}) {
        SCOPED_TRACE(chosen);
        DialogHarness h;
        h.chosenTestFile = (Folder() / chosen).string();
        CQelDownloadDlg& dlg = h.Open();
        const std::string name = dlg.TestName();
        const std::string path = dlg.TargetPath();
        pelmora::MessageCapture boxes;
        h.Control<QPushButton>("1372")->click();
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text,
                  "The path of the test file cannot contain a line break: the test's name and path hold one line.\n"
                  "Please choose another folder or name.");
        EXPECT_EQ(dlg.TestName(), name);
        EXPECT_EQ(dlg.TargetPath(), path);
        EXPECT_EQ(h.Control<QLineEdit>("1003")->text().toStdString(), name);
        pelmora::MessageCapture yes(pelmora::ResultYes);
        dlg.reject();
    }
}

// A chosen name or folder with control characters is refused as typing
// them is: one box names each by its code, beside a letter the lists lack
// and a line break, and says what to do; the name and the path stay as they
// were, and a save then writes none of the chosen path anywhere.
TEST_F(MainDialog, BrowseRefusesControlCharactersNamingEachByItsCode) {
    CreateDatabase();
    const std::string esc = "\x1B", dle = "\x10", del = "\x7F", csi = "\xC2\x9B";  // U+009B
    const std::string controls = "The path of the test file cannot contain the control character";
    const std::string keep = ": test files, settings files and the lists of tests would not keep ";
    const std::string todo = "Please choose another folder or name.";
    const struct {
        const char* what;
        std::string chosen;  // below the test's folder
        std::string told;
    } cases[] = {
        {"an escape in the name", "ctl" + esc + "name.drk", controls + " U+001B" + keep + "it as typed.\n" + todo},
        {"a DLE and a delete in the name", "dle" + dle + "x" + del + "y.drk",
         controls + "s U+0010 and U+007F" + keep + "them as typed.\n" + todo},
        {"escape, DLE, delete and U+009B in the folder and the name", "a" + esc + csi + "/b" + dle + del + csi + ".drk",
         controls + "s U+001B, U+009B, U+0010 and U+007F" + keep + "them as typed.\n" + todo},
        {"a letter, a control and a line break", "\xC5\x81" + csi + "\nx.drk",
         pelmora::FileNameNotStorableText("name of the test file", "\xC5\x81") + "\n" + controls + " U+009B" + keep +
             "it as typed.\nThe path of the test file cannot contain a line break: the test's name and path hold "
             "one line.\n" + todo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Folder() / "DATA");
        std::filesystem::remove(Folder() / "FileToOpen.kjs");
        std::filesystem::remove(SettingsFile());
        Sql("DELETE FROM TAB_PROVE");
        DialogHarness h;
        h.chosenTestFile = (Folder() / c.chosen).string();
        CQelDownloadDlg& dlg = h.Open();
        ASSERT_TRUE(h.WaitCompleted());
        const std::string name = dlg.TestName();
        const std::string path = dlg.TargetPath();
        pelmora::MessageCapture boxes;
        h.Control<QPushButton>("1372")->click();
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text, c.told);
        EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
        EXPECT_EQ(dlg.TestName(), name);
        EXPECT_EQ(dlg.TargetPath(), path);
        EXPECT_EQ(h.Control<QLineEdit>("1003")->text().toStdString(), name);
        EXPECT_EQ(h.Control<QLineEdit>("1376")->text().toStdString(), path);
        // The save that follows writes the name and path that were there.
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Messages().size(), 1u) << boxes.Messages().back().text;
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(std::string(h.lastPargar.testName), name);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE"), 1);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_PROVA = '" + name + "' AND NOME_FILE = '" +
                         name + ".drk' AND PATH_FILE = '" + Data() + "'"),
                  1);
        EXPECT_EQ(ReadText(Folder() / "FileToOpen.kjs"),
                  "[GENERAL]\r\nPATH_0001=" + Data() + "\r\nNAME_0001=" + name + ".drk\r\nNFILES=1\r\n");
        const std::string settings = ReadText(SettingsFile());
        EXPECT_NE(settings.find("Drk_NewFile=" + path + "\r\n"), std::string::npos) << settings;
        for (const std::string& refused : {esc, dle, del, csi, std::string("\x9B")})
            EXPECT_EQ(settings.find(refused), std::string::npos) << settings;
    }
}

// A control character typed into the name (a key of that character: the
// field itself would put nothing in and say nothing) is told as a pasted one
// is, in a box that names it by its code, a next line as a line break; the
// name and the path keep what they held, and typing goes on there.
TEST_F(MainDialog, AControlCharacterTypedIntoTheNameIsToldAndLeavesTheNameAsItWas) {
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open();
    QLineEdit* name = h.Control<QLineEdit>("1003");
    name->setText("heat");
    const std::string path = dlg.TargetPath();
    name->setFocus();
    name->end(false);
    pelmora::MessageCapture boxes;
    keytyping::TypeText(name, QString(QChar(0x9B)) + QChar(0x85));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    ASSERT_EQ(boxes.Messages().size(), 2u);
    EXPECT_EQ(boxes.Messages()[0].text,
              "The test name cannot contain the control character U+009B: test files, settings files and the lists of "
              "tests would not keep it as typed.\nThe name was left as it was.");
    EXPECT_EQ(boxes.Messages()[1].text,
              "The test name cannot contain a line break: the field holds one line.\nThe name was left as it was.");
    EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
    EXPECT_EQ(name->text(), "heat");
    EXPECT_EQ(dlg.TestName(), "heat");
    EXPECT_EQ(dlg.TargetPath(), path);
    keytyping::TypeText(name, "2");
    EXPECT_EQ(dlg.TestName(), "heat2");
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

// A test name of 35 characters that exists already: the numbered name keeps
// to the limit, losing characters before its number.
TEST_F(MainDialog, ANumberedNameKeepsToTheLimit) {
    const std::string name = "Valley strip heat 3 left lane 35chr";
    ASSERT_EQ(name.size(), 35u);
    std::filesystem::create_directories(Folder() / "DATA");
    WriteText(Folder() / "DATA" / (name + ".drk"), "old");
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open({1, 1, "", 0});
    ASSERT_TRUE(h.WaitCompleted());
    h.Control<QLineEdit>("1003")->setText(QString::fromStdString(name));
    pelmora::MessageCapture boxes(pelmora::ResultYes);
    dlg.accept();
    const std::string numbered = "Valley strip heat 3 left lane 3_001";
    ASSERT_EQ(boxes.Messages().size(), 1u);
    // The names' blanks are no-break spaces: the box never breaks a name.
    const auto unbroken = [](std::string text) {
        for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at))
            text.replace(at, 1, "\xC2\xA0");
        return text;
    };
    EXPECT_EQ(boxes.Messages()[0].text, "Test " + unbroken(name) + " already exists.\nClick YES to modify the name in " +
                                            unbroken(numbered) + ".\nClick NO to set new name manually.");
    EXPECT_TRUE(std::filesystem::exists(Folder() / "DATA" / (numbered + ".drk")));
}

// The comment takes 199 characters of typing: a keystroke beyond them is
// refused, wherever the cursor stands, the text stays as it was, and the
// field says why.
TEST_F(MainDialog, TypingBeyondTheCommentLimitIsRefused) {
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open();
    auto* comment = h.Control<QPlainTextEdit>("1004");
    const QString full = QString(198, QLatin1Char('c')) + QStringLiteral("E");
    comment->setFocus();
    QTest::keyClicks(comment, full);
    ASSERT_EQ(comment->toPlainText(), full);
    comment->moveCursor(QTextCursor::Start);
    QTest::keyClicks(comment, QStringLiteral("X"));
    EXPECT_EQ(comment->toPlainText(), full);
    EXPECT_EQ(tooltip::ReasonBelow(comment).toStdString(),
              "Test comments have at most 199 characters: a test file holds no more of them.");
    // Room made by the user is room for typing again.
    comment->moveCursor(QTextCursor::End);
    QTest::keyClick(comment, Qt::Key_Backspace);
    QTest::keyClicks(comment, QStringLiteral("YZ"));
    EXPECT_EQ(comment->toPlainText(), full.left(198) + QStringLiteral("Y"));
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

// A first start without settings names every value "None", with the test
// database or without it, also in recovery (no logger report): the test
// file and the settings never get an empty name.
TEST_F(MainDialog, AFirstStartWithoutSettingsNamesEveryValueNone) {
    for (const bool database : {false, true}) {
        SCOPED_TRACE(database ? "with database" : "without database");
        if (database) CreateDatabase();
        std::filesystem::remove(SettingsFile());
        WriteText(Folder() / "qelDownloadTmp.IMD", "IMD image");
        DialogHarness h;
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open({0, 1, "", 0});
        h.Control<QLineEdit>("1003")->setText(database ? "with" : "without");
        QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(std::string(h.lastPargar.driver), "None");
        EXPECT_EQ(std::string(h.lastPargar.vehicle), "None");
        EXPECT_EQ(std::string(h.lastPargar.track), "None");
        EXPECT_EQ(std::string(h.lastPargar2.championship), "None");
        const std::string settings = ReadText(SettingsFile());
        EXPECT_NE(settings.find("[Ultimo_Circuito]\r\nCircuito=None\r\n"), std::string::npos) << settings;
        EXPECT_NE(settings.find("[idlogger_0]\r\nPilota=None\r\nVeicolo=None\r\nPista=None\r\n"), std::string::npos)
            << settings;
    }
}

// A name chosen with Browse loses the blanks around it as a typed one does;
// one of blanks only keeps the file name the path had.
TEST_F(MainDialog, BrowseLeavesOutTheBlanksAroundTheChosenName) {
    const struct {
        const char* chosen;
        const char* path;
    } cases[] = {
        {"  run 9 .drk", "run 9.drk"},
        {"   .drk", "kept.drk"},
    };
    for (const auto& c : cases) {
        DialogHarness h;
        CQelDownloadDlg& dlg = h.Open();
        h.Control<QLineEdit>("1003")->setText("kept");
        h.chosenTestFile = (Folder() / c.chosen).string();
        h.Control<QPushButton>("1372")->click();
        EXPECT_EQ(dlg.TargetPath(), (Folder() / c.path).string()) << c.chosen;
        EXPECT_EQ(dlg.TestName() + ".drk", c.path) << c.chosen;
        EXPECT_EQ(h.Control<QLineEdit>("1003")->text().toStdString() + ".drk", c.path) << c.chosen;
        pelmora::MessageCapture yes(pelmora::ResultYes);
        dlg.reject();
    }
}

// A path chosen with Browse is proposed at the next start only once a test
// is saved there: a save that refuses it, or fails in it, leaves the path of
// the last good save proposed.
TEST_F(MainDialog, ARefusedSaveKeepsTheLastGoodSaveProposed) {
    using Failure = CGestioneIMD::Failure;
    const std::filesystem::path season = Folder() / "Season";
    std::filesystem::create_directories(season);
    WriteText(season / "earlier.drk", "test file");
    std::filesystem::create_directories(Folder() / "Taken");
    WriteText(Folder() / "Taken" / "run.drk", "old");
    const struct {
        const char* name;
        std::filesystem::path chosen;
        int answer;  // to the one box the save shows
        bool convertSucceeds;
        DownloadServices::ConvertFailure failure;
        bool seasonProposed;  // else the folder failed: none is proposed, and the start proposes DATA
    } cases[] = {
        {"two folder levels missing", Folder() / "a" / "b" / "run.drk", pelmora::ResultOk, true, {}, true},
        {"numbered name declined", Folder() / "Taken" / "run.drk", pelmora::ResultNo, true, {}, true},
        {"conversion failed", Folder() / "Other" / "run.drk", pelmora::ResultOk, false, {}, true},
        // In the folder of the last good save itself: only a failure of that
        // folder makes it forgotten.
        {"not a logger image, in its folder", season / "run.drk", pelmora::ResultOk, false,
         {Failure::kNotAnImage, 0}, true},
        {"image cut short, in its folder", season / "run.drk", pelmora::ResultOk, false, {Failure::kImageCut, 0},
         true},
        {"data not converted, in its folder", season / "run.drk", pelmora::ResultOk, false, {}, true},
        {"full disk, in its folder", season / "run.drk", pelmora::ResultOk, false,
         {Failure::kWriteFailed, ENOSPC}, true},
        {"the folder refuses the image copy", season / "blocked.drk", pelmora::ResultOk, false, {}, false},
    };
    // A folder holds the name of the image copy: the system refuses the copy.
    std::filesystem::create_directories(season / "blocked.imd");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(SettingsFile(), "[DrkFileSet]\r\nDrk_NewFile=" + (season / "earlier.drk").string() + "\r\n");
        {
            DialogHarness h;
            CQelDownloadDlg& dlg = h.Open({1, 1, "", 0});
            ASSERT_TRUE(h.WaitCompleted());
            h.convertSucceeds = c.convertSucceeds;
            h.convertFailure = c.failure;
            h.chosenTestFile = c.chosen.string();
            h.Control<QPushButton>("1372")->click();
            ASSERT_EQ(dlg.TargetPath(), c.chosen.string());
            pelmora::MessageCapture box(c.answer);
            dlg.accept();
            EXPECT_EQ(box.Messages().size(), 1u);
            EXPECT_EQ(dlg.Saved(), 0);
            pelmora::MessageCapture yes(pelmora::ResultYes);
            dlg.reject();
        }
        DialogHarness next;
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = next.Open({1, 1, "", 0});
        EXPECT_EQ(dlg.TargetPath().rfind(c.seasonProposed ? season.string() + "/" : Data(), 0), 0u)
            << dlg.TargetPath();
        dlg.reject();
    }
}

// Only a test file's own extension comes off a name chosen with Browse; the
// other dots of the name become "_", the other signs a name may not hold are
// left out, and the user is told which.
TEST_F(MainDialog, BrowseTakesOnlyTheTestFileExtensionOffTheChosenName) {
    const struct {
        const char* chosen;
        const char* name;
        const char* told;  // how the box begins; nullptr: no box
    } cases[] = {
        {"run.1", "run_1", "The chosen name 'run.1' holds \".\": a dot"},
        {"run.1.drk", "run_1", "The chosen name 'run.1' holds \".\": a dot"},
        {"heat.DRK", "heat", nullptr},
        {"final.imd", "final_imd", "The chosen name 'final.imd' holds \".\": a dot"},
        {"Q1 left", "Q1 left", nullptr},
        {"Q1; left, heat", "Q1 left heat", "The chosen name 'Q1; left, heat' holds \";,\".\nA test name names"},
        {"Q1; left, heat 2.1", "Q1 left heat 2_1",
         "The chosen name 'Q1; left, heat 2.1' holds \".\": a dot in a test name would begin its test file's extension, so each dot of a chosen name became \"_\".\nIt also holds \";,\".\nA test name names its test "
         "file (\"name.drk\"):\nit cannot contain any of \\ / : * ? ' \" < > . ; ,\nThe test is named 'Q1 left heat "
         "2_1'"},
        // Changed first, then cut to the limit: one box says both.
        {"Pro.stock finals second round left lane run.drk", "Pro_stock finals second round left",
         "The chosen name 'Pro.stock finals second round left lane run' holds \".\": a dot in a test name would begin its test file's extension, so each dot of a chosen name became \"_\".\nThe name 'Pro_stock finals "
         "second round left lane run' has 43 characters.\nA test name has at most 35 characters: DragPelmora opens a "
         "test file only when its name, with \".drk\", has at most 39 characters.\nThe test is named 'Pro_stock "
         "finals second round left'; you can change the name before you save."},
    };
    for (const auto& c : cases) {
        DialogHarness h;
        h.chosenTestFile = (Folder() / c.chosen).string();
        pelmora::MessageCapture boxes;
        CQelDownloadDlg& dlg = h.Open();
        h.Control<QPushButton>("1372")->click();
        if (c.told) {
            ASSERT_EQ(boxes.Messages().size(), 1u) << c.chosen;
            EXPECT_EQ(boxes.Messages()[0].text.rfind(c.told, 0), 0u) << boxes.Messages()[0].text;
        } else {
            EXPECT_TRUE(boxes.Messages().empty()) << c.chosen;
        }
        EXPECT_EQ(dlg.TestName(), c.name) << c.chosen;
        EXPECT_EQ(h.Control<QLineEdit>("1003")->text().toStdString(), c.name) << c.chosen;
        EXPECT_EQ(dlg.TargetPath(), (Folder() / (std::string(c.name) + ".drk")).string()) << c.chosen;
        pelmora::MessageCapture yes(pelmora::ResultYes);
        dlg.reject();
    }
}

// "Add / Modify" opens the value list on the value the main list shows, with
// its name and the tests that use it, as when the user picks it there.
TEST_F(MainDialog, TheValueListOpensOnTheMainListsValue) {
    CreateDatabase();
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (2, 'Ann'), (3, 'Bob')");
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, CODICE_PILOTA) "
        "VALUES (1, 'heat', 'heat.drk', '/runs/', 3)");
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open();
    ASSERT_TRUE(h.WaitCompleted());
    h.Choose("1176", "Bob");
    valuelistuser::WithValueList(h.Control<QPushButton>("1252"), [&](pelmora::ValueListDialog& list) {
        const auto* values = list.findChild<QListWidget*>("1423");
        const QListWidgetItem* current = values->currentItem();
        EXPECT_TRUE(current && current->isSelected() && current->text() == "Bob")
            << (current ? current->text().toStdString() : "no current value");
        EXPECT_EQ(list.findChild<QLineEdit*>("1225")->text(), "Bob");
        const auto* tests = list.findChild<QListWidget*>("1424");
        EXPECT_TRUE(tests->count() == 1 && tests->item(0)->text() == "heat (heat.drk)");
        QTest::keyClick(&list, Qt::Key_Escape);
    });
    EXPECT_EQ(h.List("1176")->currentText(), "Bob");
    EXPECT_TRUE(boxes.Messages().empty());
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

// Two championships that begin alike look different in the closed list: a
// value longer than the box is shortened in its middle and shows whole as
// the tooltip.
TEST_F(MainDialog, LongChampionshipsThatBeginAlikeCanBeToldApart) {
    CreateDatabase();
    const std::string begin = "Championnat Francais de Dragster et de Voitures de Serie 2026, Serie ";
    Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (2, '" + begin + "A'), (3, '" +
        begin + "B'), (4, 'Grass 2007')");
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open();
    ASSERT_TRUE(h.WaitCompleted());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, eventturns::kBoundMs));
    QComboBox* box = h.List("1178");
    std::vector<QImage> closed;
    for (const int code : {2, 3}) {
        SCOPED_TRACE("championship " + std::to_string(code));
        box->setCurrentIndex(box->findData(code));
        ASSERT_GT(box->fontMetrics().horizontalAdvance(box->currentText()), box->width());
        closed.push_back(box->grab().toImage());
        EXPECT_EQ(tooltip::ToolTipAt(box, box->rect().center()).toStdString(), box->currentText().toStdString());
    }
    EXPECT_NE(closed[0], closed[1]);
    box->setCurrentIndex(box->findData(4));
    EXPECT_EQ(tooltip::ToolTipAt(box, box->rect().center()), QString()) << "Grass 2007 shows whole";
    QToolTip::hideText();
    EXPECT_TRUE(boxes.Messages().empty());
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

// In recovery no logger reports its serial: driver and vehicle are chosen at
// once. The status names the image that Save converts, from the start on; a
// chosen image that cannot be loaded is told, and the one before stays.
TEST_F(MainDialog, RecoveryEnablesTheListsAndNamesTheImageSaveConverts) {
    CreateDatabase();
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (2, 'Ann')");
    Sql("INSERT INTO TAB_VEICOLI (CODICE_VEICOLO, NOME_VEICOLO) VALUES (3, 'Kart')");
    WriteText(Folder() / "qelDownloadTmp.IMD", "last image");
    DialogHarness h;
    pelmora::MessageCapture boxes;
    CQelDownloadDlg& dlg = h.Open({0, 1, "", 0});
    EXPECT_TRUE(h.List("1176")->isEnabled());
    EXPECT_TRUE(h.List("1340")->isEnabled());
    const QLabel* status = h.Control<QLabel>("1384");
    const std::string last = "IMD file loaded: the last image downloaded or loaded (qelDownloadTmp.IMD)";
    EXPECT_EQ(status->text().toStdString(), last);

    WriteText(Folder() / "heat 4.imd", "IMD image");
    const std::string program = (Folder() / "qelDownloadTmp.IMD").string();
    const struct {
        const char* name;
        std::filesystem::path chosen;
        bool diskFull;  // the program's image cannot be written
        std::string why;
    } failures[] = {
        {"gone", Folder() / "gone.imd", false,
         "it cannot be read (" + std::error_code(ENOENT, std::generic_category()).message() +
             ").\nWhat to do: choose another image file with \"LOAD IMD\"."},
        {"full disk", Folder() / "heat 4.imd", true,
         "the program's image '" + program + "' cannot be written: there is no space left on the disk.\nWhat to "
         "do: free some space on that disk, then load it again with \"LOAD IMD\"."},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        pelmora::MessageCapture box;
        h.chosenImage = f.chosen.string();
        if (f.diskFull)
            pelmora::AtomicFile::SetFailureHook([&](const std::filesystem::path& target) { return target == program; });
        h.Control<QPushButton>("1001")->click();
        pelmora::AtomicFile::SetFailureHook({});
        ASSERT_EQ(box.Messages().size(), 1u);
        EXPECT_EQ(box.Messages()[0].text, "The image file '" + h.chosenImage + "' was not loaded: " + f.why +
                                              "\nUntil then Save converts the image loaded before.");
        EXPECT_EQ(status->text().toStdString(), last);
        EXPECT_EQ(ReadText(Folder() / "qelDownloadTmp.IMD"), "last image");
    }

    h.chosenImage = (Folder() / "heat 4.imd").string();
    h.Control<QPushButton>("1001")->click();
    EXPECT_EQ(status->text().toStdString(), "IMD file loaded: heat 4.imd");
    h.Choose("1176", "Ann");
    h.Choose("1340", "Kart");
    h.Control<QLineEdit>("1003")->setText("recovered");
    QTest::mouseClick(h.Control<QPushButton>("1"), Qt::LeftButton);
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
    EXPECT_EQ(ReadText(Folder() / "DATA" / "recovered.imd"), "IMD image");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_PROVA = 'recovered' AND CODICE_PILOTA = 2 AND "
                     "CODICE_VEICOLO = 3"),
              1);
}

// The status names a loaded image as its file is called, signs that look
// like markup included: the label is as wide as that whole name.
TEST_F(MainDialog, TheStatusNamesALoadedImageAsItsFileIsCalled) {
    CreateDatabase();
    WriteText(Folder() / "heat <i>4.imd", "IMD image");
    DialogHarness h;
    pelmora::MessageCapture boxes;
    h.Open({0, 1, "", 0});
    h.chosenImage = (Folder() / "heat <i>4.imd").string();
    h.Control<QPushButton>("1001")->click();
    ASSERT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
    QLabel* status = h.Control<QLabel>("1384");
    const QString shown = QStringLiteral("IMD file loaded: heat <i>4.imd");
    ASSERT_EQ(status->text(), shown);
    EXPECT_GE(status->sizeHint().width(), status->fontMetrics().horizontalAdvance(shown));
}

// The status names an image whose name looks like a placeholder as its file
// is called.
TEST_F(MainDialog, TheStatusNamesAnImageNamedLikeAPlaceholderAsItsFileIsCalled) {
    CreateDatabase();
    DialogHarness h;
    pelmora::MessageCapture boxes;
    h.Open({0, 1, "", 0});
    QLabel* status = h.Control<QLabel>("1384");
    for (const char* sign : {"%1", "%2", "%L1", "%%"}) {
        SCOPED_TRACE(sign);
        const std::string file = std::string("heat ") + sign + " left.imd";
        WriteText(Folder() / file, "IMD image");
        h.chosenImage = (Folder() / file).string();
        h.Control<QPushButton>("1001")->click();
        ASSERT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
        EXPECT_EQ(status->text().toStdString(), "IMD file loaded: " + file);
    }
}

// The question about a name that exists, as the box shows it on an 800 x 600
// screen: no line begins with a blank, and the new name stands whole on one
// line, as does the old one, however the box wraps the text.
TEST_F(MainDialog, TheSameNameQuestionShowsEachNameWholeOnALine) {
    const std::string name = "Valley-strip heat 3 left lane final";
    ASSERT_EQ(name.size(), 35u);
    std::filesystem::create_directories(Folder() / "DATA");
    WriteText(Folder() / "DATA" / (name + ".drk"), "old");
    DialogHarness h;
    CQelDownloadDlg& dlg = h.Open({1, 1, "", 0});
    ASSERT_TRUE(h.WaitCompleted());
    h.Control<QLineEdit>("1003")->setText(QString::fromStdString(name));
    pelmora::InstallMessageBoxHandler();
    QStringList lines;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || !lines.isEmpty()) continue;
            poll.stop();
            lines = testing::ShownLines(*box->findChild<QWidget*>("pelmoraBoxText"));
            box->button(QMessageBox::No)->click();
        }
    });
    poll.start(20);
    dlg.accept();
    pelmora::SetMessageHandler({});
    ASSERT_GE(lines.size(), 3) << lines.join('|').toStdString();
    const QString newName = QString::fromStdString(name.substr(0, 31) + "_001");
    bool oldWhole = false, newWhole = false;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.startsWith(' ')) << line.toStdString();
        oldWhole = oldWhole || line.contains(QString::fromStdString(name));
        newWhole = newWhole || line.contains(newName);
    }
    EXPECT_TRUE(oldWhole && newWhole) << lines.join('|').toStdString();
    EXPECT_TRUE(dlg.isVisible());  // "No": the user types another name
    pelmora::MessageCapture yes(pelmora::ResultYes);
    dlg.reject();
}

}  // namespace
}  // namespace qeldownload
