// A loaded test is written back to its path only over a file that holds this
// same test, or where no file is: any other file there (another download
// saved under its name, a file that cannot be read as a test) stays as it
// is, and the loaded test is kept whole beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "_common_code/gestione_drk/testfingerprint.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/qelutilityruninfo.h"
#include "analysis/core/testfilemessage.h"
#include "doc_fixture.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace file_of_another_test {

using doctest::DocumentWithDatabase;
namespace fs = std::filesystem;

std::string FileText(const drktest::Bytes& b, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at));
}

// A write of the loaded test, as a command of the program makes it.
struct WritePath {
    const char* name;
    std::function<void(CPelmoraDoc&)> write;
    bool testStays;  // the test is still loaded after it
};

const WritePath kWritePaths[] = {
    {"unload", [](CPelmoraDoc& d) { d.UnloadRun(0, -1); }, false},
    {"hiding one of its runs", [](CPelmoraDoc& d) { d.UnloadRun(0, 2); }, true},
    {"the save of its properties", [](CPelmoraDoc& d) { EXPECT_EQ(d.SaveTest(0, kPropertiesAgain), 2); }, true},
    {"close of the program", [](CPelmoraDoc& d) { EXPECT_TRUE(d.SaveChangedTestsBeforeClose(true)); }, true},
    {"close of the run manager", [](CPelmoraDoc& d) { EXPECT_TRUE(d.SaveChangedTestsBeforeClose(false)); }, true},
};

class FileOfAnotherTest : public DocumentWithDatabase {
protected:
    void SetUp() override
    {
        DocumentWithDatabase::SetUp();
        // Another heat of the same name saved under the same file name: the
        // same header, other samples.
        drktest::Test600 other = doctest::ThreeRunTest();
        other.channels[0].raw = drktest::RampSamples(60, 1500, 7);
        other_ = other.Build();
        kept_ = path_.string() + ".unsaved";
        original_ = folder_.Path() / "original.drk";
        drktest::WriteFile(original_, bytes_);
    }

    // The test loaded, with a note of run 1 changed by the racer, as every
    // write path needs a change to write.
    void LoadAndChange()
    {
        pelmora::MessageCapture quiet;
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
        Doc().GetTest(0)->SetModified(1);
    }

    // Whether the file at path holds the test of the fixture's file, as the
    // fixture wrote it (a copy elsewhere).
    bool HoldsTheLoadedTest(const fs::path& path) const
    {
        const auto held = pelmora::FingerprintOfFile(path.string());
        return held && held == pelmora::FingerprintOfFile(original_.string());
    }

    // The box of a test kept beside the file at its path.
    std::string KeptBesideText(const std::string& why, const std::string& kept) const
    {
        return why + ". It is not written over: the loaded test '" + file_.testName +
               "' is kept whole beside it, in the new file '" + kept +
               "'. The test database was not written for it.\nTo have it in the run manager again, rename '" + kept +
               "' to a name of its own that ends in \".drk\" (at most 39 characters), then register that file with "
               "\"Import test file\".";
    }
    std::string AnotherTestThere() const { return "The test file '" + path_.string() + "' now holds another test"; }

    drktest::Bytes other_;
    std::string kept_;
    fs::path original_;
};

