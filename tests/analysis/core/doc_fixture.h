#pragma once
// A document with a recording host, and a program folder holding the two
// databases (made from the shipped SQL) and a generated test file whose test
// and runs are registered by plain SQL.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/testfilecommands.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"
#include "tests/platform/temp_folder.h"

namespace doctest {

namespace fs = std::filesystem;

// Records what the document asks of its windows and answers the dialogs
// with prepared inputs.
class RecordingHost : public IPelmoraDocHost {
public:
    bool OpenView(int kind, bool* existed) override
    {
        opened.push_back(kind);
        const bool was = views[kind];
        views[kind] = true;
        if (existed != nullptr)
            *existed = was;
        return true;
    }
    void ActivateView(int kind) override { activated.push_back(kind); }
    int ActiveChildKind() const override { return activeKind; }
    void CloseView(int kind) override
    {
        closed.push_back(kind);
        views[kind] = false;
    }
    void SetDocument(CPelmoraDoc* document) override { registered = document; }
    void AttachPanels(CPelmoraDoc&) override { panelCalls.push_back("attach"); }
    void DetachPanels(CPelmoraDoc&) override { panelCalls.push_back("detach"); }
    bool IsMeasureInfoBarVisible() const override { return measureBar; }
    void ShowMeasureInfoBar(bool show) override { measureBar = show; }
    bool IsPlotSettingsBarVisible() const override { return plotBar; }
    void ShowPlotSettingsBar(bool show) override { plotBar = show; }
    int RunPerformanceDialog(const RUNINFO&, int focus, tagRUN_PERFORMANCE_INPUT& input) override
    {
        focusCodes.push_back(focus);
        input = performance;
        return answer;
    }
    int WeatherConditionDialog(const RUNINFO&, int, tagWEATHER_INPUT& input) override
    {
        input = weather;
        return answer;
    }
    int SettingsTachReadingsDialog(const RUNINFO&, CQELGestioneDRKdragster::ReadingWindows, int,
                                   tagREADINGS_INPUT& input) override
    {
        input = readings;
        return answer;
    }
    int GeneralInfoDialog(const RUNINFO&, int, tagGENERAL_INFO_INPUT& input) override
    {
        input = general;
        return answer;
    }
    int GearChartDialog(RUNINFO&) override { return gearAnswer; }
    int EtPredictionDialog(CPelmoraDoc&) override { return ++etDialogs, kDialogOk; }
    int PlotSettingsDialog() override { return answer; }

