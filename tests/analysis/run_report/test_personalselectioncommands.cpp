// The run manager's personal selection commands with the real criteria
// rules: dropping a dragged test or run on a by-selection criterion,
// removing the grid's selection from a criterion and its sub-criteria, and
// "Send to criterion ...".
#include <QMenu>
#include <QTreeWidget>

#include "analysis/core/dbselection.h"
#include "analysis/run_manager/dropcursors.h"
#include "analysis/run_report/dlg_addtopersonal.h"
#include "analysis/run_report/personalselectioncommands.h"
#include "platform/notifier.h"
#include "tests/analysis/run_manager/run_manager_view_fixture.h"

namespace doctest {
namespace {

CustomSelectParam Criterion(const char* name, std::int32_t id, std::vector<std::int32_t> runs,
                            std::vector<std::int32_t> tests, std::int32_t parent = 0)
{
    CustomSelectParam c;
    c.name = name;
    c.item_id = id;
    c.child_of = parent;
    c.selection = std::move(runs);
    c.tests = std::move(tests);
    return c;
}

const CustomSelectParam* Search(const CustomSelectList& list, std::int32_t id)
{
    for (const CustomSelectParam& c : list) {
        if (c.item_id == id)
            return &c;
        if (const CustomSelectParam* below = Search(c.children, id))
            return below;
    }
    return nullptr;
}

const CustomSelectParam& Find(const CustomSelectList& list, std::int32_t id)
{
    static const CustomSelectParam none;
    const CustomSelectParam* found = Search(list, id);
    if (!found)
        ADD_FAILURE() << "no criterion " << id;
    return found ? *found : none;
}

class PersonalSelectionCommandsTest : public RunManagerViewFixture {
protected:
    // "Picked" (3) > "Sub" (4) > "Deep" (6), by selection.
    void StoreCriteria(std::vector<std::int32_t> picked, std::vector<std::int32_t> sub, std::vector<std::int32_t> deep,
                       std::vector<std::int32_t> tests)
    {
        CustomSelectParam p = Criterion("Picked", 3, std::move(picked), tests);
        CustomSelectParam s = Criterion("Sub", 4, std::move(sub), tests, 3);
        s.children = {Criterion("Deep", 6, std::move(deep), tests, 4)};
        p.children = {s};
        CDBSelection::SetCriteria({p}, 1);
    }
    CViewFormPrincipale& OpenView(CPersonalSelectionCommands::DialogRunner runner = {})
    {
        View().SetPersonalSelectionUi(std::make_unique<CPersonalSelectionCommands>(std::move(runner)));
        ExpandTree("Personal Selections");
        ExpandTree("By Selection");
        ExpandTree("Picked");
        ExpandTree("Sub");
        return View();
    }
    static CustomSelectList Stored()
    {
        CustomSelectList list;
        CDBSelection::GetCriteria(list, 1);
        return list;
    }
};

TEST_F(PersonalSelectionCommandsTest, DropAddsOnlyWhatTheCriterionLacks)
{
    StoreCriteria({101, 102}, {101}, {}, {7});
    ShowAll();
    OpenView();

    // Run 102 is in "Picked" already: refused there, and the drop changes nothing.
    StartDrag("row 2");
    DragOver(TreePoint("Picked"));
    EXPECT_EQ(View().DropCursorId(), dropcursors::kDropRefused);
    ReleaseOver(TreePoint("Picked"));
    EXPECT_EQ(Find(Stored(), 3).selection, (std::vector<std::int32_t>{101, 102}));
    EXPECT_EQ(Find(Stored(), 3).tests, (std::vector<std::int32_t>{7}));
    EXPECT_EQ(Find(Stored(), 4).selection, (std::vector<std::int32_t>{101}));
    EXPECT_FALSE(View().IsDragging());

    // Run 103 is in no criterion: "Sub" refuses it (its parent lacks it).
    StartDrag("row 3");
    DragOver(TreePoint("Sub"));
    EXPECT_EQ(View().DropCursorId(), dropcursors::kDropRefused);
    DragOver(TreePoint("Picked"));
    EXPECT_EQ(View().DropCursorId(), dropcursors::kDropAllowed);
    ReleaseOver(TreePoint("Picked"));
    EXPECT_EQ(Find(Stored(), 3).selection, (std::vector<std::int32_t>{101, 102, 103}));

    // The whole test onto "Sub": the runs "Picked" holds and "Sub" lacks;
    // the test is there already.
    StartDrag("Valley");
    DragOver(TreePoint("Sub"));
    EXPECT_EQ(View().DropCursorId(), dropcursors::kDropAllowed);
    ReleaseOver(TreePoint("Sub"));
    EXPECT_EQ(Find(Stored(), 4).selection, (std::vector<std::int32_t>{101, 102, 103}));
    EXPECT_EQ(Find(Stored(), 4).tests, (std::vector<std::int32_t>{7}));

    // A new test goes into the criterion's tests with its runs.
    StartDrag("Test 9");
    ReleaseOver(TreePoint("Picked"));
    EXPECT_EQ(Find(Stored(), 3).selection, (std::vector<std::int32_t>{101, 102, 103, 201, 202}));
    EXPECT_EQ(Find(Stored(), 3).tests, (std::vector<std::int32_t>{7, 9}));
    EXPECT_FALSE(View().Grid().HasDropObject());
}

TEST_F(PersonalSelectionCommandsTest, RemoveTakesRunsOutOfTheCriterionAndItsSubCriteria)
{
    // "Picked" shows Valley with runs 1 and 2, and test 9 with run 201 only.
    const struct {
        const char* row;
        std::vector<std::int32_t> picked, sub, deep;
        std::vector<std::int32_t> tests;
    } cases[] = {
        // A test's only shown run: the run and the test go.
        {"run 201", {101, 102}, {101}, {101}, {7}},
        // One of two runs: the test stays.
        {"row 1", {102, 201}, {201}, {201}, {7, 9}},
        // The test row: all its shown runs and the test.
        {"Valley", {201}, {201}, {201}, {9}},
    };
    for (const auto& c : cases) {
        StoreCriteria({101, 102, 201}, {101, 201}, {101, 201}, {7, 9});
        OpenView();
        ClickTree("Picked");
        ASSERT_EQ(Rows(View().Grid()), (std::vector<std::string>{"Test 9", "  run 201", "Valley", "  row 1", "  row 2"}));
        SelectGridRow(RowOf(View().Grid(), c.row));
        View().OnCommand(CViewFormPrincipale::kCmdRemoveFromCriterion);
        const CustomSelectList list = Stored();
        EXPECT_EQ(Find(list, 3).selection, c.picked) << c.row;
        EXPECT_EQ(Find(list, 3).tests, c.tests) << c.row;
        EXPECT_EQ(Find(list, 4).selection, c.sub) << c.row;
        EXPECT_EQ(Find(list, 6).selection, c.deep) << c.row;
        // The sub-criteria keep their tests lists.
        EXPECT_EQ(Find(list, 4).tests, (std::vector<std::int32_t>{7, 9})) << c.row;
        // The grid shows what is left.
        EXPECT_EQ(RowOf(View().Grid(), c.row), -1) << c.row;
        view_.reset();
    }
}

TEST_F(PersonalSelectionCommandsTest, RemoveOfAVanishedCriterionDoesNothing)
{
    StoreCriteria({101}, {}, {}, {7});
    OpenView();
    ClickTree("Sub");
    CDBSelection::SetCriteria({Criterion("Other", 9, {101}, {7})}, 1);
    SelectGridRow(0);
    View().OnRemoveFromCriterion();
    const CustomSelectList list = Stored();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].selection, (std::vector<std::int32_t>{101}));
}