// Every write of a loaded test whose file now holds another test: that file
// keeps its bytes, no backup of it is made, the rows of its path are left as
// they are, and the loaded test, with its change, is kept beside it.
TEST_F(FileOfAnotherTest, EveryWriteLeavesTheFileOfAnotherTestAndKeepsTheLoadedTestBesideIt)
{
    RowsFollowTheFile();
    for (const WritePath& w : kWritePaths) {
        SCOPED_TRACE(w.name);
        doc_.reset();
        fs::remove(kept_);
        drktest::WriteFile(path_, bytes_);
        ASSERT_NO_FATAL_FAILURE(LoadAndChange());
        const std::string rows = Column("NOTE_READINGS");
        drktest::WriteFile(path_, other_);
        fs::remove(folder_.Path() / "DATA" / "valley.bak");

        pelmora::MessageCapture messages;
        w.write(Doc());
        EXPECT_EQ(drktest::ReadFile(path_), other_);
        EXPECT_FALSE(fs::exists(folder_.Path() / "DATA" / "valley.bak"));
        EXPECT_FALSE(fs::exists(folder_.Path() / "DATA" / CQELGestioneTestDRK::kSaveBackupName));
        ASSERT_TRUE(fs::is_regular_file(kept_));
        EXPECT_TRUE(HoldsTheLoadedTest(kept_));
        const drktest::Bytes kept = drktest::ReadFile(kept_);
        EXPECT_EQ(FileText(kept, RunField(kept, 0, 953)), "edited note");
        EXPECT_EQ(Column("NOTE_READINGS"), rows);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, KeptBesideText(AnotherTestThere(), kept_));
        EXPECT_EQ(Doc().GetLoadedTestCount(), w.testStays ? 1 : 0);
        if (!w.testStays)
            continue;
        // Set apart from that file: no command finds it there any more, and
        // the test, saved, writes nothing more as it goes.
        int slot = -1;
        EXPECT_TRUE(Doc().IsSetApart(0));
        EXPECT_FALSE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, -1));
        EXPECT_FALSE(Doc().FindLoadedTestFile(path_.string(), slot));
        pelmora::MessageCapture later;
        doc_.reset();
        EXPECT_TRUE(later.Messages().empty());
        EXPECT_EQ(drktest::ReadFile(path_), other_);
    }
}

// The document going away with the test loaded writes it back as well: over
// another test's file it never does.
TEST_F(FileOfAnotherTest, TheDocumentGoingAwayKeepsTheTestBesideTheFileOfAnotherTest)
{
    ASSERT_NO_FATAL_FAILURE(LoadAndChange());
    drktest::WriteFile(path_, other_);
    pelmora::MessageCapture messages;
    doc_.reset();
    EXPECT_EQ(drktest::ReadFile(path_), other_);
    EXPECT_TRUE(HoldsTheLoadedTest(kept_));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, KeptBesideText(AnotherTestThere(), kept_));
}

