// Several processes register tests in the one test database and hand files
// over at the same moment, as the download program and the analysis program
// do: no row and no list entry may be lost, and every code stays unique.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "analysis/pelmoraapp.h"
#include "download/qelgestionedbprovedragster.h"
#include "platform/notifier.h"
#include "tests/_common_code/database_prove/recorded_runs.h"
#include "tests/_common_code/database_prove/testdb_fixture.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"

namespace fs = std::filesystem;

namespace {

using testdb::QueryText;

constexpr int kProcesses = 3;
constexpr int kRounds = 20;

// One writer process: per round a driver, a test, a run of it and a hand-over
// entry, each through its own short transaction. Exit status 0 when all were
// accepted.
int Writer(const std::string& databaseFolder, int index)
{
    pelmora::SetMessageHandler([](const pelmora::Message&) { return 1; });
    CQELGestioneDBProvePelmora db;
    std::string error;
    if (db.OpenTestDB(databaseFolder, error) != 1) return 10;
    CFileHandOverList list;
    list.BuildPaths();
    for (int i = 0; i < kRounds; ++i) {
        const std::string name = "w" + std::to_string(index) + "-" + std::to_string(i);
        NameTableRow driver;
        driver.name = name;
        if (db.m_pRsPiloti->Add(driver) != 1) return 11;
        CRSDbProve::tagPROVA_DB test;
        test.NOME_PROVA = name;
        test.NOME_FILE = name + ".drk";
        test.PATH_FILE = "/data/";
        if (db.m_pRsProve->Add(test) != 1) return 12;
        CRSDbRunDragster::tagRUN_DB run;
        run.CODICE_PROVA = 1;
        run.NUMERO_RUN = i + 1;
        run.NOME_RUN = name;
        std::int32_t code = 0;
        if (db.m_pRsRun->Add(run, code) != 1) return 13;
        list.AddToOpenList("/data/", name + ".drk");
    }
    db.CloseTestDB();
    return 0;
}

// The test database exists before the writers start, as after installation.
class ConcurrentWriters : public testdb::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        CQELGestioneDBProvePelmora db;
        std::string error;
        ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
    }
};

// A registration in a process of its own, started with others at one moment:
// each opens the test database, says it is ready on `ready`, and registers its
// file once `go` is closed. Its exit status is the Registration it got.
class Registrations {
public:
    Registrations() {
        if (::pipe(ready_) != 0 || ::pipe(go_) != 0) ::abort();
    }
    ~Registrations() {
        for (const int fd : {ready_[0], ready_[1], go_[0], go_[1]})
            if (fd >= 0) ::close(fd);
    }
    // Starts a process that registers path (UTF-8); false when none started.
    bool Start(const std::string& databaseFolder, const std::string& path) {
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) ::_exit(Register(databaseFolder, path));
        children_.push_back(pid);
        return true;
    }
    // Lets every process started register at once, once each is ready, and
    // gives what each registration got, in the order they were started.
    std::vector<int> RunTogether() {
        ::close(ready_[1]);
        ready_[1] = -1;
        char byte = 0;
        for (std::size_t n = 0; n < children_.size(); ++n)
            if (::read(ready_[0], &byte, 1) != 1) break;
        ::close(go_[1]);
        go_[1] = -1;
        std::vector<int> results;
        for (const pid_t pid : children_) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        return results;
    }

private:
    int Register(const std::string& databaseFolder, const std::string& path) {
        pelmora::SetMessageHandler([](const pelmora::Message&) { return 1; });
        ::close(ready_[0]);
        ::close(go_[1]);
        CQELGestioneDBProvePelmora db;
        std::string error;
        if (db.OpenTestDB(databaseFolder, error) != 1) return 10;
        const pelmora::TestTables tables{db.m_pRsProve.get(), db.m_pRsVeicoli.get(), db.m_pRsPiloti.get(),
                                         db.m_pRsCampionati.get(), db.m_pRsPiste.get()};
        const char byte = 1;
        if (::write(ready_[1], &byte, 1) != 1) return 11;
        char none = 0;
        while (::read(go_[0], &none, 1) > 0) {
        }
        const std::size_t slash = path.rfind('/');
        std::string lookupFailure, refused;
        const pelmora::Registration result = pelmora::RegisterTestFileOrSayWhy(
            path.substr(0, slash + 1), path.substr(slash + 1), tables, 0, &lookupFailure, refused);
        db.CloseTestDB();
        return refused.empty() ? static_cast<int>(result) : 12;
    }

    int ready_[2] = {-1, -1};
    int go_[2] = {-1, -1};
    std::vector<pid_t> children_;
};