    std::vector<int> opened, activated, closed, focusCodes;
    std::vector<std::string> panelCalls;
    std::map<int, bool> views;
    int activeKind = -2;
    bool measureBar = false;
    bool plotBar = false;
    CPelmoraDoc* registered = nullptr;
    int answer = kDialogOk;
    int gearAnswer = 1;
    int etDialogs = 0;
    tagRUN_PERFORMANCE_INPUT performance;
    tagWEATHER_INPUT weather;
    tagREADINGS_INPUT readings;
    tagGENERAL_INFO_INPUT general;
};

// A file chooser and test properties dialog that no command may reach: each
// answers as cancelled and counts that it was asked.
class NoDialogUi : public ITestFileUi {
public:
    std::vector<std::string> ChooseImportFiles(const std::string&) override { return ++asked, std::vector<std::string>{}; }
    std::optional<std::string> ChooseExportPath(const std::string&) override { return ++asked, std::nullopt; }
    bool RunProperties(const PARGAR&, const PARGAR2&, const TestValueCodes*, TestPropertiesResult&) override
    {
        return ++asked, false;
    }
    int asked = 0;
};

// Every hint the views receive, with its sender.
struct HintLog {
    void Attach(CPelmoraDoc& doc, const void* view = nullptr)
    {
        doc.AddHintListener(view, [this](int hint, const void* sender) { hints.emplace_back(hint, sender); });
    }
    std::vector<int> Numbers() const
    {
        std::vector<int> out;
        for (const auto& h : hints)
            out.push_back(h.first);
        return out;
    }
    std::vector<std::pair<int, const void*>> hints;
};

// A tab strip in memory.
class MemoryTabs : public IRunTabStrip {
public:
    int GetItemCount() const override { return static_cast<int>(items.size()); }
    std::string GetItemText(int index) const override { return items.at(static_cast<std::size_t>(index)); }
    void DeleteItem(int index) override { items.erase(items.begin() + index); }
    void SetItemText(int index, const std::string& text) override { items.at(static_cast<std::size_t>(index)) = text; }
    void InsertItem(int index, const std::string& text) override { items.insert(items.begin() + index, text); }
    void SetCurSel(int index) override { selected = index; }
    int GetCurSel() const override { return selected; }
    std::vector<std::string> items;
    int selected = -1;
};

// Test 7 with the runs 1, 2 and 3: two logged channels of 10 Hz, one lap per run.
inline drktest::Test600 ThreeRunTest()
{
    drktest::Test600 t;
    t.fileName = "valley.drk";
    t.testName = "Valley morning";
    drktest::Channel rpm;
    rpm.name = "rpm";
    rpm.type = 0;
    rpm.kind = 4;
    rpm.count = 60;
    rpm.raw = drktest::RampSamples(60, 1000, 10);
    drktest::Channel shaft;
    shaft.name = "shaft";
    shaft.count = 60;
    shaft.raw = drktest::RampSamples(60, 200, 3);
    t.channels = {rpm, shaft};
    t.laps = {{2000, 1, 1, 1, 0}, {2000, 1, 2, 1, 0}, {2000, 1, 3, 1, 0}};
    t.runs = {{1, 1234, 12340}, {2, 1300, 13000}, {3, 1411, 14110}};
    return t;
}

class DocumentWithDatabase : public ::testing::Test {
protected:
    static constexpr int kTestCode = 7;

    void SetUp() override
    {
        pelmora::SetProgramFolderOverride(folder_.Path());
        const fs::path databases = folder_.Path() / "DATABASE";
        fs::create_directories(databases);
        fs::create_directories(folder_.Path() / "DATA");
        std::string error;
        ASSERT_EQ(config_.OpenConfigDB(databases.generic_string() + "/", &error), 1) << error;
        ASSERT_EQ(testDb_.OpenTestDB(databases.generic_string(), error), 1) << error;
        SetPelmoraAppContext({&testDb_, &config_, &settings_, nullptr});

        file_ = ThreeRunTest();
        path_ = folder_.Path() / "DATA" / file_.fileName;
        bytes_ = file_.Build();
        drktest::WriteFile(path_, bytes_);
        folderText_ = (folder_.Path() / "DATA").generic_string() + "/";
        Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (7, 'Valley', '" +
            file_.fileName + "', '" + folderText_ + "')");
        for (int run = 1; run <= 4; ++run)
            Sql("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, NOTE_READINGS, NOTE_SETTINGS,"
                " TIME_REACTION, TIMENEW_REACTION, TIME_0060, TIMENEW_0060, CODICE_TIPO_RUN, DRIVE_NUMBER, LANE,"
                " WIND_DIRECTION, WHEEL_CIRC, MAX_RPM, MAX_TEMP1, HUMIDITY) VALUES (" +
                std::to_string(100 + run) + ", 7, " + std::to_string(run) + ", 'row " + std::to_string(run) +
                "', 'old note', '', 55, 550, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0)");
        // A row of another test with run code 0: nothing may ever write it.
        Sql("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN) VALUES (0, 99, 1, 'other test')");
    }

    void TearDown() override
    {
        doc_.reset();
        SetPelmoraAppContext({});
        testDb_.CloseTestDB();
        config_.CloseConfigDB();
        pelmora::SetProgramFolderOverride({});
    }

    CPelmoraDoc& Doc()
    {
        if (!doc_) {
            doc_ = std::make_unique<CPelmoraDoc>(&host_);
            hints_.Attach(*doc_);
        }
        return *doc_;
    }

