// Several processes register tests in the one test database and hand files
// over at the same moment, as the download program and the analysis program
// do: no row and no list entry may be lost, and every code stays unique.
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "platform/notifier.h"
#include "tests/_common_code/database_prove/testdb_fixture.h"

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
