// The run manager view on a small test database: the selection tree's
// branches, clicks through the tree and the grid's rows, the enable rules,
// the keys, the hints and the tree's personal branch.
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include <fstream>

#include "analysis/core/testrunlisting.h"
#include "analysis/run_manager/viewformprincipale.h"
#include "analysis/run_manager/xsupergridctrlcampcirc.h"
#include "analysis/run_manager/xsupergridctrlproverun.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "tests/analysis/core/run_manager_fixture.h"

namespace doctest {
namespace {

class RunManagerViewTest : public RunManagerDatabase {
protected:
    void SetUp() override
    {
        RunManagerDatabase::SetUp();
        Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (1, 'Alpha'), (2, 'Beta')");
        Sql("INSERT INTO TAB_PISTE (CODICE_PISTA, NOME_PISTA) VALUES (1, 'North'), (2, 'South'), (3, 'East')");
        Sql("UPDATE TAB_PROVE SET CODICE_CAMPIONATO = 1, CODICE_PISTA = 1 WHERE CODICE_PROVA = 7");
        AddTestRow(8, "b.drk", 1, 2);
        AddRunRow(200, 8, 1);
        AddTestRow(9, "c.drk", 0, 0);
        AddRunRow(201, 9, 1);
        AddRunRow(202, 9, 2);
    }
    void TearDown() override
    {
        view_.reset();
        RunManagerDatabase::TearDown();
    }

    CViewFormPrincipale& View()
    {
        if (!view_) {
            view_ = std::make_unique<CViewFormPrincipale>(Doc(), nullptr, &testDb_);
            view_->resize(900, 420);
            view_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        }
        return *view_;
    }

    // Texts of the shown rows of a grid, children indented by their level.
    static std::vector<std::string> Rows(CXSuperGridCtrl& grid)
    {
        std::vector<std::string> out;
        for (int row = 0; row < grid.GetItemCount(); ++row) {
            CTreeItem* node = grid.GetTreeItem(row);
            out.push_back(std::string(2 * static_cast<std::size_t>(node->GetIndent() - 1), ' ') +
                          node->GetItemInfo()->GetText());
        }
        return out;
    }
    static std::vector<int> TestIds(CXSuperGridCtrlProveRun& grid)
    {
        std::vector<int> out;
        for (const auto& root : grid.GetRoots())
            out.push_back(root->GetItemInfo()->GetId());
        return out;
    }
    static int RowOf(CXSuperGridCtrl& grid, const std::string& text)
    {
        for (int row = 0; row < grid.GetItemCount(); ++row)
            if (grid.GetTreeItem(row)->GetItemInfo()->GetText() == text)
                return row;
        return -1;
    }
    void ClickTree(const std::string& text)
    {
        CXSuperGridCtrlCampCirc& tree = View().Tree();
        int row = RowOf(tree, text);
        ASSERT_GE(row, 0) << text;
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.CellRect(row, 0).center() + QPoint(30, 0));
    }
    void ExpandTree(const std::string& text)
    {
        CXSuperGridCtrlCampCirc& tree = View().Tree();
        const int row = RowOf(tree, text);
        ASSERT_GE(row, 0) << text;
        tree.Expand(tree.GetTreeItem(row), row);
    }
    void SelectGridRow(int row)
    {
        View().Grid().SelectRow(row);
    }
    void Key(int key)
    {
        QTest::keyClick(&View().Grid(), static_cast<Qt::Key>(key));
    }

    std::unique_ptr<CViewFormPrincipale> view_;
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
                                                                   {"Remove test file", false}}));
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

TEST_F(RunManagerViewTest, HandOverListIsOpenedOnHint50)
{
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    View();
    Doc().NotifyViews(nullptr, HINT_APP_ACTIVATED);  // no list: nothing
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    std::ofstream(folder_.Path() / "FileToOpen.kjs", std::ios::binary)
        << "[GENERAL]\r\nNFILES=1\r\nPATH_0001=" << folderText_ << "\r\nNAME_0001=valley.drk\r\n";
    Doc().NotifyViews(nullptr, HINT_APP_ACTIVATED);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_FALSE(fs::exists(folder_.Path() / "FileToOpen.kjs"));
    EXPECT_EQ(View().Grid().GetTreeItem(RowOf(View().Grid(), "Valley"))->GetItemInfo()->GetKind(),
              CTestRunListing::kTestLoaded);
}

TEST_F(RunManagerViewTest, PersonalBranchSelectsAndRemovesCriteria)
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
    QTest::qWait(50);
    const QImage image = View().grab().toImage();
    EXPECT_FALSE(image.isNull());
    image.save(QStringLiteral("/tmp/h1_run_manager.png"));
}

}  // namespace
}  // namespace doctest
