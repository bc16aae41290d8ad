// A download save killed (SIGKILL, as kill -9) at every step from the copy of
// the image to the hand-over entry: after the next start of either program the
// test is listed exactly once (one row, one hand-over entry, a whole test file
// and image) or not at all (no row, no entry, none of its files), and no
// temporary file is left in the data folder. A kill that left the whole new
// test hidden, before it took its file's place, never loses it: it is listed.
// A disk that fills at any write of a save leaves no piece of a file either.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "download/loggerconnection.h"
#include "download/qeldownloaddlg.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/text_codec.h"
#include "tests/_common_code/database_prove/refusing_database.h"
#include "tests/_common_code/database_prove/testdb_fixture.h"
#include "tests/download/logger/imd_fixture.h"
#include "tests/proofs/libc_faults.h"
#include "tests/proofs/running_analysis.h"

namespace fs = std::filesystem;

namespace {

using testdb::QueryText;

constexpr unsigned kSteps = faults::kFsync | faults::kRename | faults::kUnlink;
const unsigned char kUnits[3] = {1, 1, 1};

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The download program in this process: its dialog in recovery mode on the
// image in the program folder, shown; `act` gets it and gives the exit code.
int WithDownloadDialog(const std::function<int(qeldownload::CQelDownloadDlg&)>& act)
{
    int argc = 1;
    char name[] = "QelDownload";
    char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    qeldownload::DownloadServices services;
    qeldownload::LoggerConnection::WireConversion(services);
    qeldownload::tagDLG_SELECTION selection;
    selection.vehicle = selection.track = selection.driver = "None";
    qeldownload::DialogStart start;
    start.downloadEnabled = 0;
    qeldownload::CQelDownloadDlg dialog(selection, start, services);
    dialog.show();
    return act(dialog);
}

// The download program saving the test "proof". killAt > 0 kills the
// process at that step of the save; 0 only starts the program.
int DownloadProgram(int killAt, bool save)
{
    pelmora::SetMessageHandler([](const pelmora::Message&) { return int(pelmora::ResultYes); });
    return WithDownloadDialog([&](qeldownload::CQelDownloadDlg& dialog) {
        if (!save) return 0;
        dialog.findChild<QLineEdit*>("1003")->setText("proof");
        if (killAt > 0) faults::ArmKill(kSteps, killAt);
        const int saved = dialog.SaveTest();
        faults::Disarm();
        return saved == 1 ? 0 : 1;
    });
}

// The download program saving "proof" on a disk that fills at the n-th write
// of the save: the boxes it showed go into `boxes`, each ended by a line of
// "~". 0 when the disk never filled (the save wrote fewer times), else 1.
int SaveOnDiskFullFrom(int write, const fs::path& boxes)
{
    std::vector<std::string> told;
    pelmora::SetMessageHandler([&](const pelmora::Message& message) {
        told.push_back(message.text);
        return int(pelmora::ResultYes);
    });
    return WithDownloadDialog([&](qeldownload::CQelDownloadDlg& dialog) {
        dialog.findChild<QLineEdit*>("1003")->setText("proof");
        faults::ArmFullFrom(faults::kWrite, write);
        dialog.SaveTest();
        const bool filled = faults::Fired();
        faults::Disarm();
        std::ofstream out(boxes, std::ios::binary);
        for (const std::string& text : told) out << text << "\n~\n";
        return filled ? 1 : 0;
    });
}

// Runs the download program in a child process; true when it was killed.
bool RunDownloadProgram(int killAt, bool save, int& exitCode)
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(DownloadProgram(killAt, save));
    int status = 0;
    ::waitpid(pid, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class InterruptedDownloadSave : public testdb::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        data_ = home_ / "DATA";
        fs::create_directories(data_);
        {
            CQELGestioneDBProvePelmora db;
            std::string error;
            ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
        }
        qeldownload::testing::LoggerMemory memory;
        qeldownload::testing::LoggedTest logged;
        logged.run = 1;
        logged.test = 1;
        logged.samples = qeldownload::testing::RampSamples(120, 7);
        qeldownload::testing::WriteTests(memory.area, memory.directory, {logged});
        image_ = home_ / "qelDownloadTmp.IMD";
        qeldownload::testing::WriteBytes(image_, qeldownload::testing::ImdFile(memory, 33));
    }

    // The analysis program's start: what it does about interrupted saves.
    void AnalysisStart() { proofs::FinishInterruptedSavesAtStart(folder_); }

    int Rows() { return std::stoi(QueryText(file_, "SELECT count(*) FROM TAB_PROVE WHERE NOME_FILE = 'proof.drk'")); }