// What lies at the path decides: the same test (a copy with another header,
// as an edit of either program writes it) and no file at all are written as
// before; a file that holds no test that can be read is not taken for this
// test.
TEST_F(FileOfAnotherTest, OnlyTheFileOfThisTestOrNoFileIsWrittenOver)
{
    drktest::Test600 renamed = doctest::ThreeRunTest();
    renamed.testName = "Renamed elsewhere";
    const drktest::Bytes sameTest = renamed.Build();
    drktest::Bytes cut = bytes_;
    cut.resize(cut.size() / 2);
    const std::string noTest =
        "The file '" + path_.string() + "' holds no test that can be read, so it cannot be told whether it holds "
        "this test";
    struct Case {
        const char* name;
        std::function<void()> putThere;
        bool writtenOver;
    };
    const Case cases[] = {
        {"a copy of the same test", [&] { drktest::WriteFile(path_, sameTest); }, true},
        {"no file", [&] { fs::remove(path_); }, true},
        {"the test's file cut short", [&] { drktest::WriteFile(path_, cut); }, false},
        {"an empty file", [&] { drktest::WriteFile(path_, {}); }, false},
        {"a file of text", [&] { drktest::WriteFile(path_, drktest::Bytes{'n', 'o', 't', 'e', 's'}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        fs::remove(kept_);
        drktest::WriteFile(path_, bytes_);
        ASSERT_NO_FATAL_FAILURE(LoadAndChange());
        c.putThere();
        const drktest::Bytes there = fs::exists(path_) ? drktest::ReadFile(path_) : drktest::Bytes{};
        pelmora::MessageCapture messages;
        Doc().UnloadRun(0, -1);
        EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
        if (c.writtenOver) {
            EXPECT_TRUE(messages.Messages().empty());
            EXPECT_FALSE(fs::exists(kept_));
            const drktest::Bytes written = drktest::ReadFile(path_);
            EXPECT_EQ(FileText(written, RunField(written, 0, 953)), "edited note");
            EXPECT_EQ(Column("NOTE_READINGS"), "edited note|||old note");
            continue;
        }
        EXPECT_EQ(drktest::ReadFile(path_), there);
        EXPECT_TRUE(HoldsTheLoadedTest(kept_));
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, KeptBesideText(noTest, kept_));
    }
}

// A test set apart from its file, whose file is then deleted: its next
// write makes the file again at its path, as for any test whose file went
// away, but the rows of that path stay as they are, for they were the other
// test's.
TEST_F(FileOfAnotherTest, ATestSetApartWritesItsFileAgainWhereNoFileIsAndLeavesTheRows)
{
    RowsFollowTheFile();
    ASSERT_NO_FATAL_FAILURE(LoadAndChange());
    drktest::WriteFile(path_, other_);
    {
        pelmora::MessageCapture kept;
        ASSERT_EQ(Doc().SaveTest(0), CPelmoraDoc::kKeptBeside);
    }
    fs::remove(path_);
    const std::string rows = Column("NOTE_READINGS");
    pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "second edit");
    Doc().GetTest(0)->SetModified(1);
    pelmora::MessageCapture messages;
    Doc().UnloadRun(0, -1);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_TRUE(HoldsTheLoadedTest(path_));
    const drktest::Bytes written = drktest::ReadFile(path_);
    EXPECT_EQ(FileText(written, RunField(written, 0, 953)), "second edit");
    EXPECT_EQ(Column("NOTE_READINGS"), rows);
}

// The kept test takes the next free name: a file or a link already under
// ".unsaved" (even one that leads nowhere) is passed over, and the file a
// link names is never written.
TEST_F(FileOfAnotherTest, TheKeptTestTakesTheNextFreeNameAndNeverWritesThroughALink)
{
    const fs::path elsewhere = folder_.Path() / "elsewhere.drk";
    drktest::WriteFile(elsewhere, {'k', 'e', 'e', 'p'});
    fs::create_symlink(elsewhere, kept_);
    fs::create_symlink(folder_.Path() / "missing" / "x.drk", kept_ + "2");
    drktest::WriteFile(kept_ + "3", {'o', 'l', 'd'});
    ASSERT_NO_FATAL_FAILURE(LoadAndChange());
    drktest::WriteFile(path_, other_);
    pelmora::MessageCapture messages;
    Doc().UnloadRun(0, -1);
    EXPECT_EQ(drktest::ReadFile(elsewhere), (drktest::Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(kept_));
    EXPECT_TRUE(fs::is_symlink(kept_ + "2"));
    EXPECT_FALSE(fs::exists(folder_.Path() / "missing"));
    EXPECT_EQ(drktest::ReadFile(kept_ + "3"), (drktest::Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(HoldsTheLoadedTest(kept_ + "4"));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, KeptBesideText(AnotherTestThere(), kept_ + "4"));
}

// The test cannot be kept beside the file of another test (its disk full):
// one box says why and asks; No keeps the test loaded with its changes, Yes
// lets it go. Neither touches that file or the rows of its path, and the
// question names the test's backup only when it holds this test.
TEST_F(FileOfAnotherTest, ATestThatCannotBeKeptBesideIsKeptLoadedUnlessTheUserLetsItGo)
{
    RowsFollowTheFile();
    const fs::path backup = folder_.Path() / "DATA" / "valley.bak";
    struct Case {
        const char* name;
        bool programEnds;
        int answer;
        const drktest::Bytes* backupHolds;  // null: no backup
    };
    const Case cases[] = {
        {"unload, kept", false, pelmora::ResultNo, nullptr},
        {"unload, let go", false, pelmora::ResultYes, nullptr},
        {"program end, kept, backup of this test", true, pelmora::ResultNo, &bytes_},
        {"program end, let go, backup of the other test", true, pelmora::ResultYes, &other_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        fs::remove(backup);
        drktest::WriteFile(path_, bytes_);
        ASSERT_NO_FATAL_FAILURE(LoadAndChange());
        const std::string rows = Column("NOTE_READINGS");
        drktest::WriteFile(path_, other_);
        if (c.backupHolds != nullptr)
            drktest::WriteFile(backup, *c.backupHolds);
        pelmora::AtomicFile::SetFailureHook([](const fs::path&) { return true; });
        pelmora::MessageCapture messages(c.answer);
        bool closes = true;
        if (c.programEnds)
            closes = Doc().SaveChangedTestsBeforeClose(true);
        else
            Doc().UnloadRun(0, -1);
        pelmora::AtomicFile::SetFailureHook({});
        const bool kept = c.answer != pelmora::ResultYes;
        ASSERT_EQ(messages.Messages().size(), 1u);
        const pelmora::Message& box = messages.Messages()[0];
        EXPECT_EQ(box.text, AnotherTestThere() + ". It is not written over.\nThe test cannot be kept in a new file "
                                                 "beside '" + path_.string() +
                                "': there is no space left on the disk.\nFree some space on that disk, then " +
                                (c.programEnds ? "close DragPelmora" : "unload it") + " again.\n\n" +
                                CPelmoraDoc::FileOfAnotherTestQuestion(
                                    c.programEnds, true, c.backupHolds == &bytes_ ? backup.string() : std::string()));
        EXPECT_EQ(box.buttons, pelmora::ButtonsYesNo);
        EXPECT_EQ(box.defaultButton, pelmora::ResultNo);
        EXPECT_EQ(drktest::ReadFile(path_), other_);
        EXPECT_FALSE(fs::exists(kept_));
        EXPECT_EQ(Column("NOTE_READINGS"), rows);
        if (c.programEnds) {
            EXPECT_EQ(closes, !kept);
        } else {
            EXPECT_EQ(Doc().GetLoadedTestCount(), kept ? 1 : 0);
        }
        if (!kept)
            continue;
        EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
        // Kept: the next try keeps it beside the file.
        pelmora::MessageCapture later;
        Doc().UnloadRun(0, -1);
        EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
        EXPECT_TRUE(HoldsTheLoadedTest(kept_));
        fs::remove(kept_);
    }
}

TEST_F(FileOfAnotherTest, TheQuestionSaysWhatYesLoses)
{
    EXPECT_EQ(CPelmoraDoc::FileOfAnotherTestQuestion(false, true, {}),
              "Unload the test anyway and lose it? The file at its path holds another test, which stays as it is, "
              "so Yes loses the whole test as it is loaded, not only your changes.\nYes: the test is unloaded now, "
              "and the test is lost.\nNo: the test stays loaded with the changes; unloading it again saves it "
              "again.");
    EXPECT_EQ(CPelmoraDoc::FileOfAnotherTestQuestion(true, false, "/d/t.bak", false),
              "Close DragPelmora anyway and lose the test? The file at its path cannot be read as this test, which "
              "stays as it is, so Yes loses the whole test as it is loaded; its backup '/d/t.bak' keeps the test as "
              "it was before DragPelmora first saved over it.\nYes: DragPelmora closes now, and only its backup is "
              "left.\nNo: DragPelmora stays open with the test; closing it again saves the test again.");
}

// A run dialog's OK once the file at the test's path holds another test:
// the rows of that path are that file's, not this test's, and are left as
// they are; the new values stay in the loaded test, which its unload keeps
// beside that file.
TEST_F(FileOfAnotherTest, ARunDialogLeavesTheRowsOfTheFileOfAnotherTestAlone)
{
    RowsFollowTheFile();
    {
        pelmora::MessageCapture quiet;
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    }
    drktest::WriteFile(path_, other_);
    const std::string rows = Column("WIND_SPEED");
    const RUNINFO& run = Doc().GetTest(0)->m_runInfo[0];
    host_.weather = {};
    host_.weather.windSpeed = "6.5";
    host_.weather.weather = run.WEATHER_CONDITION;
    host_.weather.noteWeather = pelmora::FieldToString(run.NOTE_WEATHER);
    {
        pelmora::MessageCapture messages;
        ASSERT_EQ(Doc().EditWeatherCondition(0, 0, 0), kDialogOk);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text,
                  "The new values of run 1 of the loaded test '" + file_.testName +
                      "' are kept in that test alone. " + AnotherTestThere() +
                      ", so the test database's rows of that file were left as they are.\nWhen the test is "
                      "unloaded, it is kept whole beside that file, in a new file that the unload names.");
    }
    EXPECT_EQ(Column("WIND_SPEED"), rows);
    const float windSpeed = Doc().GetTest(0)->m_runInfo[0].WIND_SPEED;  // a packed record's field
    EXPECT_FLOAT_EQ(windSpeed, 6.5f);
    EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);

    pelmora::MessageCapture messages;
    Doc().UnloadRun(0, -1);
    EXPECT_EQ(Column("WIND_SPEED"), rows);
    EXPECT_EQ(drktest::ReadFile(path_), other_);
    ASSERT_TRUE(HoldsTheLoadedTest(kept_));
    CQELGestioneDRKdragster keptTest;
    CPelmoraDoc::BindConfigDatabase(keptTest);
    const std::string keptCopy = (folder_.Path() / "kept.drk").string();
    fs::copy_file(kept_, keptCopy);
    int error = 0;
    ASSERT_EQ(keptTest.OpenDRKFile(keptCopy.c_str(), 1, &error, PelmoraDrkOpenOptions()), 1) << error;
    const float keptWindSpeed = keptTest.m_runInfo[0].WIND_SPEED;
    EXPECT_FLOAT_EQ(keptWindSpeed, 6.5f);
}

// The file at a row's path now holds another test (another download put
// where the row's file was): the load of that file tells it once, and the
// row, which records the other test, is neither matched with the loaded
// test's runs nor written with them.
TEST_F(FileOfAnotherTest, ALoadOfAFileThatTookAnotherTestsPlaceLeavesThatTestsRowAlone)
{
    const auto original = pelmora::FingerprintOfFile(path_.string());
    ASSERT_TRUE(original);
    Sql("INSERT OR REPLACE INTO TAB_IMPRONTE_PROVE (CODICE_PROVA, IMPRONTA) VALUES (7, '" + original->Hex() + "')");
    const std::string rows = Column("NOTE_READINGS") + "/" + Column("NOME_RUN");
    drktest::WriteFile(path_, other_);
    {
        pelmora::MessageCapture messages;
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& text = messages.Messages()[0].text;
        EXPECT_EQ(text.rfind("The test file '" + path_.string() + "' holds another test", 0), 0u) << text;
        EXPECT_NE(text.find("the row of 'Valley' keeps its runs, and nothing of the loaded test is written into it"),
                  std::string::npos)
            << text;
    }
    pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
    Doc().GetTest(0)->SetModified(1);
    {
        pelmora::MessageCapture quiet;
        Doc().UnloadRun(0, -1);
    }
    EXPECT_EQ(Column("NOTE_READINGS") + "/" + Column("NOME_RUN"), rows);
    // The loaded test went back to its own file.
    EXPECT_FALSE(HoldsTheLoadedTest(path_));
}

// The test database keeps a test's name in Windows-1252: the box names the
// other test's row in the letters its name was given.
TEST_F(FileOfAnotherTest, TheLoadNamesTheOtherTestsRowInItsOwnLetters)
{
    const auto original = pelmora::FingerprintOfFile(path_.string());
    ASSERT_TRUE(original);
    Sql("INSERT OR REPLACE INTO TAB_IMPRONTE_PROVE (CODICE_PROVA, IMPRONTA) VALUES (7, '" + original->Hex() + "')");
    Sql("UPDATE TAB_PROVE SET NOME_PROVA = 'Vall\u00e9e' WHERE CODICE_PROVA = 7");
    drktest::WriteFile(path_, other_);
    pelmora::MessageCapture messages;
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& text = messages.Messages()[0].text;
    EXPECT_NE(text.find("the row of 'Vall\u00e9e' keeps its runs"), std::string::npos) << text;
    EXPECT_EQ(text.find('\xE9'), std::string::npos) << text;
}

}  // namespace file_of_another_test
