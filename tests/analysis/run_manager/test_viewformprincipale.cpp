// The run manager view on a small test database: the selection tree's
// branches, clicks through the tree and the grid's rows, the enable rules,
// the keys, the hints and the tree's personal branch.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "_common_code/xwinapp/xapplication.h"
#include "analysis/core/testrunlisting.h"
#include "analysis/run_manager/dropcursors.h"
#include "analysis/run_manager/viewformprincipale.h"
#include "analysis/run_manager/xsupergridctrlcampcirc.h"
#include "analysis/run_manager/xsupergridctrlproverun.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/text_codec.h"
#include "tests/_common_code/gestione_drk/drk_old_file_builder.h"
#include "tests/analysis/run_manager/run_manager_view_fixture.h"
#include "tests/support/event_turns.h"
#include "tests/support/tool_tip.h"
#include "tests/support/window_fit.h"

namespace doctest {
namespace {

class RunManagerViewTest : public RunManagerViewFixture {
protected:
    // A new document and view, with the row of "Valley" (test 7) in place.
    void AfreshWithValleysRow()
    {
        view_.reset();
        doc_.reset();
        Sql("INSERT OR IGNORE INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (7, 'Valley', "
            "'valley.drk', '" + folderText_ + "')");
    }
    // What the run manager says of "Valley" once another program removed its row.
    std::string ValleysRowGoneText(bool loaded) const
    {
        return "The test 'Valley' (file '" + path_.string() +
               "') is no longer in the test database: another program may have removed it.\nWhat to do: " +
               (loaded ? "close its runs in the time plot, then " : "") +
               "Import test file registers the test again from its file.";
    }
};

TEST_F(RunManagerViewTest, TreeShowsChampionshipsWithTestsOnly)
{
    View();
    CXSuperGridCtrlCampCirc& tree = View().Tree();
    // No settings yet: "Championship/Track" is remembered and shown open.
    EXPECT_EQ(Rows(tree), (std::vector<std::string>{"Show all", "  Championship/Track", "    None", "    Alpha",
                                                    "  Historical", "  Personal Selections"}));
    EXPECT_EQ(tree.GetClickedItem()->GetItemInfo()->GetText(), "Championship/Track");
    ExpandTree("Alpha");
    ExpandTree("Historical");
    ExpandTree("Personal Selections");
    EXPECT_EQ(Rows(tree), (std::vector<std::string>{"Show all", "  Championship/Track", "    None", "    Alpha",
                                                    "      North", "      South", "  Historical", "    Past Year",
                                                    "    Past 3 Months", "    Past Month", "    Past Week",
                                                    "    Yesterday", "    Today", "  Personal Selections",
                                                    "    By Criteria", "    By Selection"}));
    EXPECT_EQ(tree.GetTreeItem(RowOf(tree, "South"))->GetItemInfo()->GetId(), 2 * 1024 + 0x202);
    EXPECT_TRUE(TestIds(View().Grid()).empty());  // championship and track -1 list nothing
}

// Championships of about 100 characters that begin alike show shortened in
// the tree's 200 pixels, as they always did; each shows its whole name, as
// stored, as the tooltip of its text, and nowhere else on its row. A name
// that fits shows none.
TEST_F(RunManagerViewTest, ALongNameInTheTreeShowsWholeAsItsTooltip)
{
    const std::string french = "Championnat Fran\xC3\xA7" "ais de Dragster et des Voitures de S\xC3\xA9rie "
                               "Modifi\xC3\xA9" "es 2026, Coupe des Clubs du Sud-Ouest ";
    const std::vector<std::string> names = {french + "A", french + "B",
                                            "Lane <b>4</b> strip & <i>Valley</i> Raceway, " + french};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string code = std::to_string(3 + i);
        Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (" + code + ", '" +
            names[i] + "')");
        AddTestRow(20 + static_cast<int>(i), "long" + code + ".drk", 3 + static_cast<int>(i), 1);
    }
    CXSuperGridCtrlCampCirc& tree = View().Tree();
    const QFontMetrics metrics(tree.viewport()->font());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const int row = RowOf(tree, name);
        ASSERT_GE(row, 0) << testing::PrintToString(Rows(tree));
        const QRect cell = tree.CellRect(row, 0);
        EXPECT_EQ(cell.width(), 200);
        ASSERT_GT(metrics.horizontalAdvance(QString::fromStdString(name)), cell.width());
        EXPECT_EQ(tooltip::ShownToolTipAt(tree.viewport(), QPoint(cell.right() - 20, cell.center().y())).toStdString(),
                  name);
        // Over its text only, not over the row's lines and picture before it.
        EXPECT_EQ(tooltip::ToolTipAt(tree.viewport(), QPoint(cell.left() + 2, cell.center().y())), QString());
    }
    EXPECT_EQ(tooltip::ToolTipAt(tree.viewport(), TreePoint("Alpha")), QString());
    EXPECT_EQ(tooltip::ToolTipAt(tree.viewport(), TreePoint("Championship/Track")), QString());
    QToolTip::hideText();
}

// The grid of tests and runs draws its grid lines and lets several rows be
// selected; scrolling either pane with its scroll bar gives it the keys.
TEST_F(RunManagerViewTest, GridDrawsGridLinesAndScrollingGivesThePaneTheFocus)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&View(), eventturns::kBoundMs));
    EXPECT_TRUE(View().Grid().HasGridLines());
    EXPECT_FALSE(View().Tree().HasGridLines());
    EXPECT_EQ(View().Grid().selectionMode(), QAbstractItemView::ExtendedSelection);

    View().resize(500, 120);
    ASSERT_TRUE(eventturns::PostedEventsAndLayoutsDone());  // the panes laid out at the new size
    for (CXSuperGridCtrl* pane : std::initializer_list<CXSuperGridCtrl*>{&View().Grid(), &View().Tree()}) {
        View().setFocus();
        ASSERT_FALSE(pane->hasFocus());
        pane->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_TRUE(pane->hasFocus()) << pane->objectName().toStdString();
        // The program's own scrolling takes nothing.
        View().setFocus();
        pane->verticalScrollBar()->setValue(0);
        pane->scrollTo(pane->model()->index(0, 0));
        EXPECT_FALSE(pane->hasFocus());
    }
}

TEST_F(RunManagerViewTest, ClicksThroughTheTreeFillTheGrid)
{
    View();
    ClickTree("Show all");
    EXPECT_EQ(TestIds(View().Grid()), (std::vector<int>{9, 8, 7}));
    EXPECT_EQ(Rows(View().Grid()).size(), 3u + 2 + 1 + 4);

    ExpandTree("Alpha");
    ClickTree("Alpha");
    EXPECT_EQ(TestIds(View().Grid()), (std::vector<int>{8, 7}));
    ClickTree("North");
    EXPECT_EQ(TestIds(View().Grid()), (std::vector<int>{7}));
    EXPECT_EQ(Rows(View().Grid()), (std::vector<std::string>{"Valley", "  row 1", "  row 2", "  row 3", "  row 4"}));
    EXPECT_EQ(CDBSelection::GetChampionship(), 1);
    EXPECT_EQ(CDBSelection::GetTrack(), 1);
    // Each click is kept in the settings file at once.
    EXPECT_EQ(pelmora::profile::GetString(folder_.Path() / "DBSelection.ini", "Champ_Track", "Track", ""), "1");

    ExpandTree("Historical");
    ClickTree("Today");
    EXPECT_TRUE(TestIds(View().Grid()).empty());
    EXPECT_EQ(CDBSelection::GetStyle(), 1);
    ClickTree("Alpha");  // the track was reset by the period
    EXPECT_EQ(TestIds(View().Grid()), (std::vector<int>{8, 7}));
    ClickTree("Championship/Track");
    EXPECT_TRUE(TestIds(View().Grid()).empty());
}

// A selection that lists none of the tests leaves no column as wide as the
// folder of the tests listed before: the columns fit their headings.
TEST_F(RunManagerViewTest, ColumnsFitTheirHeadingsWhenNoTestPasses)
{
    View();
    ClickTree("Show all");
    CXSuperGridCtrlProveRun& grid = View().Grid();
    const QFontMetrics fm(grid.font());
    const int folder = fm.horizontalAdvance(QString::fromStdString(grid.GetItemInfo(grid.GetTreeItem(0))->GetCellText(5)));
    ASSERT_GE(grid.GetColumnWidth(6), folder);
    ClickTree("Championship/Track");
    ASSERT_TRUE(TestIds(grid).empty());
    EXPECT_LT(grid.GetColumnWidth(6), folder);
    EXPECT_GE(grid.GetColumnWidth(6), fm.horizontalAdvance(QStringLiteral("Path")));
}