// A step of a program in a process of its own: it prepares (opens what it
// needs), says it is ready, and does its work once released. Its exit status
// is what the work gave (below 10), 10 when the preparation failed, 20 when a
// message was shown.
class ProgramStep {
public:
    using Work = std::function<int()>;
    ProgramStep() {
        if (::pipe(ready_) != 0 || ::pipe(go_) != 0) ::abort();
    }
    ~ProgramStep() {
        for (const int fd : {ready_[0], ready_[1], go_[0], go_[1]})
            if (fd >= 0) ::close(fd);
        if (pid_ > 0) Wait();
    }
    ProgramStep(const ProgramStep&) = delete;
    ProgramStep& operator=(const ProgramStep&) = delete;

    bool Start(const std::function<Work()>& prepare) {
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ > 0) {
            ::close(ready_[1]);
            ready_[1] = -1;
            ::close(go_[0]);
            go_[0] = -1;
            return true;
        }
        bool told = false;
        pelmora::SetMessageHandler([&](const pelmora::Message&) {
            told = true;
            return 1;
        });
        const Work work = prepare();
        char byte = 1;
        // One byte each way: the other step's process holds these pipes too.
        if (!work || ::write(ready_[1], &byte, 1) != 1 || ::read(go_[0], &byte, 1) != 1) ::_exit(10);
        const int result = work();
        ::_exit(told ? 20 : result);
    }
    // Waits until the process is ready; false when it ended first.
    bool Ready() {
        char byte = 0;
        return ::read(ready_[0], &byte, 1) == 1;
    }
    void Release() {
        const char byte = 1;
        (void)!::write(go_[1], &byte, 1);
    }
    // Waits for the process's end: its exit status, -1 when it did not exit.
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int go_[2] = {-1, -1};
};

// Keeps one connection of a started process waiting for the write lock until
// the test lets it through: the connection says when it first finds the lock
// held (it has asked for it), and tries again only when let through.
class LockGate {
public:
    LockGate() {
        if (::pipe(asked_) != 0 || ::pipe(through_) != 0) ::abort();
    }
    ~LockGate() {
        for (const int fd : {asked_[0], asked_[1], through_[0], through_[1]})
            if (fd >= 0) ::close(fd);
    }
    // In the process whose connection waits at the gate.
    void Install(pelmora::SqliteDatabase& database) {
        ::close(asked_[0]);
        ::close(through_[1]);
        asked_[0] = through_[1] = -1;
        sqlite3_busy_handler(database.Handle(), &LockGate::Busy, this);
    }
    // In a process that does not wait at it.
    void Leave() {
        for (int* fd : {&asked_[0], &asked_[1], &through_[0], &through_[1]}) {
            ::close(*fd);
            *fd = -1;
        }
    }
    // In the test: waits until the connection asked for the lock; false when
    // its process ended first.
    bool Asked() {
        ::close(asked_[1]);
        asked_[1] = -1;
        char byte = 0;
        return ::read(asked_[0], &byte, 1) == 1;
    }
    void LetThrough() {
        const char byte = 1;
        (void)!::write(through_[1], &byte, 1);
    }

private:
    static int Busy(void* self, int attempt) {
        auto* gate = static_cast<LockGate*>(self);
        if (!gate->through_seen_) {
            const char byte = 1;
            (void)!::write(gate->asked_[1], &byte, 1);
            char none = 0;
            gate->through_seen_ = ::read(gate->through_[0], &none, 1) == 1;
            return gate->through_seen_ ? 1 : 0;
        }
        // Let through: a moment's lock of the other process is waited for,
        // 10 s at most, as the program waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return attempt < 10000 ? 1 : 0;
    }

    int asked_[2] = {-1, -1};
    int through_[2] = {-1, -1};
    bool through_seen_ = false;
};

constexpr int kAdded = static_cast<int>(pelmora::Registration::Added);
constexpr int kAlreadyThere = static_cast<int>(pelmora::Registration::AlreadyThere);

}  // namespace