TEST_F(PersonalSelectionCommandsTest, SendToCriterionRunsTheDialogOnTheSelection)
{
    StoreCriteria({102}, {}, {}, {7});
    ShowAll();
    std::vector<std::pair<std::string, bool>> offered;
    OpenView([&offered](CDlg_AddToPersonal& dialog) {
        dialog.DoDataExchange();
        QTreeWidgetItem* pick = nullptr;
        for (QTreeWidgetItemIterator it(dialog.Tree()); *it; ++it) {
            offered.emplace_back((*it)->text(0).toStdString(), (*it)->font(0).bold());
            if ((*it)->text(0) == QStringLiteral("Picked"))
                pick = *it;
        }
        if (!pick)
            return 0;
        dialog.Tree()->setCurrentItem(pick);
        dialog.accept();
        return 1;
    });
    SelectGridRow(RowOf(View().Grid(), "Valley"));
    View().OnCommand(CViewFormPrincipale::kCmdSendToCriterion);
    // "Picked" lacks runs 1, 3 and 4; "Sub" may take only what "Picked" holds.
    EXPECT_EQ(offered, (std::vector<std::pair<std::string, bool>>{{"Picked", true}, {"Sub", true}, {"Deep", false}}));
    EXPECT_EQ(Find(Stored(), 3).selection, (std::vector<std::int32_t>{102, 101, 103, 104}));
    EXPECT_EQ(Find(Stored(), 3).tests, (std::vector<std::int32_t>{7}));
}

}  // namespace
}  // namespace doctest