    // Hand-over entries naming the test.
    int Listed()
    {
        pelmora::profile::ProfileFile list(home_ / CFileHandOverList::kOpenListName);
        list.Load();
        int n = 0;
        for (const auto& [key, value] : list.GetEntries(CFileHandOverList::kSection))
            n += key.rfind("NAME_", 0) == 0 && value == "proof.drk";
        return n;
    }

    // The whole new test the save wrote, still hidden in its temporary.
    bool WholeNewTestHidden()
    {
        for (const auto& entry : fs::directory_iterator(data_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".proof.drk.", 0) == 0 && CQELGestioneTestDRK::IsWholeTestFile(entry.path().string()))
                return true;
        }
        return false;
    }

    std::vector<std::string> DataFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(data_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Listed exactly once with whole files, or not at all with nothing left.
    void ExpectOnceOrNotAtAll(bool& listed)
    {
        EXPECT_FALSE(fs::exists(home_ / pelmora::CPendingSave::kFileName));
        const int rows = Rows();
        const int entries = Listed();
        listed = rows == 1;
        if (listed) {
            EXPECT_EQ(entries, 1);
            EXPECT_EQ(DataFiles(), (std::vector<std::string>{"proof.drk", "proof.imd"}));
            EXPECT_TRUE(ReadAll(data_ / "proof.imd") == ReadAll(image_)) << "the image copy is not whole";
            CQELGestioneDRKdragster test;
            int err = 0;
            EXPECT_EQ(test.OpenDRKFile((data_ / "proof.drk").c_str(), 1, &err, kUnits), 1) << err;
            EXPECT_EQ(pelmora::FieldToString(test.m_parGar.testName), "proof");
        } else {
            EXPECT_EQ(rows, 0);
            EXPECT_EQ(entries, 0);
            EXPECT_EQ(DataFiles(), std::vector<std::string>{});
        }
    }

    void Reset()
    {
        testdb::Exec(file_, "DELETE FROM TAB_PROVE");
        for (const auto& entry : fs::directory_iterator(data_)) fs::remove(entry.path());
        fs::remove(home_ / CFileHandOverList::kOpenListName);
    }

    fs::path data_;
    fs::path image_;
};

}  // namespace

TEST_F(InterruptedDownloadSave, EveryKillEndsListedOnceOrNotAtAll)
{
    int killed = 0, listedAfterKill = 0, hiddenWhole = 0, exitCode = -1;
    for (int step = 1; step < 400; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        Reset();
        if (!RunDownloadProgram(step, true, exitCode)) {
            EXPECT_EQ(exitCode, 0) << "the save failed without a kill";
            bool listed = false;
            ExpectOnceOrNotAtAll(listed);
            EXPECT_TRUE(listed);
            break;
        }
        ++killed;
        const bool hidden = WholeNewTestHidden();
        hiddenWhole += hidden;
        // The next start: the analysis program and the download program in turn.
        if (step % 2) {
            AnalysisStart();
        } else {
            int code = -1;
            ASSERT_FALSE(RunDownloadProgram(0, false, code));
            EXPECT_EQ(code, 0);
        }
        bool listed = false;
        ExpectOnceOrNotAtAll(listed);
        listedAfterKill += listed;
        if (hidden) {
            EXPECT_TRUE(listed) << "the whole new test was lost";
        }
        // A second start changes nothing: nothing is listed twice.
        AnalysisStart();
        EXPECT_EQ(Rows(), listed ? 1 : 0);
        EXPECT_EQ(Listed(), listed ? 1 : 0);
        if (HasFailure()) break;
    }
    RecordProperty("kills", killed);
    RecordProperty("listed_after_kill", listedAfterKill);
    RecordProperty("whole_new_test_hidden", hiddenWhole);
    // Kills fell before and after the test file was whole, and while it was
    // whole and still hidden.
    EXPECT_GT(killed, 5);
    EXPECT_GT(hiddenWhole, 0);
    EXPECT_GT(listedAfterKill, 0);
    EXPECT_LT(listedAfterKill, killed);
}