TEST_F(RunManagerViewTest, FillRemembersTheStoredSelection)
{
    CDBSelection::SetStyle(0);
    CDBSelection::SetChampionship(1);
    CDBSelection::SetTrack(2);
    View();
    EXPECT_EQ(View().Tree().GetClickedItem()->GetItemInfo()->GetText(), "South");
    EXPECT_EQ(View().Tree().GetSelectedRow(), RowOf(View().Tree(), "South"));
    EXPECT_EQ(TestIds(View().Grid()), (std::vector<int>{8}));
}

// Closing the branch of the chosen node takes its row away, and no other
// row is selected in its place; opening the branch again selects that node
// again. A branch of other nodes opens
// without moving the selection.
TEST_F(RunManagerViewTest, ReopenedBranchSelectsItsChosenNodeAgain)
{
    View();
    CXSuperGridCtrlCampCirc& tree = View().Tree();
    const auto clickBox = [&](const std::string& text) {
        const int row = RowOf(tree, text);
        ASSERT_GE(row, 0) << text;
        CTreeItem* node = tree.GetTreeItem(row);
        const treegrid::Rect box =
            treegrid::ExpandBox(tree.RowBounds(row), node->GetIndent(), tree.ImageWidth(), tree.ImageHeight());
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(box.left + 2, box.top + 2));
    };
    const auto selected = [&] {
        const int row = tree.GetSelectedRow();
        return row < 0 ? std::string() : tree.GetTreeItem(row)->GetItemInfo()->GetText();
    };
    ExpandTree("Historical");
    ClickTree("Past Week");
    ASSERT_EQ(selected(), "Past Week");

    clickBox("Historical");
    ASSERT_EQ(RowOf(tree, "Past Week"), -1);
    EXPECT_EQ(selected(), "");   // no other row takes its place
    clickBox("Historical");
    EXPECT_EQ(selected(), "Past Week");

    // "Alpha" holds no chosen node: opening it leaves the selection alone.
    clickBox("Alpha");
    EXPECT_NE(RowOf(tree, "North"), -1);
    EXPECT_EQ(selected(), "Past Week");
    EXPECT_EQ(CDBSelection::GetPeriod(), CDBSelection::kPastWeek);
}

TEST_F(RunManagerViewTest, EnableRulesFollowTheSelectedRow)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View();
    // Rows: 9, its runs (2), 8, its run, 7, its runs.
    const int testRow = 5, runRow = 7;
    ASSERT_EQ(View().Grid().GetTreeItem(testRow)->GetItemInfo()->GetId(), 7);
    struct Case {
        std::vector<int> rows;
        bool load, unload, properties, exportOrRemove;
    } cases[] = {
        {{}, false, false, false, false},
        {{testRow}, true, false, true, true},
        {{runRow}, true, false, false, true},
        {{testRow, runRow}, false, false, false, false},
    };
    for (const Case& c : cases) {
        View().Grid().clearSelection();
        for (int row : c.rows)
            View().Grid().SelectRow(row, false);
        EXPECT_EQ(View().CanLoad(), c.load) << c.rows.size();
        EXPECT_EQ(View().CanUnload(), c.unload);
        EXPECT_EQ(View().CanEditProperties(), c.properties);
        EXPECT_EQ(View().CanExportOrRemove(), c.exportOrRemove);
        bool enabled = true, checked = false;
        EXPECT_TRUE(View().OnUpdateCommand(32843, enabled, checked));
        EXPECT_TRUE(enabled);
    }

    // A loaded run: the summary holds its test, its number and the loaded mark.
    SelectGridRow(runRow);
    View().OnLoad();  // loads run 2; hint 53 refills the grid
    const int loadedRun = RowOf(View().Grid(), "row 2");
    SelectGridRow(loadedRun);
    View().Grid().UpdateSelectedIds();
    EXPECT_EQ(View().Grid().GetSelectedTestId(), 7);
    EXPECT_EQ(View().Grid().GetSelectedRunId(), 2);
    EXPECT_EQ(View().Grid().GetLoaded(), 1);
    EXPECT_TRUE(View().CanUnload());
    std::unique_ptr<QMenu> menu = View().MakeGridMenu();
    std::vector<std::pair<std::string, bool>> entries;
    for (QAction* a : menu->actions())
        entries.emplace_back(a->text().toStdString(), a->isEnabled());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{{"Load", false}, {"Close", true},
                                                                   {"Test file properties", false},
                                                                   {"Import test file", true},
                                                                   {"Export test file", false},
                                                                   {"Remove test file", false},
                                                                   {"", true},
                                                                   {"Personal Selection", true}}));
}

TEST_F(RunManagerViewTest, InsertLoadsAndDeleteUnloadsOrRemoves)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View();
    SelectGridRow(RowOf(View().Grid(), "Valley"));
    Key(Qt::Key_Insert);
    EXPECT_EQ(Doc().GetLoadedRunCount(), 3);  // the file holds runs 1 to 3
    ASSERT_EQ(View().Grid().GetTreeItem(RowOf(View().Grid(), "Valley"))->GetItemInfo()->GetKind(),
              CTestRunListing::kTestLoaded);

    // Delete on a run row does nothing.
    SelectGridRow(RowOf(View().Grid(), "row 3"));
    Key(Qt::Key_Delete);
    EXPECT_EQ(Doc().GetLoadedRunCount(), 3);
    SelectGridRow(RowOf(View().Grid(), "Valley"));
    Key(Qt::Key_Delete);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);

    // Delete on a test that is not loaded removes it after the question.
    pelmora::MessageCapture ok(pelmora::ResultOk);
    SelectGridRow(RowOf(View().Grid(), "Test 8"));
    Key(Qt::Key_Delete);
    ASSERT_EQ(ok.Messages().size(), 1u);
    EXPECT_EQ(TestIds(View().Grid()), (std::vector<int>{9, 7}));
}

TEST_F(RunManagerViewTest, DamagedTestIsToldOnceWithItsFileName)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View();
    // The file of "Valley" (runs 1 to 4 listed) loses its second half.
    drktest::WriteFile(path_, drktest::Bytes(bytes_.begin(), bytes_.begin() + static_cast<long>(bytes_.size() / 2)));
    pelmora::MessageCapture messages;
    SelectGridRow(RowOf(View().Grid(), "Valley"));
    Key(Qt::Key_Insert);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& text = messages.Messages()[0].text;
    EXPECT_EQ(text.rfind("The test file '" + path_.string() + "' cannot be opened.\n", 0), 0u) << text;
    EXPECT_GT(text.size(), ("The test file '" + path_.string() + "' cannot be opened.\n").size()) << text;
}

// A folder now has the name of a listed test's file: loading the test or one
// of its runs names the file and says so, with what to do, never that the
// file's path or name does not exist.
TEST_F(RunManagerViewTest, ATestWhoseFileNameAFolderNowHasIsToldAsSoWhenLoaded)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View();
    fs::remove(path_);
    fs::create_directory(path_);
    for (const char* row : {"Valley", "row 2"}) {
        SCOPED_TRACE(row);
        pelmora::MessageCapture messages;
        SelectGridRow(RowOf(View().Grid(), row));
        Key(Qt::Key_Insert);
        EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& text = messages.Messages()[0].text;
        EXPECT_EQ(text.rfind("The test file '" + path_.string() +
                                 "' cannot be opened: a folder now has its name.\nMove or rename that folder and put "
                                 "the test file back in its place",
                             0),
                  0u)
            << text;
    }
    fs::remove_all(path_);
}

