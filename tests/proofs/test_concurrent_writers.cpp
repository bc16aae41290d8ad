// Several processes register tests in the one test database and hand files
// over at the same moment, as the download program and the analysis program
// do: no row and no list entry may be lost, and every code stays unique.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/gestione_drk/downloadedtests.h"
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

class ConcurrentWriters : public testdb::ProgramFolderTest {};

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

constexpr int kAdded = static_cast<int>(pelmora::Registration::Added);
constexpr int kAlreadyThere = static_cast<int>(pelmora::Registration::AlreadyThere);

}  // namespace

TEST_F(ConcurrentWriters, ProcessesAddingAtOnceLoseNothingAndGetDistinctCodes)
{
    {
        // The database exists before the writers start, as after installation.
        CQELGestioneDBProvePelmora db;
        std::string error;
        ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
    }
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
    {
        CQELGestioneDBProvePelmora db;
        std::string error;
        ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
    }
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
