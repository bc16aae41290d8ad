// An unload whose save of the test file is killed (SIGKILL, as kill -9) at
// every step, after a run dialog put a new value into the test database:
// the next start leaves no hidden piece of the save in the test's folder,
// keeps a whole new test that never took the test file's place beside it and
// names it, and removes the save's backup copy where it holds nothing the
// test file lacks; the next load names the value in which the test database
// and the file differ, and says that the file's value is kept.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/core/pelmoradoc.h"
#include "platform/notifier.h"
#include "tests/_common_code/database_prove/testdb_fixture.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"
#include "tests/proofs/libc_faults.h"
#include "tests/proofs/running_analysis.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSteps = faults::kFsync | faults::kRename | faults::kUnlink;
const unsigned char kUnits[3] = {1, 1, 1};

// The wind speed of run 1 in a test file, or -1 when the file does not open.
float WindOf(const fs::path& path)
{
    CQELGestioneDRKdragster test;
    int err = 0;
    if (test.OpenDRKFile(path.c_str(), 1, &err, kUnits) != 1 || test.m_runInfo.empty())
        return -1.0f;
    return test.m_runInfo[0].WIND_SPEED;
}

class InterruptedTestSave : public testdb::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        demo_ = home_ / "DATA" / "Demo";
        fs::create_directories(demo_);
        test_ = demo_ / "valley.drk";
        drktest::WriteFile(test_, doctest::ThreeRunTest().Build());
        {
            proofs::RunningAnalysis analysis(folder_);
            ASSERT_TRUE(analysis.Opened()) << analysis.OpenError();
        }
        testdb::Exec(file_, "INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (7, "
                            "'Valley', 'valley.drk', '" + demo_.generic_string() + "/')");
        for (int run = 1; run <= 3; ++run)
            testdb::Exec(file_, "INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN) VALUES (" +
                                    std::to_string(100 + run) + ", 7, " + std::to_string(run) + ", 'row')");
        // A load and an unload: the rows take the file's values, and the
        // first save leaves the file's own backup. That is the state every
        // kill starts from.
        {
            pelmora::MessageCapture quiet;
            proofs::RunningAnalysis analysis(folder_);
            ASSERT_EQ(analysis.Document().LoadRun(test_.string(), -1, 0), 1);
            analysis.Document().UnloadRun(0, -1);
        }
        ASSERT_EQ(QueryText(), "0.0");
        for (const auto& entry : fs::directory_iterator(demo_))
            state_[entry.path().filename().string()] = drktest::ReadFile(entry.path());
        database_ = drktest::ReadFile(file_);
    }

    std::string QueryText()
    {
        return testdb::QueryText(file_, "SELECT WIND_SPEED FROM TAB_RUN WHERE CODICE_RUN = 101");
    }

    void Reset()
    {
        for (const auto& entry : fs::directory_iterator(demo_)) fs::remove(entry.path());
        for (const auto& [name, bytes] : state_) drktest::WriteFile(demo_ / name, bytes);
        drktest::WriteFile(file_, database_);
    }

    // The program in a child: load the test, enter wind 6.5 in run 1's
    // weather dialog (the test database takes it at once), then unload the
    // test, killed at the given step of the unload. True when killed.
    bool RunUnload(int killAt)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            pelmora::SetMessageHandler([](const pelmora::Message&) { return int(pelmora::ResultNo); });
            int code = 0;
            {
                proofs::RunningAnalysis analysis(folder_);
                CPelmoraDoc& doc = analysis.Document();
                analysis.Host().weather.windSpeed = "6.5";
                if (!analysis.Opened() || doc.LoadRun(test_.string(), -1, 0) != 1)
                    code = 2;
                else if (doc.EditWeatherCondition(0, 0, 0) != kDialogOk)
                    code = 3;
                else {
                    faults::ArmKill(kSteps, killAt);
                    doc.UnloadRun(0, -1);
                    faults::Disarm();
                }
            }
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // The start of the program: what it does about interrupted saves.
    std::vector<pelmora::Message> Start()
    {
        pelmora::MessageCapture messages;
        proofs::FinishInterruptedSavesAtStart(folder_);
        return messages.Messages();
    }

    // The next load of the test, and its unload.
    std::vector<pelmora::Message> Load()
    {
        pelmora::MessageCapture messages;
        proofs::RunningAnalysis analysis(folder_);
        EXPECT_EQ(analysis.Document().LoadRun(test_.string(), -1, 0), 1);
        std::vector<pelmora::Message> said = messages.Messages();
        analysis.Document().UnloadRun(0, -1);
        return said;
    }

    fs::path demo_;
    fs::path test_;
    std::map<std::string, drktest::Bytes> state_;
    drktest::Bytes database_;
    int exitCode_ = -1;
};

}  // namespace

TEST_F(InterruptedTestSave, EveryKillLeavesTheNewValueInTheFileOrKeptAndNamed)
{
    const fs::path kept = demo_ / "valley.drk.unsaved";
    const fs::path backup = demo_ / CQELGestioneTestDRK::kSaveBackupName;
    int kills = 0, keptTests = 0;
    for (int step = 1; step < 200; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        Reset();
        const bool killed = RunUnload(step);
        if (!killed) {
            EXPECT_EQ(exitCode_, 0);
            EXPECT_FLOAT_EQ(WindOf(test_), 6.5f);
            EXPECT_FALSE(fs::exists(backup));
            break;
        }
        ++kills;
        const std::vector<pelmora::Message> started = Start();
        for (const auto& entry : fs::directory_iterator(demo_)) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << "a hidden piece of the save is left";
        }
        // The save's backup copy stays only where no test file holds its bytes.
        if (fs::exists(backup)) {
            EXPECT_NE(drktest::ReadFile(backup), drktest::ReadFile(test_));
        }
        const float wind = WindOf(test_);
        EXPECT_TRUE(wind == 0.0f || wind == 6.5f) << wind;
        if (fs::exists(kept)) {
            ++keptTests;
            EXPECT_EQ(wind, 0.0f);
            EXPECT_FLOAT_EQ(WindOf(kept), 6.5f);
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0].text, pelmora::KeptSavesText({{test_.string(), kept.string()}}));
        } else {
            EXPECT_TRUE(started.empty());
        }
        // The test database took the new value when it was entered.
        EXPECT_EQ(QueryText(), "6.5");
        const std::vector<pelmora::Message> loaded = Load();
        if (wind == 6.5f) {
            EXPECT_TRUE(loaded.empty());
        } else {
            ASSERT_EQ(loaded.size(), 1u);
            EXPECT_NE(loaded[0].text.find("'" + test_.string() + "':\nrun 1, the wind speed: 6.50 in the test "
                                                                  "database, 0.00 in the file\n"),
                      std::string::npos)
                << loaded[0].text;
            EXPECT_NE(loaded[0].text.find("The loaded test keeps the values of its file"), std::string::npos);
        }
        // The unload wrote the file's value into the test database.
        EXPECT_EQ(QueryText(), wind == 6.5f ? "6.5" : "0.0");
        if (HasFailure()) break;
    }
    RecordProperty("kills", kills);
    RecordProperty("kept", keptTests);
    EXPECT_GT(kills, 3);
    EXPECT_GT(keptTests, 0);
}