// A Load of a listed test or run whose file is gone (moved, renamed or
// deleted): the box names the test (and the run), the file and what brings
// it back, its backup when there is one, at every Load; nothing is loaded
// and the row stays. Import registers only version-600 files: the advice
// follows the file's version as its backup shows it (the program saves a
// test in its own version), and says what works for either without one.
TEST_F(RunManagerViewTest, ALoadOfATestWhoseFileIsGoneNamesTheTestTheFileAndWhatToDo)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View();
    const fs::path moved = folder_.Path() / "moved.drk";
    const fs::path backup = folder_.Path() / "DATA" / "valley.bak";
    // A file of version 451 that the program opened and saved: in its own
    // version, its backup beside it.
    drktest::Test400 old;
    old.channels = {file_.channels[0], file_.channels[1]};
    old.channels[0].rateCode = old.channels[1].rateCode = 2;
    old.laps = {{1500, 1, 1, 1, 0}, {1500, 2, 2, 1, 0}};
    drktest::WriteFile(path_, old.Build());
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "read after the run");
    Doc().GetTest(0)->SetModified(1);
    Doc().UnloadRun(0, -1);
    const drktest::Bytes saved451 = drktest::ReadFile(path_);
    const drktest::Bytes backup451 = drktest::ReadFile(backup);
    ASSERT_EQ(drktest::Get16(saved451, 2), 451u);
    ASSERT_EQ(drktest::Get16(backup451, 2), 451u);
    ASSERT_NE(saved451, backup451);
    fs::remove(backup);
    fs::remove(path_);

    const std::string putBack = "', which is not there: it was moved, renamed or deleted.\nWhat to do: put the "
                                "file back in that folder";
    const std::string register_ = ", then load it again. If the file was renamed or moved, register it under its new "
                                  "name with \"Import test file\" and remove this test from the grid with \"Remove "
                                  "test file\".";
    const std::string byVersion = ", then load it again. If the file was renamed or moved: a test file of the format "
                                  "version 600 is registered under its new name with \"Import test file\", and this "
                                  "test then removed from the grid with \"Remove test file\"; a file of an older "
                                  "version cannot be registered, and goes back under its name into that folder.";
    const std::string backTo451 = ", then load it again. Its backup shows a test file of a format version before "
                                  "600, which \"Import test file\" cannot register: if the file was renamed or "
                                  "moved, give it back its name in that folder.";
    const std::string fromBackup = " (or a copy of its backup '" + backup.string() +
                                   "' under the test file's name: the test as it was before the program first saved "
                                   "over it)";
    const std::string test = "Unable to open file (file path or name do not exist).\nThe test 'Valley' is registered "
                             "with the test file '" + path_.string() + putBack;
    const struct {
        const char* name;
        const char* row;
        const drktest::Bytes& file;
        const drktest::Bytes* backup;
        std::string told;
    } cases[] = {
        {"a test", "Valley", bytes_, nullptr, test + byVersion},
        {"a run", "row 2", bytes_, nullptr,
         "Unable to open run (Run file path or name do not exist).\nThe run 'row 2' of the test 'Valley' is "
         "registered with the test file '" + path_.string() + putBack + byVersion},
        {"a test with its backup beside", "Valley", bytes_, &bytes_, test + fromBackup + register_},
        {"a test the program saved in version 451, its backup beside", "Valley", saved451, &backup451,
         test + fromBackup + backTo451},
        {"a test of version 451 without its backup", "Valley", saved451, nullptr, test + byVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(backup);
        drktest::WriteFile(moved, c.file);
        if (c.backup != nullptr)
            drktest::WriteFile(backup, *c.backup);
        for (int load = 1; load <= 2; ++load) {
            SelectGridRow(RowOf(View().Grid(), c.row));
            pelmora::MessageCapture messages;
            View().OnLoad();
            ASSERT_EQ(messages.Messages().size(), 1u);
            EXPECT_EQ(messages.Messages()[0].text, c.told);
            EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Error);
            EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
            EXPECT_GE(RowOf(View().Grid(), "Valley"), 0);
        }
    }
    // The advice works for the file of version 451: Import refuses it, and
    // put back under its name it loads again.
    NoDialogUi ui;
    CTestFileCommands commands(testDb_, ui, nullptr);
    {
        pelmora::MessageCapture messages;
        EXPECT_EQ(commands.ImportFiles({moved.string()}), 0);
        ASSERT_FALSE(messages.Messages().empty());
        EXPECT_NE(messages.Messages()[0].text.find("has the format version 451, which cannot be registered"),
                  std::string::npos)
            << messages.Messages()[0].text;
    }
    fs::rename(moved, path_);
    SelectGridRow(RowOf(View().Grid(), "Valley"));
    {
        // The grid lists runs the file of that version numbers otherwise: those are told.
        pelmora::MessageCapture messages;
        View().OnLoad();
    }
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    Doc().UnloadRun(0, -1);
    fs::remove(backup);
    drktest::WriteFile(path_, bytes_);
}

// Every command that opens a listed test's file, with a folder now in the
// file's place: each says so once as the load does, naming the file and what
// brings the test back, asks nothing and keeps the test's row, for the test
// comes back once the folder goes. A file that is truly gone is still offered
// for removal by Test file properties.
TEST_F(RunManagerViewTest, EachCommandThatOpensATestFileSaysAFolderHasItsName)
{
    const struct {
        const char* name;
        const char* row;  // the grid row chosen
        std::function<void()> act;
        const char* action;  // what the file cannot be
    } cases[] = {
        {"Load", "Valley", [this] { View().OnLoad(); }, "opened"},
        {"Load of a run", "row 2", [this] { View().OnLoad(); }, "opened"},
        {"Test file properties", "Valley", [this] { View().OnTestProperties(); }, "opened"},
        {"Export test file", "Valley", [this] { View().OnExport(); }, "exported"},
    };
    ShowAll();
    NoDialogUi ui;
    View().SetFileUi(&ui);
    fs::remove(path_);
    fs::create_directory(path_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectGridRow(RowOf(View().Grid(), c.row));
        pelmora::MessageCapture messages(pelmora::ResultYes);
        c.act();
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].buttons, pelmora::ButtonsOk);
        EXPECT_EQ(messages.Messages()[0].text,
                  "The test file '" + path_.string() + "' cannot be " + c.action +
                      ": a folder now has its name.\nMove or rename that folder and put the test file back in its "
                      "place.");
        EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "1");
        EXPECT_GE(RowOf(View().Grid(), "Valley"), 0);
        EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
        EXPECT_EQ(ui.asked, 0);
    }
    fs::remove_all(path_);
    SelectGridRow(RowOf(View().Grid(), "Valley"));
    pelmora::MessageCapture no(pelmora::ResultNo);
    View().OnTestProperties();
    ASSERT_EQ(no.Messages().size(), 1u);
    EXPECT_EQ(no.Messages()[0].text,
              "Unable to open test (Test file path or name do not exist), delete this test from database ?");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "1");
}

TEST_F(RunManagerViewTest, HandOverListIsOpenedOnHint50)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View();
    Doc().NotifyViews(nullptr, HINT_APP_ACTIVATED);  // no list: nothing
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    HandOver(folder_.Path(), folderText_, "valley.drk");
    Doc().NotifyViews(nullptr, HINT_APP_ACTIVATED);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_FALSE(fs::exists(folder_.Path() / "FileToOpen.kjs"));
    EXPECT_EQ(View().Grid().GetTreeItem(RowOf(View().Grid(), "Valley"))->GetItemInfo()->GetKind(),
              CTestRunListing::kTestLoaded);
}

TEST_F(RunManagerViewTest, ATestNamedBeyondAsciiIsListedHandedOverUnloadedAndLoaded)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    // Saved by the download program as "Süd" into DATA/Läufe/: the file under
    // its UTF-8 name, its row (UTF-8, no runs yet) and its hand-over entry.
    const fs::path file = folder_.Path() / "DATA" / "L\xC3\xA4ufe" / "S\xC3\xBC" "d.drk";
    fs::create_directories(file.parent_path());
    drktest::Test600 t = ThreeRunTest();
    t.fileName = "S\xFC" "d.drk";
    t.testName = "S\xFC" "d";
    drktest::WriteFile(file, t.Build());
    const std::string folder = file.parent_path().generic_string() + "/";
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, CODICE_CAMPIONATO, CODICE_PISTA)"
        " VALUES (10, 'S\xC3\xBC" "d', 'S\xC3\xBC" "d.drk', '" + folder + "', 0, 0)");
    CFileHandOverList().AddToOpenList(folder, "S\xC3\xBC" "d.drk");
    pelmora::MessageCapture messages;

    const auto sud = [&] { return RowOf(View().Grid(), "S\xC3\xBC" "d"); };
    ASSERT_GE(sud(), 0);
    EXPECT_EQ(View().Grid().GetTreeItem(sud())->Children().size(), 3u);  // its runs, read from its file
    Doc().NotifyViews(nullptr, HINT_APP_ACTIVATED);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_EQ(View().Grid().GetTreeItem(sud())->GetItemInfo()->GetKind(), CTestRunListing::kTestLoaded);
    SelectGridRow(sud());
    Key(Qt::Key_Delete);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    SelectGridRow(sud());
    View().OnLoad();
    EXPECT_EQ(Doc().GetLoadedRunCount(), 3);
    EXPECT_EQ(View().Grid().GetTreeItem(sud())->GetItemInfo()->GetKind(), CTestRunListing::kTestLoaded);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_RUN WHERE CODICE_PROVA = 10"), "3");
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0].text;
}

