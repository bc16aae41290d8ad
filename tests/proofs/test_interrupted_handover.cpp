// The analysis program killed (SIGKILL, as kill -9) at every step of its
// reading of a hand-over list, and the download program saving one more test
// before the next start: after that start every listed test has exactly one
// row, the test saved meanwhile has its row too, and no list is left.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "platform/number_text.h"
#include "tests/_common_code/database_prove/testdb_fixture.h"
#include "tests/analysis/core/doc_fixture.h"
#include "tests/proofs/libc_faults.h"
#include "tests/proofs/running_analysis.h"

namespace fs = std::filesystem;

namespace {

using testdb::QueryText;

constexpr unsigned kSteps = faults::kFsync | faults::kRename | faults::kUnlink;
constexpr int kListed = 6;

class InterruptedHandOver : public testdb::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        data_ = home_ / "DATA";
        fs::create_directories(data_);
        CQELGestioneDBProvePelmora db;
        std::string error;
        ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
        const drktest::Bytes test = doctest::ThreeRunTest().Build();
        for (int n = 1; n <= kListed + 1; ++n)
            drktest::WriteFile(data_ / Name(n), test);
    }

    static std::string Name(int n) { return "handed" + std::to_string(n) + ".drk"; }

    // The list as the download program leaves it after kListed saves.
    void WriteList()
    {
        std::string text = "[GENERAL]\r\nNFILES=" + std::to_string(kListed) + "\r\n";
        for (int n = 1; n <= kListed; ++n)
            text += pelmora::FormatC("PATH_%04d=%s/\r\nNAME_%04d=%s\r\n", n, data_.c_str(), n, Name(n).c_str());
        testdb::Exec(file_, "DELETE FROM TAB_PROVE; DELETE FROM TAB_RUN;");
        std::error_code ec;
        fs::remove(home_ / "FileToOpen.kjs.reading", ec);
        std::FILE* out = std::fopen((home_ / "FileToOpen.kjs").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }

    // The analysis program reading the hand-over, as its run manager does
    // when it is activated; killAt > 0 kills it at that step.
    int Reading(int killAt)
    {
        proofs::RunningAnalysis analysis(folder_);
        if (!analysis.Opened())
            return 100;
        if (killAt > 0)
            faults::ArmKill(kSteps, killAt);
        const bool read = analysis.Activated();
        faults::Disarm();
        return read ? 0 : 1;
    }

    // Runs a reading in a child process; true when it was killed.
    bool ReadingKilledAt(int killAt)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(Reading(killAt));
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    std::string Rows(int n)
    {
        return QueryText(file_, "SELECT count(*) FROM TAB_PROVE WHERE NOME_FILE = '" + Name(n) + "'");
    }

    fs::path data_;
};

TEST_F(InterruptedHandOver, EveryTestIsRegisteredOnceWhereverTheReadingWasKilled)
{
    // Killed at every step of the reading, until a reading runs to its end.
    int killAt = 1;
    for (; killAt < 250; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        WriteList();
        const bool killed = ReadingKilledAt(killAt);
        // A test the download program saves before the next start.
        CFileHandOverList().AddToOpenList(data_.string() + "/", Name(kListed + 1));
        ASSERT_EQ(Reading(0), 0);
        for (int n = 1; n <= kListed + 1; ++n)
            EXPECT_EQ(Rows(n), "1") << Name(n);
        EXPECT_FALSE(fs::exists(home_ / "FileToOpen.kjs"));
        EXPECT_FALSE(fs::exists(home_ / "FileToOpen.kjs.reading"));
        if (!killed || HasFailure())
            break;
    }
    // At least one step for every test registered.
    EXPECT_GT(killAt, kListed);
}

// A killed reading left its copy, a save added a list beside it, and then the
// copy cannot be removed (the program folder made read-only): the reading
// still ends, with the copy's tests registered; copy and list wait for a
// reading that can remove them, which takes both.
TEST_F(InterruptedHandOver, AReadingWhoseCopyCannotBeRemovedEnds)
{
    WriteList();
    fs::rename(home_ / "FileToOpen.kjs", home_ / "FileToOpen.kjs.reading");
    CFileHandOverList().AddToOpenList(data_.string() + "/", Name(kListed + 1));
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A reading that never ends is ended by the test's time limit, and
        // with the test's process.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        faults::ArmFullFor(faults::kUnlink, ".reading");
        ::_exit(Reading(0));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the reading did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int n = 1; n <= kListed; ++n)
        EXPECT_EQ(Rows(n), "1") << Name(n);
    EXPECT_EQ(Rows(kListed + 1), "0");
    EXPECT_TRUE(fs::exists(home_ / "FileToOpen.kjs.reading"));
    EXPECT_TRUE(fs::exists(home_ / "FileToOpen.kjs"));

    ASSERT_EQ(Reading(0), 0);
    for (int n = 1; n <= kListed + 1; ++n)
        EXPECT_EQ(Rows(n), "1") << Name(n);
    EXPECT_FALSE(fs::exists(home_ / "FileToOpen.kjs.reading"));
    EXPECT_FALSE(fs::exists(home_ / "FileToOpen.kjs"));
}

}  // namespace