TEST_F(ConcurrentWriters, ProcessesAddingAtOnceLoseNothingAndGetDistinctCodes)
{
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(Writer(folder_, p));
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const int total = kProcesses * kRounds;
    const std::string all = std::to_string(total) + "/" + std::to_string(total);
    // The name tables start with the "None" row of code 0.
    EXPECT_EQ(QueryText(file_, "SELECT count(DISTINCT CODICE_PILOTA) || '/' || count(*) FROM TAB_PILOTI"
                               " WHERE CODICE_PILOTA > 0"), all);
    EXPECT_EQ(QueryText(file_, "SELECT count(DISTINCT CODICE_PROVA) || '/' || count(*) FROM TAB_PROVE"
                               " WHERE CODICE_PROVA > 0"), all);
    EXPECT_EQ(QueryText(file_, "SELECT count(DISTINCT CODICE_RUN) || '/' || count(*) FROM TAB_RUN"), all);

    CFileHandOverList list;
    list.BuildPaths();
    ASSERT_EQ(list.GetOpenCount(), total);
    std::set<std::string> entries;
    for (int n = 1; n <= total; ++n) {   // entries are numbered from 1
        std::string path;
        ASSERT_TRUE(list.GetOpenEntry(n, path));
        entries.insert(path);
    }
    EXPECT_EQ(static_cast<int>(entries.size()), total);
    EXPECT_TRUE(entries.count("/data/w0-0.drk"));
    EXPECT_TRUE(entries.count("/data/w" + std::to_string(kProcesses - 1) + "-" + std::to_string(kRounds - 1) + ".drk"));
}

// Both programs register tests (a download's save, an import, the hand-over
// at a start): two processes that register one new test file at the same
// moment give it one row, one of them adding it and the other finding it.
// Two files of one test in folders whose names differ only in letter case,
// registered at once where an earlier version's row records that test: one
// of them takes that row and the other gets a row of its own.
TEST_F(ConcurrentWriters, TwoRegistrationsAtOnceGiveEachTestFileOneRow)
{
    constexpr int kTrials = 30;
    drktest::Test600 test = drktest::GoodTest();
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const fs::path trialFolder = home_ / "DATA" / std::to_string(trial);
        const fs::path file = trialFolder / "new.drk";
        fs::create_directories(file.parent_path());
        test.fileName = "new.drk";
        drktest::WriteFile(file, test.Build());
        Registrations once;
        ASSERT_TRUE(once.Start(folder_, file.string()));
        ASSERT_TRUE(once.Start(folder_, file.string()));
        const std::vector<int> results = once.RunTogether();
        EXPECT_EQ(std::multiset<int>(results.begin(), results.end()), (std::multiset<int>{kAdded, kAlreadyThere}));
        EXPECT_EQ(QueryText(file_, "SELECT count(*) FROM TAB_PROVE WHERE PATH_FILE || NOME_FILE = '" + file.string() +
                                   "'"),
                  "1");

        // The row an earlier version wrote for the test, with its runs, in a
        // folder of other letter cases that is gone now.
        const fs::path upper = trialFolder / "RACE" / "twin.drk";
        const fs::path lower = trialFolder / "race" / "twin.drk";
        test.fileName = "twin.drk";
        for (const fs::path& twin : {upper, lower}) {
            fs::create_directories(twin.parent_path());
            drktest::WriteFile(twin, test.Build());
        }
        const std::optional<CRSDbProve::TestOfFile> held = pelmora::ReadTestOfFile(upper.string());
        ASSERT_TRUE(held);
        const long long code = 100000LL * (trial + 1);  // above the codes of the rows added so far
        testdb::Exec(file_, "INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, DATAORA_FILE, "
                            "DATAORA_PROVA) VALUES (" + std::to_string(code) + ", '" + held->name + "', 'twin.drk', '" +
                            (trialFolder / "Race").string() + "/', '" + pelmora::TimeToLocalIso(held->date) +
                            "', '" + pelmora::TimeToLocalIso(held->date) + "')");
        for (const std::string& run : testdb::RunRowsSql(code, test, code))
            testdb::Exec(file_, run);
        Registrations twins;
        ASSERT_TRUE(twins.Start(folder_, upper.string()));
        ASSERT_TRUE(twins.Start(folder_, lower.string()));
        const std::vector<int> twinResults = twins.RunTogether();
        EXPECT_EQ(std::multiset<int>(twinResults.begin(), twinResults.end()),
                  (std::multiset<int>{kAdded, kAlreadyThere}));
        for (const fs::path& twin : {upper, lower})
            EXPECT_EQ(QueryText(file_, "SELECT count(*) FROM TAB_PROVE WHERE PATH_FILE || NOME_FILE = '" +
                                       twin.string() + "'"),
                      "1")
                << twin;
        EXPECT_EQ(QueryText(file_, "SELECT count(*) FROM TAB_PROVE WHERE CODICE_PROVA = " + std::to_string(code) +
                                   " AND PATH_FILE IN ('" + upper.parent_path().string() + "/', '" +
                                   lower.parent_path().string() + "/')"),
                  "1");
    }
}