// A by-selection criterion "Picked" (id 3: test 7, run 102) with a copy of
// itself as the sub-criterion "Sub" (id 4), stored in the settings.
void StorePickedWithSub()
{
    CustomSelectParam picked;
    picked.name = "Picked";
    picked.item_id = 3;
    picked.tests = {7};
    picked.selection = {102};
    CustomSelectParam sub = picked;
    sub.name = "Sub";
    sub.item_id = 4;
    sub.child_of = 3;
    picked.children = {sub};
    CDBSelection::SetCriteria({picked}, 1);
}

TEST_F(RunManagerViewTest, PersonalBranchSelectsAndRemovesCriteria)
{
    StorePickedWithSub();
    View();
    ExpandTree("Personal Selections");
    ExpandTree("By Selection");
    ExpandTree("Picked");
    CXSuperGridCtrlCampCirc& tree = View().Tree();
    EXPECT_EQ(tree.GetTreeItem(RowOf(tree, "Picked"))->GetItemInfo()->GetId(), 3592);
    EXPECT_EQ(tree.GetTreeItem(RowOf(tree, "Sub"))->GetItemInfo()->GetId(), 4616);
    ClickTree("Picked");
    EXPECT_TRUE(tree.IsBySelectionCriterion());
    EXPECT_EQ(Rows(View().Grid()), (std::vector<std::string>{"Valley", "  row 2"}));
    int id = 0;
    EXPECT_FALSE(tree.HitTestCriterion(tree.CellRect(RowOf(tree, "By Selection"), 0).center(), id));
    EXPECT_EQ(id, 0x208);

    ClickTree("Sub");
    EXPECT_TRUE(tree.RemoveCriterion());
    EXPECT_EQ(RowOf(tree, "Sub"), -1);
    CustomSelectList list;
    CDBSelection::GetCriteria(list, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].children.empty());
    EXPECT_EQ(CDBSelection::GetCustomSelection(), 0);  // the removed criterion is no longer chosen
}

TEST_F(RunManagerViewTest, Screenshot)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View();
    SelectGridRow(RowOf(View().Grid(), "Valley"));
    View().OnLoad();
    ExpandTree("Championship/Track");
    ExpandTree("Alpha");
    ExpandTree("Personal Selections");
    ASSERT_TRUE(eventturns::PostedEventsDelivered());  // what the expansions posted
    const QImage image = View().grab().toImage();
    EXPECT_FALSE(image.isNull());
    windowfit::Save(View(), "run_manager_personal_selections_expanded");
}


// ------------------------------------------------------------------ import's cursor

// The cursor the program's windows show: "wait", "arrow", or "normal" when
// no command sets one.
std::string ShownCursor()
{
    const QCursor* cursor = QApplication::overrideCursor();
    if (cursor == nullptr)
        return "normal";
    return cursor->shape() == Qt::WaitCursor ? "wait" : cursor->shape() == Qt::ArrowCursor ? "arrow" : "other";
}

// Chooses the files of an import and fills the test properties dialog in,
// noting the cursor shown at each step; throwsAt names the step that throws.
class CursorNotingUi : public ITestFileUi {
public:
    std::vector<std::string> ChooseImportFiles(const std::string&) override
    {
        noted.push_back("chooser " + ShownCursor());
        return files;
    }
    std::optional<std::string> ChooseExportPath(const std::string&) override { return std::nullopt; }
    bool RunProperties(const PARGAR&, const PARGAR2&, const TestValueCodes*, TestPropertiesResult& result) override
    {
        noted.push_back("properties " + ShownCursor());
        if (throwsAt == "properties")
            throw std::runtime_error("no dialog");
        result.name = "Imported";
        return true;
    }
    DriveKind DriveOf(const std::string& path) override
    {
        noted.push_back(fs::path(path).filename().string() + " " + ShownCursor());
        if (throwsAt == "drive")
            throw std::runtime_error("no drive");
        return kFixedDrive;
    }
    std::vector<std::string> files;
    std::vector<std::string> noted;
    std::string throwsAt;
};

// Import shows the wait cursor from the first chosen file to the last: while
// each is looked at, refused ("This test is already in the database.") and
// registered with its header written, but not while the test properties
// dialog waits for the user; none is left once the command is over.
TEST_F(RunManagerViewTest, ImportShowsTheWaitCursorFromTheFirstFileToTheLast)
{
    drktest::Test600 fresh = ThreeRunTest();
    fresh.fileName = "fresh.drk";
    const fs::path freshPath = folder_.Path() / "DATA" / "fresh.drk";
    drktest::WriteFile(freshPath, fresh.Build());
    CursorNotingUi ui;
    ui.files = {path_.string(), freshPath.string()};
    View().SetFileUi(&ui);
    pelmora::SetMessageHandler([&](const pelmora::Message& message) {
        // The box's first line says what it is; the lines after it name the file.
        ui.noted.push_back("box " + ShownCursor() + ": " + message.text.substr(0, message.text.find('\n')));
        return pelmora::ResultOk;
    });
    bool saving = false;
    DrkOutputFile::SetWriteFailureHook([&](std::uint64_t, std::size_t) {
        if (!saving)
            ui.noted.push_back("header written " + ShownCursor());
        saving = true;
        return false;
    });
    View().OnImport();
    DrkOutputFile::SetWriteFailureHook({});
    pelmora::SetMessageHandler({});
    EXPECT_EQ(ui.noted, (std::vector<std::string>{"chooser normal", "valley.drk wait",
                                                  "box wait: This test is already in the database.",
                                                  "fresh.drk wait", "properties normal", "header written wait"}));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'fresh.drk'"), "1");
    EXPECT_EQ(ShownCursor(), "normal");
}

// A box the import shows waits for the user with the normal cursor, not the
// import's wait cursor.
TEST_F(RunManagerViewTest, ABoxOfTheImportShowsTheNormalCursor)
{
    CursorNotingUi ui;
    ui.files = {path_.string()};
    View().SetFileUi(&ui);
    pelmora::InstallMessageBoxHandler();
    std::vector<std::string> boxes;
    std::function<void()> answer = [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            const std::string text = box->text().toStdString();
            boxes.push_back((ShownCursor() == "wait" ? "wait cursor: " : "") + text.substr(0, text.find('\n')));
            box->done(QMessageBox::Ok);
        } else {
            QTimer::singleShot(20, answer);
        }
    };
    QTimer::singleShot(0, answer);
    View().OnImport();
    pelmora::SetMessageHandler({});
    EXPECT_EQ(boxes, std::vector<std::string>{"This test is already in the database."});
    EXPECT_EQ(ShownCursor(), "normal");
}

// An import that throws, in the test properties dialog (the file is then
// said to be not imported) or out of the command, leaves no wait cursor.
TEST_F(RunManagerViewTest, AnImportThatThrowsLeavesNoWaitCursor)
{
    drktest::Test600 fresh = ThreeRunTest();
    fresh.fileName = "fresh.drk";
    const fs::path freshPath = folder_.Path() / "DATA" / "fresh.drk";
    drktest::WriteFile(freshPath, fresh.Build());
    for (const char* step : {"properties", "drive"}) {
        SCOPED_TRACE(step);
        CursorNotingUi ui;
        ui.files = {freshPath.string()};
        ui.throwsAt = step;
        View().SetFileUi(&ui);
        pelmora::MessageCapture messages;
        try {
            View().OnImport();
        } catch (const std::runtime_error&) {
            EXPECT_EQ(std::string(step), "drive");
        }
        EXPECT_EQ(ShownCursor(), "normal");
        EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'fresh.drk'"), "0");
    }
}


// ------------------------------------------------------------------ personal selections