    fs::path DatabaseFile() const { return folder_.Path() / "DATABASE" / "DrkTest_DB_200run.db"; }

    // The rows of the test's runs take what its file holds (a load and an
    // unload), so that a load finds nothing in which they differ; the
    // document, the windows asked for and the hints start afresh.
    void RowsFollowTheFile()
    {
        {
            pelmora::MessageCapture quiet;
            ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
            Doc().UnloadRun(0, -1);
        }
        doc_.reset();
        host_ = RecordingHost{};
        hints_ = HintLog{};
    }

    void Sql(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n" << sql;
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // The program's connection to the test database refuses to update a run
    // row (or the write named, such as "INSERT ON TAB_PILOTI"), with SQLite's
    // own reason: as on a full disk ("database or disk is full": the write's
    // trigger needs pages the connection may not add), or
    // as a connection that may not write ("attempt to write a readonly
    // database"). Called with false, it takes writes again.
    void FillTheDisk(bool full, const std::string& write = "UPDATE ON TAB_RUN")
    {
        if (full) {
            Sql("CREATE TABLE IF NOT EXISTS filler (b BLOB)");
            Sql("CREATE TRIGGER IF NOT EXISTS fill_disk BEFORE " + write +
                " BEGIN INSERT INTO filler VALUES (zeroblob(1000000)); END");
            // Never below the pages the file has: no page can be added.
            testDb_.ExecuteSQL("PRAGMA max_page_count = 1");
        } else {
            testDb_.ExecuteSQL("PRAGMA max_page_count = 1073741823");
            Sql("DROP TRIGGER IF EXISTS fill_disk");
        }
    }
    void MayNotWrite(bool refuse) { testDb_.ExecuteSQL(refuse ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0"); }
    // The program's connection holds a database file that another file (a
    // copy of it), or a folder, has taken the place of; SQLite refuses its
    // writes then. Called with false, the file is put back in its place.
    void ReplaceTheDatabaseFile(bool replaced, bool byAFolder = false)
    {
        const fs::path aside = DatabaseFile().string() + ".aside";
        if (replaced) {
            fs::rename(DatabaseFile(), aside);
            if (byAFolder)
                fs::create_directory(DatabaseFile());
            else
                fs::copy_file(aside, DatabaseFile());
        } else {
            fs::remove(DatabaseFile());
            fs::rename(aside, DatabaseFile());
        }
    }

    // The values of one column of the test's rows, by run number, joined with '|'.
    std::string Column(const std::string& column)
    {
        sqlite3* db = nullptr;
        sqlite3_open(DatabaseFile().c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        const std::string sql = "SELECT " + column + " FROM TAB_RUN WHERE CODICE_PROVA = 7 ORDER BY NUMERO_RUN";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                if (!out.empty())
                    out += "|";
                const unsigned char* t = sqlite3_column_text(stmt, 0);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
        } else {
            out = std::string("SQL error: ") + sqlite3_errmsg(db);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }

    // Offset of a field of run record `run` in a written file, found from the
    // channel and lap counts of its header.
    static std::size_t RunField(const drktest::Bytes& file, int run, std::size_t offset)
    {
        const std::size_t channels = drktest::Get16(file, 32 + 96);
        const std::size_t laps = drktest::Get16(file, 32 + 98);
        return 2272 + 1056 * channels + 288 * laps + 4128 * static_cast<std::size_t>(run) + 32 + offset;
    }

    pelmora::testing::TempFolder folder_;
    CQELFWGestioneDBConf config_;
    CQELGestioneDBProvePelmora testDb_;
    CPelmoraSettings settings_;
    drktest::Test600 file_;
    drktest::Bytes bytes_;
    fs::path path_;
    std::string folderText_;
    RecordingHost host_;
    HintLog hints_;
    std::unique_ptr<CPelmoraDoc> doc_;
};

}  // namespace doctest