// The first start of the analysis program registers the tests listed for it
// (CPelmoraApp::RegisterListedTests) while the download program registers
// its save of one of them (the row of the test it has just written). Each
// looks the test up again under the write lock before it adds the row: with
// the lock held by a third, one of them looks and finds no row, asks for the
// lock and is kept waiting while the other registers the test; it then finds
// that row. Each is kept waiting in turn. The test gets one row, and nothing
// is said.
TEST_F(ConcurrentWriters, AFirstStartAndADownloadSaveAtOnceGiveTheTestOneRow)
{
    constexpr int kTrials = 6;
    drktest::Test600 test = drktest::GoodTest();
    for (int trial = 0; trial < kTrials; ++trial) {
        const bool firstStartWaits = trial % 2 == 0;
        SCOPED_TRACE(std::string("trial ") + std::to_string(trial) +
                     (firstStartWaits ? ", the first start kept waiting" : ", the save kept waiting"));
        const std::string name = "listed" + std::to_string(trial) + ".drk";
        const fs::path file = home_ / "DATA" / std::to_string(trial) / name;
        fs::create_directories(file.parent_path());
        test.fileName = name;
        test.testName = "Listed " + std::to_string(trial);
        // Each trial's test is another download.
        test.channels.back().raw.back() = static_cast<std::uint8_t>(test.channels.back().raw.back() + 1);
        drktest::WriteFile(file, test.Build());
        // The list the download program left for the first start.
        std::ofstream(home_ / "FileToAdd.kjs", std::ios::binary)
            << "[GENERAL]\r\nNFILES=1\r\nPATH_0001=" << trial << "/\r\nNAME_0001=" << name << "\r\n";

        LockGate gate;
        ProgramStep firstStart;
        ASSERT_TRUE(firstStart.Start([&]() -> ProgramStep::Work {
            auto app = std::make_shared<CPelmoraApp>();
            std::string error;
            if (app->m_dbProve.OpenTestDB(folder_, error) != 1 || app->m_dbConf.OpenConfigDB(folder_ + "/", &error) != 1)
                return {};
            if (firstStartWaits) gate.Install(app->m_dbProve);
            else gate.Leave();
            return [app] {
                app->RegisterListedTests();
                return 0;
            };
        }));
        ProgramStep save;
        ASSERT_TRUE(save.Start([&]() -> ProgramStep::Work {
            auto db = std::make_shared<qeldownload::CQELGestioneDBProveDragster>();
            std::string error;
            if (db->OpenDatabase(folder_, error) != 1) return {};
            if (firstStartWaits) gate.Leave();
            else gate.Install(db->Connection());
            // The row as the save fills it.
            qeldownload::tagPROVA_DB row;
            row.NOME_PROVA = test.testName;
            row.NOME_FILE = name;
            row.PATH_FILE = file.parent_path().string() + "/";
            row.DATAORA_FILE = static_cast<std::int64_t>(std::time(nullptr));
            row.IS_IMPORTATO = 0;
            row.CODICE_TIPOPROVA = row.CODICE_VEICOLO = row.CODICE_PILOTA = 0;
            row.CODICE_CAMPIONATO = row.CODICE_PISTA = 0;
            row.DATAORA_PROVA = 0;
            row.NUMERO_GIRI_PROVA = 3;
            row.NUMERO_GIRO_BEST = row.TEMPO_GIRO_BEST = 0;
            return [db, row] { return db->InsertSavedProva(row); };
        }));
        ASSERT_TRUE(firstStart.Ready());
        ASSERT_TRUE(save.Ready());
        {
            pelmora::SqliteDatabase holder;
            holder.OpenFile(file_, false);
            holder.ExecuteSQL("BEGIN IMMEDIATE");
            firstStart.Release();
            save.Release();
            ASSERT_TRUE(gate.Asked());
            holder.ExecuteSQL("ROLLBACK");
        }
        ProgramStep& first = firstStartWaits ? save : firstStart;
        ProgramStep& then = firstStartWaits ? firstStart : save;
        const int firstResult = first.Wait();
        gate.LetThrough();
        const int thenResult = then.Wait();
        // The save adds the row, or finds the one the first start added.
        EXPECT_EQ(firstStartWaits ? thenResult : firstResult, 0) << "the first start's registration";
        EXPECT_EQ(firstStartWaits ? firstResult : thenResult, firstStartWaits ? 1 : 2) << "the save's registration";
        EXPECT_EQ(QueryText(file_, "SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE WHERE NOME_FILE = '" + name + "'"),
                  file.string());
        EXPECT_FALSE(fs::exists(home_ / "FileToAdd.kjs"));
    }
}