// What the view asked of the personal selection side, and what the drop
// objects answered.
struct PersonalLog {
    std::vector<std::pair<int, std::vector<std::int32_t>>> sent;
    std::vector<std::tuple<int, std::vector<std::int32_t>, int>> removed;
    std::vector<std::pair<int, std::vector<std::int32_t>>> dragged;
    std::set<std::int32_t> allowed;  // criteria a drop object lets in
    std::vector<std::int32_t> dropped;
};

class FakeDropObject : public IRunDropObject {
public:
    explicit FakeDropObject(PersonalLog& log) : log_(log) {}
    bool CanAddTo(std::int32_t itemId) const override { return log_.allowed.count(itemId) > 0; }
    bool AddToOnDrop(std::int32_t itemId) override
    {
        if (!CanAddTo(itemId))
            return false;
        log_.dropped.push_back(itemId);
        return true;
    }

private:
    PersonalLog& log_;
};

class FakePersonalUi : public IPersonalSelectionUi {
public:
    explicit FakePersonalUi(PersonalLog& log) : log_(log) {}
    void SendToCriterion(std::int32_t testId, const std::vector<std::int32_t>& runCodes) override
    {
        log_.sent.emplace_back(testId, runCodes);
    }
    bool RemoveFromCriterion(std::int32_t itemId, const std::vector<std::int32_t>& runCodes,
                             std::int32_t testId) override
    {
        log_.removed.emplace_back(itemId, runCodes, testId);
        return true;
    }
    std::unique_ptr<IRunDropObject> MakeDropObject(std::int32_t testId,
                                                  const std::vector<std::int32_t>& runCodes) override
    {
        log_.dragged.emplace_back(testId, runCodes);
        return std::make_unique<FakeDropObject>(log_);
    }

private:
    PersonalLog& log_;
};

// By selection: "Picked" (3) with "Sub" (4); by criteria: "Crit" (5).
class PersonalSelectionViewTest : public RunManagerViewTest {
protected:
    void SetUp() override
    {
        RunManagerViewTest::SetUp();
        StorePickedWithSub();
        CustomSelectParam crit;
        crit.name = "Crit";
        crit.item_id = 5;
        CDBSelection::SetCriteria({crit}, 0);
        ShowAll();
    }

    CViewFormPrincipale& OpenView()
    {
        View().SetPersonalSelectionUi(std::make_unique<FakePersonalUi>(log_));
        View().SetMenuPopup([this](QMenu& menu, const QPoint&) {
            std::vector<std::string> texts;
            for (QAction* a : menu.actions())
                texts.push_back(a->text().toStdString());
            shown_.push_back(texts);
        });
        ExpandTree("Personal Selections");
        ExpandTree("By Criteria");
        ExpandTree("By Selection");
        ExpandTree("Picked");
        return View();
    }

    PersonalLog log_;
    std::vector<std::vector<std::string>> shown_;
};

TEST_F(PersonalSelectionViewTest, TreeMenuOnlyOnPersonalCriteria)
{
    OpenView();
    const std::vector<std::string> menu{"Edit", "Remove item", "Add sub item"};
    const struct {
        const char* row;
        bool menu;
    } cases[] = {
        {"Show all", false},     {"Historical", false}, {"Personal Selections", false}, {"By Criteria", false},
        {"By Selection", false}, {"Picked", true},      {"Sub", true},                  {"Crit", true},
    };
    for (const auto& c : cases) {
        shown_.clear();
        RightClickTree(TreePoint(c.row));
        // The click chose the row in any case.
        EXPECT_EQ(View().Tree().GetClickedItem()->GetItemInfo()->GetText(), c.row);
        EXPECT_EQ(shown_, c.menu ? std::vector<std::vector<std::string>>{menu} : std::vector<std::vector<std::string>>{})
            << c.row;
    }
    // Beside every row: no menu, though the remembered node is a criterion.
    shown_.clear();
    RightClickTree(QPoint(20, View().Tree().viewport()->height() - 3));
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(View().Tree().GetClickedItem()->GetItemInfo()->GetText(), "Crit");

    // The right click applies the criterion like a left click.
    RightClickTree(TreePoint("Picked"));
    EXPECT_EQ(CDBSelection::GetStyle(), 2);
    EXPECT_EQ(CDBSelection::GetCustomSelection(), 3);
    EXPECT_EQ(Rows(View().Grid()), (std::vector<std::string>{"Valley", "  row 2"}));
}

TEST_F(PersonalSelectionViewTest, TreeMenuCommands)
{
    OpenView();
    QSignalSpy editor(&View(), &CViewFormPrincipale::editCriteriaRequested);
    RightClickTree(TreePoint("Sub"));
    std::unique_ptr<QMenu> menu = View().MakeTreeMenu();
    menu->actions()[0]->trigger();  // Edit
    menu->actions()[2]->trigger();  // Add sub item
    View().OnCommand(32860);
    QTest::mouseClick(View().Tree().EditButton(), Qt::LeftButton);
    ASSERT_EQ(editor.count(), 4);
    EXPECT_EQ(editor[0][0].toInt(), 0);
    EXPECT_EQ(editor[1][0].toInt(), 1);
    EXPECT_EQ(editor[2][0].toInt(), 0);
    EXPECT_EQ(editor[3][0].toInt(), 0);
    bool enabled = false, checked = false;
    EXPECT_TRUE(View().OnUpdateCommand(32860, enabled, checked));
    EXPECT_FALSE(enabled);  // left as it was

    // "Remove item": Cancel keeps the criterion, OK removes it.
    {
        pelmora::MessageCapture cancel(pelmora::ResultCancel);
        menu->actions()[1]->trigger();
        ASSERT_EQ(cancel.Messages().size(), 1u);
        EXPECT_EQ(cancel.Messages()[0].text,
                  "Are you sure you want to permanently remove the selected item?\n"
                  "Note that its sub items (if any) will be removed as well.");
        EXPECT_EQ(cancel.Messages()[0].buttons, pelmora::ButtonsOkCancel);
    }
    EXPECT_GE(RowOf(View().Tree(), "Sub"), 0);
    RightClickTree(TreePoint("Picked"));
    {
        pelmora::MessageCapture ok(pelmora::ResultOk);
        View().OnCommand(32884);
    }
    EXPECT_EQ(RowOf(View().Tree(), "Picked"), -1);
    EXPECT_EQ(RowOf(View().Tree(), "Sub"), -1);
    CustomSelectList list;
    CDBSelection::GetCriteria(list, 1);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(TestIds(View().Grid()).empty());  // the grid follows: no criterion is chosen
}

TEST_F(PersonalSelectionViewTest, RemovingACriterionKeepsRunsAddedSinceTheTreeWasBuilt)
{
    OpenView();
    // A drop stored a run in "Picked" after the tree took its copy.
    CustomSelectList list;
    CDBSelection::GetCriteria(list, 1);
    list[0].selection.push_back(104);
    CDBSelection::SetCriteria(list, 1);
    RightClickTree(TreePoint("Sub"));
    pelmora::MessageCapture ok(pelmora::ResultOk);
    View().OnRemoveCriterion();
    CDBSelection::GetCriteria(list, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].selection, (std::vector<std::int32_t>{102, 104}));
    EXPECT_TRUE(list[0].children.empty());
}

TEST_F(PersonalSelectionViewTest, GridMenuPersonalSelection)
{
    OpenView();
    const struct {
        const char* treeRow;
        bool remove;
    } cases[] = {
        {"Show all", false}, {"By Selection", false}, {"Crit", false}, {"Picked", true}, {"Sub", true},
    };
    for (const auto& c : cases) {
        ClickTree(c.treeRow);
        std::unique_ptr<QMenu> menu = View().MakeGridMenu();
        QMenu* personal = menu->actions().back()->menu();
        ASSERT_NE(personal, nullptr);
        EXPECT_EQ(menu->actions().back()->text().toStdString(), "Personal Selection");
        ASSERT_EQ(personal->actions().size(), 2);
        EXPECT_EQ(personal->actions()[0]->text().toStdString(), "Send to criterion ...");
        EXPECT_TRUE(personal->actions()[0]->isEnabled());
        EXPECT_EQ(personal->actions()[1]->text().toStdString(), "Remove");
        EXPECT_EQ(personal->actions()[1]->isEnabled(), c.remove) << c.treeRow;
    }

    // "Send to criterion ..." on a test row: the test with every listed run;
    // "Remove" on a run row: that run, the test only when it is its only run.
    ClickTree("Show all");
    SelectGridRow(RowOf(View().Grid(), "Test 9"));
    View().OnCommand(32892);
    SelectGridRow(RowOf(View().Grid(), "run 200"));
    View().OnCommand(32892);
    EXPECT_EQ(log_.sent, (std::vector<std::pair<int, std::vector<std::int32_t>>>{{9, {201, 202}}, {8, {200}}}));
    View().OnCommand(32893);  // "Show all" is no criterion
    EXPECT_TRUE(log_.removed.empty());

    ClickTree("Sub");
    SelectGridRow(RowOf(View().Grid(), "row 2"));
    View().OnCommand(32893);
    ASSERT_EQ(log_.removed.size(), 1u);
    EXPECT_EQ(log_.removed[0], std::make_tuple(4, std::vector<std::int32_t>{102}, 7));
}

