// "Add to Personal Selection" with a window and as the drop check, and the
// run manager's removal of a selection from a criterion, on the stored
// by-selection family.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "analysis/run_report/dlg_addtopersonal.h"
#include "analysis/run_report/personalselectioncommands.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"

namespace {

using Codes = std::vector<std::int32_t>;

// Every test starts from the same three stored criteria and reads the result back through the
// static CDBSelection calls, not from the dialog. Because that store is static, it is released
// both before and after each test.
class AddToPersonalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDBSelection::Release();
        pelmora::SetProgramFolderOverride(folder_.Path());
        // 1 "Fast" {7} > 2 "Fast.0" {7}; 3 "Slow" {}.
        CustomSelectParam fast, sub, slow;
        fast.name = "Fast";
        fast.item_id = 1;
        fast.selection = {7};
        fast.tests = {3};
        sub.name = "Fast.0";
        sub.item_id = 2;
        sub.child_of = 1;
        sub.selection = {7};
        // The child is copied into its parent here, so its fields have to be filled in before this
        // line.
        fast.children = {sub};
        slow.name = "Slow";
        slow.item_id = 3;
        CDBSelection::SetCriteria({fast, slow}, CDBSelection::kBySelection);
    }
    void TearDown() override
    {
        CDBSelection::Release();
        pelmora::SetProgramFolderOverride({});
    }
    static CustomSelectList Stored()
    {
        CustomSelectList list;
        CDBSelection::GetCriteria(list, CDBSelection::kBySelection);
        return list;
    }
    // Searches all levels of the tree for the exact name and returns null when there is none, so
    // tests assert on the result before using it.
    static QTreeWidgetItem* Item(QTreeWidget* tree, const QString& name)
    {
        const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    pelmora::testing::TempFolder folder_;
};

TEST_F(AddToPersonalTest, OkAppendsTheMissingRunsAndTheTest)
{
    // Test 3 with runs 6, 7 and 8 is what the dialog offers to add.
    CDlg_AddToPersonal dialog(3, {6, 7, 8});
    dialog.DoDataExchange();
    dialog.show();
    QTreeWidget* tree = dialog.Tree();
    ASSERT_NE(Item(tree, "Fast"), nullptr);
    // Bold marks a criterion that can still take one of the runs: "Fast" holds 7 but lacks 6 and
    // 8, and "Slow" holds none.
    EXPECT_TRUE(Item(tree, "Fast")->font(0).bold());
    EXPECT_FALSE(Item(tree, "Fast.0")->font(0).bold());   // only run 7 is held above it, and it has it
    EXPECT_TRUE(Item(tree, "Slow")->font(0).bold());
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.height(), CDlg_AddToPersonal::kCompactHeight);

    // Choosing a criterion that can take nothing keeps OK disabled, shows the note and makes the
    // dialog taller; choosing "Fast" further down reverses all three.
    tree->setCurrentItem(Item(tree, "Fast.0"));
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.Note()->isVisible());
    EXPECT_EQ(dialog.height(), CDlg_AddToPersonal::kExplainedHeight);
    EXPECT_EQ(dialog.OkButton()->geometry(), QRect(12, 220, 70, 25));
    // A picture of the explained state is saved only when the environment variable names a file.
    if (const char* shot = std::getenv("ADD_TO_PERSONAL_PNG"))
        dialog.grab().save(shot);

    tree->setCurrentItem(Item(tree, "Fast"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_FALSE(dialog.Note()->isVisible());
    EXPECT_EQ(dialog.height(), CDlg_AddToPersonal::kCompactHeight);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const CustomSelectList list = Stored();
    // The run already held keeps its place and the missing ones follow in the order offered: {7}
    // with {6, 7, 8} becomes {7, 6, 8}. Test 3 was already listed and is not doubled, and the
    // sub-criterion gains nothing.
    EXPECT_EQ(list[0].selection, Codes({7, 6, 8}));
    EXPECT_EQ(list[0].tests, Codes({3}));
    EXPECT_EQ(list[0].children[0].selection, Codes({7}));
}

TEST_F(AddToPersonalTest, WindowLessDropChecksAndDrops)
{
    CDlg_AddToPersonal drag(4, {7});
    // Without a window there is no DoDataExchange; this call comes before the first check instead.
    drag.PrepareCriteria();
    EXPECT_FALSE(drag.CanAddTo(1));   // already held
    EXPECT_FALSE(drag.CanAddTo(2));
    EXPECT_TRUE(drag.CanAddTo(3));
    // No stored criterion has the id 99, which is answered with a refusal.
    EXPECT_FALSE(drag.CanAddTo(99));
    EXPECT_FALSE(drag.AddToOnDrop(1));
    // The accepted drop reaches the stored criteria at once, with no OK: "Slow" gains run 7 and
    // test 4, while "Fast" stays as it was.
    ASSERT_TRUE(drag.AddToOnDrop(3));
    const CustomSelectList list = Stored();
    EXPECT_EQ(list[1].selection, Codes({7}));
    EXPECT_EQ(list[1].tests, Codes({4}));
    EXPECT_EQ(list[0].selection, Codes({7}));
}

TEST_F(AddToPersonalTest, WithOnlyAParentNoCriterionCanTakeAnything)
{
    QWidget owner;
    // This constructor is given no test and no runs, so there is nothing to add, not even to the
    // empty "Slow".
    CDlg_AddToPersonal windowLess(&owner);
    EXPECT_EQ(windowLess.parentWidget(), &owner);
    windowLess.PrepareCriteria();
    for (std::int32_t id : {1, 2, 3})
        EXPECT_FALSE(windowLess.CanAddTo(id)) << id;
    EXPECT_FALSE(windowLess.AddToOnDrop(3));

    CDlg_AddToPersonal dialog(&owner);
    dialog.DoDataExchange();
    QTreeWidget* tree = dialog.Tree();
    for (const char* name : {"Fast", "Fast.0", "Slow"}) {
        ASSERT_NE(Item(tree, name), nullptr) << name;
        EXPECT_FALSE(Item(tree, name)->font(0).bold()) << name;
    }
    tree->setCurrentItem(Item(tree, "Slow"));
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(Stored()[1].tests, Codes{});
}

TEST_F(AddToPersonalTest, RemovingFromACriterionEmptiesItsSubCriteriaToo)
{
    // A node number carries the criterion id times 1024 plus an offset below 1024: 1 * 1024 + 520
    // = 1544, and 1544 / 1024 gives back 1.
    const std::int32_t node = 1 * 1024 + 0x208;
    EXPECT_EQ(CPersonalSelectionCommands::CriterionIdOfNode(node), 1);
    // Run 7 and test 3 were all that "Fast" held, so both its lists end up empty; "Fast.0" loses
    // run 7 as well, since a sub-criterion may hold only runs of its parent.
    ASSERT_TRUE(CPersonalSelectionCommands::RemoveSelection(node, {7}, 3));
    const CustomSelectList list = Stored();
    EXPECT_TRUE(list[0].selection.empty());
    EXPECT_TRUE(list[0].tests.empty());
    EXPECT_TRUE(list[0].children[0].selection.empty());
    // The node is well formed, but no criterion has the id 42, so the removal reports false.
    EXPECT_FALSE(CPersonalSelectionCommands::RemoveSelection(42 * 1024 + 0x208, {7}, 3));
}

}  // namespace
