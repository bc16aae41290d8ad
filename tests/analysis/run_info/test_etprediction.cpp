#include "analysis/run_info/dlgetprediction.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <fstream>

#include "platform/notifier.h"
#include "tests/analysis/core/doc_fixture.h"
#include "tests/support/window_fit.h"

namespace {

namespace fs = std::filesystem;

// A reference of 25 points, as the engine reads one.
std::string ReferencePoints()
{
    std::string points;
    for (int i = 0; i < 25; ++i)
        points += std::to_string(i) + "\t" + std::to_string(i * 30) + "\t" + std::to_string(i * 4) + "\t0.5\n";
    return points;
}

class EtPredictionDialog : public doctest::DocumentWithDatabase {
protected:
    // Slot 0: the fixture's test with only run 1 shown; slot 1: a copy; slot 2:
    // a test of six runs. Split times are set in the loaded run records.
    void LoadThreeTests()
    {
        const fs::path copy = folder_.Path() / "DATA" / "copy.drk";
        drktest::WriteFile(copy, bytes_);
        drktest::Test600 six = doctest::ThreeRunTest();
        six.fileName = "six.drk";
        six.laps.clear();
        six.runs.clear();
        for (std::uint16_t r = 1; r <= 6; ++r) {
            six.laps.push_back({1000, 1, r, 1, 0});
            six.runs.push_back({r, 0, 0});
        }
        const fs::path sixPath = folder_.Path() / "DATA" / "six.drk";
        drktest::WriteFile(sixPath, six.Build());
        pelmora::MessageCapture quiet;
        ASSERT_EQ(Doc().LoadRun(path_.string(), 1, 0), 1);
        ASSERT_EQ(Doc().LoadRun(copy.string(), -1, 0), 1);
        ASSERT_EQ(Doc().LoadRun(sixPath.string(), -1, 0), 1);
        ASSERT_EQ(Doc().GetRunCount(2), 6);
        for (int slot = 0; slot < 3; ++slot)
            for (RUNINFO& r : Doc().GetTest(slot)->m_runInfo) {
                r.SetTime0060(0, 0);
                r.SetTime0330(0, 0);
                r.SetTime0660(0, 0);
                r.SetTime1000(0, 0);
                r.SetTime1320(0, 0);
                r.ET_PREDICTION_FLAG = 0;
            }
    }
    // The slip's times (ms) in both the copies a record keeps, as a typed slip stores them: times a car
    // makes, or the slip leaves them out.
    static void Times(RUNINFO& r, int t60, int t330, int t660, int t1000, int t1320, const char* name)
    {
        r.SetTime0060(t60, 10 * t60);
        r.SetTime0330(t330, 10 * t330);
        r.SetTime0660(t660, 10 * t660);
        r.SetTime1000(t1000, 10 * t1000);
        r.SetTime1320(t1320, 10 * t1320);
        std::memset(r.NOME_RUN, 0, sizeof r.NOME_RUN);
        std::memcpy(r.NOME_RUN, name, std::strlen(name));
    }
    static std::vector<std::pair<std::string, int>> Listed(const CDlgETprediction& d)
    {
        std::vector<std::pair<std::string, int>> out;
        for (int i = 0; i < d.GoodRuns()->count(); ++i)
            out.emplace_back(d.GoodRuns()->item(i)->text().toStdString(),
                             d.GoodRuns()->item(i)->data(Qt::UserRole).toInt());
        return out;
    }
};

TEST_F(EtPredictionDialog, GoodRunsFollowTheRunLength)
{
    LoadThreeTests();
    Times(Doc().GetTest(2)->m_runInfo[5], 1000, 3000, 5000, 0, 0, "six five");
    Times(Doc().GetTest(1)->m_runInfo[0], 1000, 3000, 0, 0, 0, "short");
    Times(Doc().GetTest(1)->m_runInfo[2], 1000, 3000, 5000, 7000, 9000, "full");
    Times(Doc().GetTest(0)->m_runInfo[1], 1000, 3000, 5000, 7000, 9000, "not shown");
    // Times that contradict each other make no good run at any length.
    Times(Doc().GetTest(2)->m_runInfo[1], 1000, 5000, 3000, 7000, 9000, "swapped");
    Times(Doc().GetTest(2)->m_runInfo[2], 3000, 3000, 5000, 7000, 9000, "equal");
    using L = std::vector<std::pair<std::string, int>>;
    const std::pair<int, L> cases[] = {
        {CPelmoraSettings::kRunLength660, {{"full", 100002}, {"six five", 200005}}},
        {CPelmoraSettings::kRunLength330, {{"short", 100000}, {"full", 100002}, {"six five", 200005}}},
        {CPelmoraSettings::kRunLength1320, {{"full", 100002}}},
        {CPelmoraSettings::kRunLength500, {{"full", 100002}, {"six five", 200005}}},
    };
    for (const auto& [length, expected] : cases) {
        settings_.SetRunLength(length);
        CDlgETprediction d(&Doc());
        EXPECT_EQ(Listed(d), expected) << length;
    }
}

// A list that takes the focus gets a current entry without selecting it (the
// outlined first line): the buttons wait for an entry the user selected, and
// act on nothing else.
TEST_F(EtPredictionDialog, ButtonsWaitForAnEntryTheUserSelected)
{
    LoadThreeTests();
    Times(Doc().GetTest(2)->m_runInfo[5], 1000, 3000, 5000, 0, 0, "six five");
    std::ofstream(folder_.Path() / "ETpred" / "Other.etp") << "0\t0\t0\t0\n";
    // The reference in use is not among the stored ones: no entry is selected.
    CUtilETprediction().SetReferenceName("Gone");
    CDlgETprediction d(&Doc());
    ASSERT_EQ(d.GoodRuns()->count(), 1);
    ASSERT_GE(d.References()->count(), 2);
    for (QListWidget* list : {d.GoodRuns(), d.References()})
        list->selectionModel()->setCurrentIndex(list->model()->index(list->count() - 1, 0),
                                                QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(d.GoodRuns()->selectedItems().isEmpty());
    ASSERT_TRUE(d.References()->selectedItems().isEmpty());
    d.OnTimer();
    for (const char* button : {"1673", "1674", "1677"})
        EXPECT_FALSE(d.findChild<QPushButton*>(button)->isEnabled()) << button;
    const int references = d.References()->count();
    pelmora::MessageCapture boxes;
    d.OnSaveReference();
    d.OnUseReference();
    d.OnDeleteReference();
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_EQ(d.References()->count(), references);
    EXPECT_TRUE(fs::exists(folder_.Path() / "ETpred" / "Other.etp"));
    std::string inUse;
    CUtilETprediction().GetReferenceName(inUse);
    EXPECT_EQ(inUse, "Gone");

    d.GoodRuns()->setCurrentRow(0);
    d.References()->setCurrentItem(d.References()->findItems("Other", Qt::MatchExactly)[0]);
    d.OnTimer();
    for (const char* button : {"1673", "1674", "1677"})
        EXPECT_TRUE(d.findChild<QPushButton*>(button)->isEnabled()) << button;
}

TEST_F(EtPredictionDialog, DeleteIsRefusedForDefaultInAnyCaseAndForTheReferenceInUse)
{
    CDlgETprediction d(&Doc());
    const fs::path etpred = folder_.Path() / "ETpred";
    for (const char* name : {"default", "Mine", "Other"})
        std::ofstream(etpred / (std::string(name) + ".etp")) << "0\t0\t0\t0\n";
    CUtilETprediction().SetReferenceName("Mine");
    d.FillReferences();
    d.ShowReferenceInUse();
    EXPECT_EQ(d.ReferenceText(), "Now using as reference:\n\nMine");
    auto* del = d.findChild<QPushButton*>("1677");
    const std::pair<const char*, bool> cases[] = {{"Default", false}, {"default", false}, {"Mine", false},
                                                  {"Other", true}};
    for (const auto& [name, enabled] : cases) {
        const auto found = d.References()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        d.References()->setCurrentItem(found[0]);
        d.OnTimer();
        EXPECT_EQ(del->isEnabled(), enabled) << name;
    }
    windowfit::Save(d, "et_prediction_references");
    del->click();
    EXPECT_FALSE(fs::exists(etpred / "Other.etp"));
    EXPECT_TRUE(d.References()->findItems("Other", Qt::MatchExactly).isEmpty());
    // "default" is not the built-in reference on a case-sensitive disk, yet it is kept.
    d.References()->setCurrentItem(d.References()->findItems("default", Qt::MatchExactly)[0]);
    d.OnDeleteReference();
    EXPECT_TRUE(fs::exists(etpred / "default.etp"));
}

TEST_F(EtPredictionDialog, UseMakesTheSelectedReferenceCurrent)
{
    CDlgETprediction d(&Doc());
    std::ofstream(folder_.Path() / "ETpred" / "Other.etp") << "0\t0\t0\t0\n";
    d.FillReferences();
    d.References()->setCurrentItem(d.References()->findItems("Other", Qt::MatchExactly)[0]);
    d.findChild<QPushButton*>("1674")->click();
    std::string inUse;
    CUtilETprediction().GetReferenceName(inUse);
    EXPECT_EQ(inUse, "Other");
    EXPECT_EQ(d.findChild<QLabel*>("1676")->text(), "Now using as reference:\n\nOther");
}

// References are named in Windows-1252 and their files in UTF-8, as the
// engine writes them: "Rennen Köln" is shown, chosen and deleted by its name.
TEST_F(EtPredictionDialog, ReferenceNamedWithAccentedLettersIsShownChosenAndDeleted)
{
    const fs::path etpred = folder_.Path() / "ETpred";
    fs::create_directories(etpred);
    const std::string points = ReferencePoints();
    for (const char* file : {"Rennen K\xC3\xB6ln.etp", "Z\xC3\xBCrich.etp"})
        std::ofstream(etpred / file) << points;
    CDlgETprediction d(&Doc());
    const QString koeln = QString::fromUtf8("Rennen K\xC3\xB6ln");
    const QString zuerich = QString::fromUtf8("Z\xC3\xBCrich");
    const auto found = d.References()->findItems(koeln, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    d.References()->setCurrentItem(found[0]);
    d.findChild<QPushButton*>("1674")->click();
    EXPECT_EQ(d.ReferenceText(), QStringLiteral("Now using as reference:\n\n") + koeln);
    ASSERT_EQ(d.References()->currentItem()->text(), koeln);
    // The next load reads the chosen file and keeps the choice.
    CUtilETprediction engine;
    EXPECT_EQ(engine.LoadReference(), 1);
    std::string inUse;
    engine.GetReferenceName(inUse);
    EXPECT_EQ(inUse, "Rennen K\xF6ln");
    EXPECT_EQ(engine.Reference().size(), 25u);

    // The reference in use cannot be deleted, another accented one can.
    auto* del = d.findChild<QPushButton*>("1677");
    d.OnTimer();
    EXPECT_FALSE(del->isEnabled());
    d.References()->setCurrentItem(d.References()->findItems(zuerich, Qt::MatchExactly)[0]);
    d.OnTimer();
    ASSERT_TRUE(del->isEnabled());
    pelmora::MessageCapture quiet;
    del->click();
    EXPECT_TRUE(quiet.Messages().empty());
    EXPECT_FALSE(fs::exists(etpred / "Z\xC3\xBCrich.etp"));
    EXPECT_TRUE(d.References()->findItems(zuerich, Qt::MatchExactly).isEmpty());
    EXPECT_TRUE(fs::exists(etpred / "Rennen K\xC3\xB6ln.etp"));
}

namespace {

// What the user reads on a label: its text as the label renders it, markup
// taken as markup.
QString ReadOn(const QLabel& label)
{
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    QTextDocument document;
    if (rich)
        document.setHtml(label.text());
    else
        document.setPlainText(label.text());
    return document.toPlainText();
}

}  // namespace

// The reference in use is shown as it is named, signs that look like markup
// included: a file's name cannot hold "/", but the setting that names the
// reference in use holds any name.
TEST_F(EtPredictionDialog, TheReferenceInUseShowsAsItIsNamedThoughItLooksLikeMarkup)
{
    const fs::path etpred = folder_.Path() / "ETpred";
    fs::create_directories(etpred);
    const std::string points = ReferencePoints();
    const std::string name = "Lane <b>4</b>";
    CUtilETprediction engine;
    std::ofstream(engine.GetReferencePath(name)) << points;
    ASSERT_EQ(engine.SetReferenceName(name), 1);
    CDlgETprediction d(&Doc());
    EXPECT_EQ(ReadOn(*d.findChild<QLabel*>("1676")).toStdString(), "Now using as reference:\n\n" + name);
}

// A reference that is still there after Delete is named with the reason,
// once; here a file whose name holds a letter Windows-1252 lacks.
TEST_F(EtPredictionDialog, DeleteThatLeavesTheReferenceSaysSo)
{
    const fs::path etpred = folder_.Path() / "ETpred";
    fs::create_directories(etpred);
    std::ofstream(etpred / "T\xC5\x8Dky\xC5\x8D.etp") << "0\t0\t0\t0\n";
    CDlgETprediction d(&Doc());
    const auto found = d.References()->findItems("T?ky?", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    d.References()->setCurrentItem(found[0]);
    pelmora::MessageCapture told;
    d.OnDeleteReference();
    ASSERT_EQ(told.Messages().size(), 1u);
    EXPECT_EQ(told.Messages()[0].icon, pelmora::MessageIcon::Warning);
    const std::string& text = told.Messages()[0].text;
    EXPECT_EQ(text.rfind("The ET prediction reference 'T?ky?' could not be deleted: its file name holds a character",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find((folder_.Path() / "ETpred").generic_string()), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(etpred / "T\xC5\x8Dky\xC5\x8D.etp"));
    EXPECT_EQ(d.References()->findItems("T?ky?", Qt::MatchExactly).size(), 1);
}

TEST_F(EtPredictionDialog, SavingKeepsTheReferenceInUseAndReportsEveryOutcome)
{
    LoadThreeTests();
    Times(Doc().GetTest(2)->m_runInfo[5], 1000, 3000, 5000, 0, 0, "six five");
    Times(Doc().GetTest(2)->m_runInfo[4], 1000, 3000, 5000, 0, 0, "lost laps");
    Doc().GetTest(2)->m_runInfo[5].ET_PREDICTION_FLAG = 1;
    // A run record whose laps cannot be found has no curve to save.
    Doc().GetTest(2)->m_runInfo[4].NUMERO_RUN = 99;
    CDlgETprediction d(&Doc());
    const int before = d.References()->count();
    d.GoodRuns()->setCurrentRow(1);
    ASSERT_EQ(d.GoodRuns()->currentItem()->data(Qt::UserRole).toInt(), 200005);
    {
        pelmora::MessageCapture no(pelmora::ResultNo);
        d.OnSaveReference();
        ASSERT_EQ(no.Messages().size(), 1u);
        EXPECT_EQ(no.Messages()[0].text,
                  "It looks like this run is ETprediction capable,\ndo you want to use it as default anyway?");
        EXPECT_EQ(d.References()->count(), before);
    }
    {
        pelmora::MessageCapture yes(pelmora::ResultYes);
        d.OnSaveReference();
        ASSERT_EQ(yes.Messages().size(), 2u);
        EXPECT_EQ(yes.Messages()[1].text,
                  "Please close ALL opened runs and open them again to complete ET prediction calculation.");
        EXPECT_EQ(d.References()->count(), before + 1);
    }
    std::string inUse;
    CUtilETprediction().GetReferenceName(inUse);
    EXPECT_EQ(inUse, "Default");
    EXPECT_EQ(d.ReferenceText(), "Now using as reference:\n\nDefault");

    d.GoodRuns()->setCurrentRow(0);
    ASSERT_EQ(d.GoodRuns()->currentItem()->data(Qt::UserRole).toInt(), 200004);
    pelmora::MessageCapture failed;
    d.OnSaveReference();
    ASSERT_EQ(failed.Messages().size(), 1u);
    EXPECT_EQ(failed.Messages()[0].icon, pelmora::MessageIcon::Error);
    EXPECT_NE(failed.Messages()[0].text.find("could not be saved"), std::string::npos);
    EXPECT_EQ(d.References()->count(), before + 1);
}

}  // namespace