TEST_F(PersonalSelectionViewTest, DragShowsTheCursorAndDropsOnAllowedCriteria)
{
    OpenView();
    log_.allowed = {3};
    StartDrag("run 201");
    EXPECT_TRUE(View().IsDragging());
    ASSERT_EQ(log_.dragged.size(), 1u);
    EXPECT_EQ(log_.dragged[0], (std::pair<int, std::vector<std::int32_t>>{9, {201}}));

    std::string text;
    const struct {
        const char* over;
        int cursor;
        const char* marked;
    } cases[] = {
        {"Picked", 105, "Picked"},
        {"Sub", 106, "Sub"},
        {"Crit", 106, ""},
        {"By Selection", 106, "By Selection"},
        {"Show all", 106, ""},
        {"Picked", 105, "Picked"},
    };
    for (const auto& c : cases) {
        DragOver(TreePoint(c.over));
        EXPECT_EQ(View().DropCursorId(), c.cursor) << c.over;
        DropRowText(text);
        EXPECT_EQ(text, c.marked) << c.over;
    }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->pixmap().toImage(), dropcursors::Image(105).toImage());
    // Over the grid itself: refused, nothing marked.
    Mouse(View().Grid().viewport(), QEvent::MouseMove, QPoint(100, 40), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(View().DropCursorId(), 106);
    EXPECT_EQ(DropRowText(text), -1);

    ReleaseOver(TreePoint("Picked"));
    EXPECT_EQ(log_.dropped, (std::vector<std::int32_t>{3}));
    EXPECT_FALSE(View().IsDragging());
    EXPECT_FALSE(View().Grid().IsDragging());
    EXPECT_FALSE(View().Grid().HasDropObject());
    EXPECT_EQ(View().DropCursorId(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(DropRowText(text), -1);

    // A refused target: nothing dropped, the drag ends all the same.
    StartDrag("Test 8");
    EXPECT_EQ(log_.dragged.back(), (std::pair<int, std::vector<std::int32_t>>{8, {200}}));
    DragOver(TreePoint("Sub"));
    ReleaseOver(TreePoint("Sub"));
    EXPECT_EQ(log_.dropped.size(), 1u);
    EXPECT_FALSE(View().IsDragging());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Outside the drag the grid takes no drop.
    EXPECT_FALSE(View().Grid().CanDropOn(3));
    EXPECT_FALSE(View().Grid().DropOn(3));
}

// The row dragged onto a criterion stays selected, so the commands on it
// stay enabled without another click: whether the drop was taken or refused,
// and whether the row was selected before the press or by it.
TEST_F(PersonalSelectionViewTest, TheDraggedRowStaysSelectedAfterTheDrop)
{
    OpenView();
    log_.allowed = {3};
    const struct {
        const char* row;
        const char* over;
        bool selectedBefore;
    } cases[] = {
        {"Test 8", "Picked", false},
        {"Test 8", "Picked", true},
        {"run 201", "Sub", false},
        {"run 201", "Show all", true},
    };
    for (const auto& c : cases) {
        CXSuperGridCtrlProveRun& grid = View().Grid();
        const int row = RowOf(grid, c.row);
        ASSERT_GE(row, 0) << c.row;
        grid.SelectRow(c.selectedBefore ? row : RowOf(grid, "Test 9"));
        StartDrag(c.row);
        DragOver(TreePoint(c.over));
        ReleaseOver(TreePoint(c.over));
        EXPECT_FALSE(View().IsDragging());
        EXPECT_EQ(grid.GetSelectedRows(), std::vector<int>{RowOf(grid, c.row)}) << c.row << " over " << c.over;
        EXPECT_TRUE(View().CanLoad()) << c.row << " over " << c.over;
        EXPECT_TRUE(View().CanExportOrRemove()) << c.row << " over " << c.over;
    }
    EXPECT_EQ(log_.dropped, (std::vector<std::int32_t>{3, 3}));

    // A drag ended by Escape: the release that follows keeps the row too.
    CXSuperGridCtrlProveRun& grid = View().Grid();
    grid.SelectRow(RowOf(grid, "Test 8"));
    StartDrag("Test 8");
    DragOver(TreePoint("Picked"));
    QTest::keyClick(&grid, Qt::Key_Escape);
    ReleaseOver(TreePoint("Picked"));
    EXPECT_EQ(grid.GetSelectedRows(), std::vector<int>{RowOf(grid, "Test 8")});
    EXPECT_EQ(log_.dropped.size(), 2u);
}

TEST_F(PersonalSelectionViewTest, EscapeOrAnotherButtonEndsTheDrag)
{
    OpenView();
    log_.allowed = {3};
    for (int way = 0; way < 2; ++way) {
        StartDrag("row 3");
        DragOver(TreePoint("Picked"));
        ASSERT_EQ(View().DropCursorId(), 105);
        if (way == 0)
            QTest::keyClick(&View().Grid(), Qt::Key_Escape);
        else
            Mouse(View().Grid().viewport(), QEvent::MouseMove, GridPointOver(TreePoint("Picked")), Qt::NoButton,
                  Qt::RightButton);
        EXPECT_FALSE(View().IsDragging()) << way;
        EXPECT_EQ(View().DropCursorId(), 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        std::string text;
        EXPECT_EQ(DropRowText(text), -1);
        // The release that follows drops nothing.
        ReleaseOver(TreePoint("Picked"));
        EXPECT_TRUE(log_.dropped.empty());
    }
}

// The menus and the drag cursors as the user sees them.
TEST_F(PersonalSelectionViewTest, Screens)
{
    OpenView();
    ClickTree("Picked");
    const QString folder = QDir::tempPath();
    std::unique_ptr<QMenu> grid = View().MakeGridMenu();
    QMenu* personal = grid->actions().back()->menu();
    std::unique_ptr<QMenu> tree = View().MakeTreeMenu();
    for (QMenu* m : {grid.get(), personal, tree.get()})
        m->adjustSize();
    EXPECT_TRUE(grid->grab().save(folder + QStringLiteral("/run_manager_grid_menu.png")));
    EXPECT_TRUE(personal->grab().save(folder + QStringLiteral("/run_manager_personal_menu.png")));
    EXPECT_TRUE(tree->grab().save(folder + QStringLiteral("/run_manager_tree_menu.png")));
    QImage cursors(80, 40, QImage::Format_ARGB32);
    cursors.fill(QColor(200, 210, 230));
    {
        QPainter p(&cursors);
        p.drawPixmap(4, 4, dropcursors::Image(105));
        p.drawPixmap(44, 4, dropcursors::Image(106));
    }
    EXPECT_TRUE(cursors.save(folder + QStringLiteral("/run_manager_drop_cursors.png")));
    StartDrag("row 2");
    log_.allowed = {4};
    DragOver(TreePoint("Sub"));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());  // what the drag posted
    EXPECT_TRUE(View().grab().save(folder + QStringLiteral("/run_manager_drag.png")));
    ReleaseOver(TreePoint("Sub"));
}

}  // namespace
}  // namespace doctest

namespace doctest {
namespace {

// The test's properties open over the run manager's window, as every dialog
// of the program does.
TEST_F(RunManagerViewTest, TestPropertiesOpenOverTheWindow)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View();
    SelectGridRow(5);
    ASSERT_TRUE(View().CanEditProperties());
    QWidget* parent = nullptr;
    QString title;
    std::function<void()> look = [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            parent = dialog->parentWidget();
            title = dialog->windowTitle();
            dialog->done(QDialog::Rejected);
        } else {
            QTimer::singleShot(20, look);
        }
    };
    QTimer::singleShot(0, look);
    View().OnTestProperties();
    EXPECT_EQ(title, QStringLiteral("Test information setting"));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->window(), View().window());
}