// A disk that fills at any write of a save: a refused save names the image
// copy it leaves, whole, and names none when the disk filled before the copy
// was whole, which leaves nothing of it; no piece of a file stays behind.
TEST_F(InterruptedDownloadSave, ADiskThatFillsLeavesTheImageCopyWholeAndNamedOrNone)
{
    const fs::path boxes = home_ / "boxes.txt";
    const std::string copy = (data_ / "proof.imd").string();
    int copyLeft = 0, noneLeft = 0;
    for (int write = 1; write < 2000; ++write) {
        SCOPED_TRACE("the disk full from write " + std::to_string(write));
        Reset();
        fs::remove(home_ / pelmora::CPendingSave::kFileName);
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(SaveOnDiskFullFrom(write, boxes));
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        const std::string told = ReadAll(boxes);
        for (const std::string& file : DataFiles()) EXPECT_NE(file.front(), '.') << file;
        if (WEXITSTATUS(status) == 0) {
            // The save never met the full disk.
            EXPECT_EQ(told, "");
            bool listed = false;
            ExpectOnceOrNotAtAll(listed);
            EXPECT_TRUE(listed);
            break;
        }
        // The test file's write refused, or the image copy's before it.
        std::size_t refused = told.find("Error creating DRK file.\n'" + (data_ / "proof.drk").string() +
                                        "': there is no space left on the disk.\n");
        if (refused == std::string::npos)
            refused = told.find("Error creating DRK file.\nThe image copy '" + copy +
                                "' cannot be written: there is no space left on the disk.\n");
        if (refused == std::string::npos) {
            // The test file was whole before the disk filled.
            EXPECT_TRUE(fs::exists(data_ / "proof.drk")) << told;
            EXPECT_TRUE(ReadAll(copy) == ReadAll(image_));
            continue;
        }
        EXPECT_FALSE(fs::exists(data_ / "proof.drk"));
        const bool named = told.find("Save left the image copy '" + copy + "'", refused) != std::string::npos;
        EXPECT_EQ(named, fs::exists(copy)) << told;
        if (fs::exists(copy)) {
            EXPECT_TRUE(ReadAll(copy) == ReadAll(image_)) << "the image copy is not whole";
        }
        (named ? copyLeft : noneLeft) += 1;
        if (HasFailure()) break;
    }
    RecordProperty("no_copy_left", noneLeft);
    RecordProperty("whole_copy_left", copyLeft);
    // The disk filled while the copy was written and after it was whole.
    EXPECT_GT(noneLeft, 1);
    EXPECT_GT(copyLeft, 0);
}

TEST_F(InterruptedDownloadSave, ATestTheUserRemovedDoesNotComeBack)
{
    int exitCode = -1;
    ASSERT_FALSE(RunDownloadProgram(0, true, exitCode));
    ASSERT_EQ(exitCode, 0);
    ASSERT_EQ(Rows(), 1);
    // A save that got as far as its row and then died: the record says so.
    pelmora::profile::WriteString(home_ / pelmora::CPendingSave::kFileName, "GENERAL", "PATH", data_.generic_string() + "/");
    pelmora::profile::WriteString(home_ / pelmora::CPendingSave::kFileName, "GENERAL", "NAME", "proof.drk");
    pelmora::profile::WriteString(home_ / pelmora::CPendingSave::kFileName, "GENERAL", "IMAGE", "proof.imd");
    pelmora::profile::WriteString(home_ / pelmora::CPendingSave::kFileName, "GENERAL", "ROW_DONE", "1");
    testdb::Exec(file_, "DELETE FROM TAB_PROVE");  // the user removed it
    AnalysisStart();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Listed(), 1);
}

// The analysis program runs while the save is killed: it reads the hand-over
// when it is activated after the kill, and again after the next start of the
// download program. Whether the test database took the row or refused it,
// every test whose file is whole is handed over once and loaded once, also
// when the kill fell after the hand-over entry and before the record of the
// save was dropped or marked.
TEST_F(InterruptedDownloadSave, ARunningAnalysisProgramGetsEverySaveOnce)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "row refused" : "row taken");
        int killsAfterEntry = 0;
        for (int step = 1; step < 400; ++step) {
            SCOPED_TRACE("killed at step " + std::to_string(step));
            ASSERT_TRUE(testdb::RefuseEveryWrite(file_, false));
            Reset();
            fs::remove(home_ / pelmora::CPendingSave::kFileName);
            ASSERT_TRUE(testdb::RefuseEveryWrite(file_, refused));
            int exitCode = -1;
            bool killed = false;
            int handedOver = 0;
            int loaded = 0;
            {
                // The analysis program running beside the download program.
                proofs::RunningAnalysis analysis(folder_);
                EXPECT_TRUE(analysis.Opened()) << analysis.OpenError();
                killed = RunDownloadProgram(step, true, exitCode);
                killsAfterEntry += killed && Listed() == 1 && fs::exists(home_ / pelmora::CPendingSave::kFileName);
                handedOver += Listed();
                analysis.Activated();
                int code = -1;
                ASSERT_FALSE(RunDownloadProgram(0, false, code));
                handedOver += Listed();
                analysis.Activated();
                loaded = analysis.LoadedTests();
            }
            const bool whole = fs::exists(data_ / "proof.drk");
            EXPECT_EQ(handedOver, whole ? 1 : 0);
            EXPECT_EQ(loaded, whole ? 1 : 0);
            if (!killed || HasFailure()) break;
        }
        EXPECT_GT(killsAfterEntry, 0);
    }
}