// A box shown while the tree is filled again (here: a value table is gone)
// lets the tree paint and place its "Edit" button before the new tree is
// whole; the button must then find no node of the old tree.
TEST_F(RunManagerViewTest, TreeRefilledUnderABoxKeepsNoNodeOfTheOldTree)
{
    CXSuperGridCtrlCampCirc& tree = View().Tree();
    ASSERT_TRUE(tree.EditButton()->isVisible());
    Sql("DROP TABLE TAB_PISTE");
    // Whether a node belongs to the tree as it stands (compared by address only).
    std::function<bool(const std::vector<std::unique_ptr<CTreeItem>>&, const CTreeItem*)> holds =
        [&](const std::vector<std::unique_ptr<CTreeItem>>& nodes, const CTreeItem* wanted) {
            for (const auto& node : nodes)
                if (node.get() == wanted || holds(node->Children(), wanted))
                    return true;
            return false;
        };
    int boxes = 0;
    int oldNodes = 0;
    std::vector<std::string> besideButton;
    pelmora::SetMessageHandler([&](const pelmora::Message&) {
        ++boxes;
        if (tree.PersonalNode() && !holds(tree.GetRoots(), tree.PersonalNode()))
            ++oldNodes;
        // What the box's own event loop does: the tree paints, its button moves.
        tree.viewport()->repaint();
        QApplication::processEvents();
        if (tree.EditButton()->isVisible()) {
            const QModelIndex at = tree.indexAt(QPoint(2, tree.EditButton()->geometry().center().y()));
            CTreeItem* node = at.isValid() ? tree.GetTreeItem(at.row()) : nullptr;
            besideButton.push_back(node ? node->GetItemInfo()->GetText() : std::string("nothing"));
        }
        return pelmora::ResultOk;
    });
    View().RefreshByReason(59);
    pelmora::SetMessageHandler({});
    EXPECT_GE(boxes, 1);
    EXPECT_EQ(oldNodes, 0);
    for (const std::string& text : besideButton)
        EXPECT_EQ(text, "Personal Selections");
    EXPECT_GE(RowOf(tree, "Personal Selections"), 0);
    EXPECT_TRUE(tree.EditButton()->isVisible());
}

// Another program removed the row of a listed test, as the sqlite3 shell
// does. Each command on the test says so once, naming the test and what to
// do, and the grid drops it; Unload still unloads the loaded test.
TEST_F(RunManagerViewTest, ACommandOnATestWhoseRowIsGoneSaysSoOnceAndTheGridDropsIt)
{
    const struct {
        const char* name;
        bool loaded;      // loaded before the row goes
        const char* row;  // the grid row chosen
        std::function<void()> act;
        bool loadedAfter;
    } cases[] = {
        {"Load", false, "Valley", [this] { View().OnLoad(); }, false},
        {"Load of a run", false, "row 2", [this] { View().OnLoad(); }, false},
        {"double click", false, "Valley",
         [this] {
             CXSuperGridCtrlProveRun& grid = View().Grid();
             QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                                grid.CellRect(RowOf(grid, "Valley"), 1).center());
         },
         false},
        {"Unload", true, "Valley", [this] { View().OnUnload(); }, false},
        {"Unload of a run", true, "row 2", [this] { View().OnUnload(); }, true},
        {"Properties", false, "Valley", [this] { View().OnTestProperties(); }, false},
        {"Properties of a loaded test", true, "Valley", [this] { View().OnTestProperties(); }, true},
        {"Remove", false, "Valley", [this] { View().OnRemove(); }, false},
        {"Export", false, "Valley", [this] { View().OnExport(); }, false},
        {"Send by e-mail", false, "Valley", [this] { View().OnSendMail(); }, false},
    };
    ShowAll();
    NoDialogUi ui;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AfreshWithValleysRow();
        View().SetFileUi(&ui);
        if (c.loaded) {
            SelectGridRow(RowOf(View().Grid(), "Valley"));
            View().OnLoad();
            ASSERT_EQ(Doc().GetLoadedTestCount(), 1);
        }
        SelectGridRow(RowOf(View().Grid(), c.row));
        Sql("DELETE FROM TAB_PROVE WHERE CODICE_PROVA = 7");
        pelmora::MessageCapture messages(pelmora::ResultOk);
        c.act();
        // A refill's boxes come once the program is idle: "once" is counted then.
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        const std::vector<std::string> told = ToldBesidesTheRemovalQuestion(messages);
        ASSERT_EQ(told.size(), 1u) << (told.empty() ? "" : told.back());
        EXPECT_EQ(told[0], ValleysRowGoneText(c.loadedAfter));
        EXPECT_EQ(RowOf(View().Grid(), "Valley"), -1);
        EXPECT_EQ(TestIds(View().Grid()), (std::vector<int>{9, 8}));
        EXPECT_EQ(Doc().GetLoadedTestCount(), c.loadedAfter ? 1 : 0);
        EXPECT_EQ(ui.asked, 0);
    }
}

// Another program removed the row of a loaded test. The refill of the grid
// that a command or a hint makes drops the test and names it once, as the
// commands on it do; its unload from the time plot (one run tab at a time,
// or the whole test) names it once more when the test goes. One action
// names it once, never twice in a row, and only once every view has been
// told of the change (a box runs the event loop, and the time plot would
// paint a test already freed).
TEST_F(RunManagerViewTest, ALoadedTestWhoseRowIsGoneIsNamedWhenTheGridDropsItAndAtItsUnload)
{
    const std::string loaded = ValleysRowGoneText(true);
    const std::string unloaded = ValleysRowGoneText(false);
    const struct {
        const char* name;
        std::function<void()> refill;  // null: the unload comes first
        std::vector<int> unloads;      // run numbers the time plot closes; -1 the whole test
        std::vector<std::vector<std::string>> told;  // after the refill (if any) and after each unload
    } cases[] = {
        {"refilled by a run dialog's hint", [this] { Doc().NotifyViews(nullptr, HINT_WEATHER_CHANGED); },
         {1, 2, 3}, {{loaded}, {loaded}, {loaded}, {loaded, unloaded}}},
        {"refilled by a click in the tree", [this] { ClickTree("Show all"); }, {-1}, {{loaded}, {loaded, unloaded}}},
        {"runs closed before any refill", nullptr, {1, 2, 3}, {{loaded}, {loaded}, {loaded, unloaded}}},
        {"test closed before any refill", nullptr, {-1}, {{unloaded}}},
    };
    ShowAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AfreshWithValleysRow();
        pelmora::MessageCapture messages(pelmora::ResultOk);
        // Views told of each change before and after the run manager, as
        // the time plot may be: no box comes between the two.
        std::size_t boxesBefore = 0;
        const int before = Doc().AddHintListener(nullptr, [&](int, const void*) {
            boxesBefore = messages.Messages().size();
        });
        View();
        const int after = Doc().AddHintListener(nullptr, [&](int hint, const void*) {
            EXPECT_EQ(messages.Messages().size(), boxesBefore) << "a box in the middle of hint " << hint;
        });
        SelectGridRow(RowOf(View().Grid(), "Valley"));
        View().OnLoad();
        int slot = -1;
        ASSERT_TRUE(Doc().FindLoadedTest(folderText_, "valley.drk", slot, -1));
        Sql("DELETE FROM TAB_PROVE WHERE CODICE_PROVA = 7");
        const std::size_t beforeTheRowWent = messages.Messages().size();
        const auto told = [&] {
            std::vector<std::string> texts;
            for (std::size_t i = beforeTheRowWent; i < messages.Messages().size(); ++i) {
                texts.push_back(messages.Messages()[i].text);
                EXPECT_EQ(messages.Messages()[i].icon, pelmora::MessageIcon::Warning);
            }
            return texts;
        };
        // The boxes come once the program is idle.
        const auto expect = [&](const std::vector<std::string>& wanted) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return told().size() >= wanted.size(); }, eventturns::kBoundMs));
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(told(), wanted);
        };
        auto expected = c.told.begin();
        if (c.refill) {
            c.refill();
            expect(*expected++);
            EXPECT_EQ(RowOf(View().Grid(), "Valley"), -1);
        }
        for (const int run : c.unloads) {
            SCOPED_TRACE(run);
            Doc().UnloadRun(slot, run);
            expect(*expected++);
        }
        EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
        EXPECT_EQ(TestIds(View().Grid()), (std::vector<int>{9, 8}));
        // Gone and unloaded: nothing more to say.
        const std::vector<std::string> atTheEnd = told();
        Doc().NotifyViews(nullptr, HINT_RUN_UNLOADED);
        ClickTree("Show all");
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(told(), atTheEnd);
        Doc().RemoveHintListener(before);
        Doc().RemoveHintListener(after);
    }
}

// A tests table that cannot be read at all is no vanished row: each command
// says the database's reason once, naming itself as the menu does and the
// test as the grid lists it, and the grid keeps the test.
TEST_F(RunManagerViewTest, ACommandOnATestWhoseTableCannotBeReadSaysWhyOnceAndKeepsTheRow)
{
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"Load", [this] { View().OnLoad(); }},
        {"Unload", [this] { View().OnUnload(); }},
        {"Test file properties", [this] { View().OnTestProperties(); }},
        {"Export test file", [this] { View().OnExport(); }},
        {"Remove test file", [this] { View().OnRemove(); }},
        {"Send by e-mail", [this] { View().OnSendMail(); }},
    };
    ShowAll();
    NoDialogUi ui;
    View().SetFileUi(&ui);
    Sql("ALTER TABLE TAB_PROVE RENAME TO TAB_PROVE_AWAY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectGridRow(RowOf(View().Grid(), "Valley"));
        pelmora::MessageCapture messages(pelmora::ResultOk);
        c.act();
        const std::vector<std::string> told = ToldBesidesTheRemovalQuestion(messages);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("\"" + std::string(c.name) + "\" was not done for the test 'Valley' (file '" +
                                    path_.string() + "'): the test database cannot be read.\n\nERROR opening ",
                                0),
                  0u)
            << told[0];
        EXPECT_NE(told[0].find("no such table: TAB_PROVE"), std::string::npos) << told[0];
        EXPECT_GE(RowOf(View().Grid(), "Valley"), 0);
        EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
        EXPECT_EQ(ui.asked, 0);
    }
}

// The box about a table the tree cannot read comes once the tree is whole,
// and once: a refill for the same reason says nothing more.
TEST_F(RunManagerViewTest, TreeTellsATableItCannotReadOnceWhenItIsWhole)
{
    CXSuperGridCtrlCampCirc& tree = View().Tree();
    Sql("DROP TABLE TAB_PISTE");
    std::vector<std::vector<std::string>> branchesAtBox;
    pelmora::SetMessageHandler([&](const pelmora::Message& m) {
        std::vector<std::string> branches;
        for (const auto& root : tree.GetRoots()) {
            branches.push_back(root->GetItemInfo()->GetText());
            for (const auto& child : root->Children())
                branches.push_back(child->GetItemInfo()->GetText());
        }
        branchesAtBox.push_back(branches);
        EXPECT_NE(m.text.find("no such table: TAB_PISTE"), std::string::npos) << m.text;
        EXPECT_EQ(m.text.find("Changes cannot be saved"), std::string::npos) << m.text;
        return pelmora::ResultOk;
    });
    View().RefreshByReason(59);
    View().RefreshByReason(59);
    pelmora::SetMessageHandler({});
    ASSERT_EQ(branchesAtBox.size(), 1u);
    EXPECT_EQ(branchesAtBox[0],
              (std::vector<std::string>{"Show all", "Championship/Track", "Historical", "Personal Selections"}));
}

// What the user chose stays chosen: the grid's rows and the tree's node and
// open branches, across every command and hint that fills them again.
class RunManagerKeepsChoice : public RunManagerViewTest {
protected:
    static std::vector<std::string> SelectedTexts(CXSuperGridCtrl& grid)
    {
        std::vector<int> rows = grid.GetSelectedRows();
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (int row : rows)
            out.push_back(grid.GetTreeItem(row)->GetItemInfo()->GetText());
        return out;
    }
    // The next modal dialog is confirmed as its OK button would.
    static void AcceptNextDialog() { QTimer::singleShot(0, &AcceptOrLookAgain); }
    static void AcceptOrLookAgain()
    {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        else
            QTimer::singleShot(20, &AcceptOrLookAgain);
    }
};

TEST_F(RunManagerKeepsChoice, GridRowAndTreeBranchesStayAcrossCommandsAndHints)
{
    ShowAll();
    View();
    ExpandTree("Championship/Track");
    ExpandTree("Alpha");
    CXSuperGridCtrlCampCirc& tree = View().Tree();
    CXSuperGridCtrlProveRun& grid = View().Grid();
    // Test 7 is listed last, under tests 9 and 8.
    auto choose = [&](int runId) {
        for (int row = 0; row < grid.GetItemCount(); ++row) {
            CTreeItem* node = grid.GetTreeItem(row);
            const bool isTest = node->GetParent() == nullptr;
            const int testId = grid.GetItemId(isTest ? node : node->GetParent());
            if (testId == 7 && (isTest ? runId == -1 : grid.GetItemId(node) == runId)) {
                grid.SelectRow(row);
                return;
            }
        }
        FAIL() << "no row for run " << runId;
    };
    const struct {
        const char* what;
        int runId;  // chosen in the grid before the step: -1 the test row
        std::function<void()> step;
    } steps[] = {
        // The file's own header names the test and its championship anew.
        {"Test file properties, OK", -1, [this] { AcceptNextDialog(); View().OnTestProperties(); }},
        {"Load", -1, [this] { View().OnLoad(); }},
        {"Unload", -1, [this] { View().OnUnload(); }},
        {"Load of a run", 3, [this] { View().OnLoad(); }},
        {"run values changed", 3, [this] { View().OnUpdate(HINT_GENERAL_INFO_CHANGED); }},
        {"Unload of a run", 3, [this] { View().OnUnload(); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        choose(s.runId);
        s.step();
        grid.UpdateSelectedIds();
        EXPECT_EQ(grid.GetSelectedCount(), 1);
        EXPECT_EQ(grid.GetSelectedTestId(), 7);
        EXPECT_EQ(grid.GetSelectedRunId(), s.runId);
        // The opened branches stay open, the chosen node chosen.
        EXPECT_GE(RowOf(tree, "South"), 0);
        EXPECT_EQ(tree.GetClickedItem()->GetItemInfo()->GetText(), "Show all");
        EXPECT_EQ(SelectedTexts(tree), std::vector<std::string>{"Show all"});
    }
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
}

TEST_F(RunManagerKeepsChoice, CriterionOfTheCriteriaEditorIsTheOneShownSelected)
{
    StorePickedWithSub();
    ShowAll();
    View();
    ExpandTree("Personal Selections");
    ExpandTree("By Selection");
    ExpandTree("Picked");
    CXSuperGridCtrlCampCirc& tree = View().Tree();
    const std::vector<std::string> treeRows = Rows(tree);
    // The editor's OK hands the criteria back with the one it showed as the
    // run manager's selection.
    CDBSelection::SetStyle(CDBSelection::kStyleCustom);
    CDBSelection::SetCustomSelection(3);
    View().OnCustomListChanged();
    EXPECT_EQ(Rows(tree), treeRows);
    EXPECT_EQ(tree.GetClickedItem()->GetItemInfo()->GetText(), "Picked");
    EXPECT_EQ(SelectedTexts(tree), std::vector<std::string>{"Picked"});
    EXPECT_EQ(Rows(View().Grid()), (std::vector<std::string>{"Valley", "  row 2"}));

    // Once more, with a run chosen in the grid.
    SelectGridRow(RowOf(View().Grid(), "row 2"));
    View().OnCustomListChanged();
    EXPECT_EQ(Rows(tree), treeRows);
    EXPECT_EQ(SelectedTexts(tree), std::vector<std::string>{"Picked"});
    EXPECT_EQ(SelectedTexts(View().Grid()), std::vector<std::string>{"row 2"});
}

// A chosen row that the grid no longer lists gives way to the first row.
TEST_F(RunManagerKeepsChoice, RemovedChoiceFallsBackToTheFirstRow)
{
    ShowAll();
    View();
    SelectGridRow(RowOf(View().Grid(), "Test 8"));
    pelmora::MessageCapture ok(pelmora::ResultOk);
    View().OnRemove();
    ASSERT_EQ(TestIds(View().Grid()), (std::vector<int>{9, 7}));
    EXPECT_EQ(SelectedTexts(View().Grid()), std::vector<std::string>{"Test 9"});
}

}  // namespace
}  // namespace doctest
