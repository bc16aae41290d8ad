#include "_common_code/xsuperlistctrl/treegridmodel.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<CItemInfo> Info(const std::string& text, int id = -1)
{
    auto info = std::make_unique<CItemInfo>();
    info->SetText(text);
    info->SetId(id);
    return info;
}

// The texts of the shown rows, in order.
std::vector<std::string> Rows(const CXSuperGridModel& model)
{
    std::vector<std::string> texts;
    for (int r = 0; r < model.GetItemCount(); ++r)
        texts.push_back(model.GetTreeItem(r)->GetItemInfo()->GetText());
    return texts;
}

// Every shown node's stored row is its row.
void ExpectNumbered(const CXSuperGridModel& model)
{
    for (int r = 0; r < model.GetItemCount(); ++r)
        ASSERT_EQ(model.GetStoredRow(model.GetTreeItem(r)), r);
}

using Texts = std::vector<std::string>;

TEST(TreeGridModel, RootWithTwoExpandedChildrenThenCollapsed)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(Info("root"));
    CTreeItem* a = model.InsertItem(root, Info("a"), true);
    CTreeItem* b = model.InsertItem(root, Info("b"), true);
    EXPECT_EQ(Rows(model), (Texts{"root", "a", "b"}));
    EXPECT_EQ(model.GetIndent(a), 2);
    ExpectNumbered(model);
    model.Collapse(root);
    EXPECT_EQ(Rows(model), (Texts{"root"}));
    EXPECT_EQ(model.GetRowIndex(a), -1);
    EXPECT_EQ(model.GetRowIndex(b), -1);
    EXPECT_TRUE(model.IsCollapsed(root));
}

TEST(TreeGridModel, ChildrenInsertedWithoutUpdateWaitForTheExpansion)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(Info("root"));
    model.InsertItem(root, Info("first"), false);
    model.InsertItem(root, Info("second"), false);
    EXPECT_EQ(Rows(model), (Texts{"root"}));
    EXPECT_TRUE(model.IsCollapsed(root));
    EXPECT_EQ(model.Expand(root, 0), 2);
    EXPECT_EQ(Rows(model), (Texts{"root", "first", "second"}));
    EXPECT_EQ(model.GetIndent(model.GetTreeItem(2)), 2);
    ExpectNumbered(model);
}

TEST(TreeGridModel, ExpandOfALeafOrAnOpenNodeInsertsNothing)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(Info("root"));
    CTreeItem* leaf = model.InsertItem(root, Info("leaf"), true);
    EXPECT_EQ(model.Expand(leaf, 1), 1);
    EXPECT_EQ(model.Expand(root, 0), 0);
    EXPECT_EQ(model.GetItemCount(), 2);
}

TEST(TreeGridModel, CollapsingLeavesExpandedDescendantsCollapsed)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(Info("root"));
    CTreeItem* mid = model.InsertItem(root, Info("mid"), true);
    model.InsertItem(mid, Info("deep"), true);
    model.InsertItem(root, Info("last"), true);
    EXPECT_EQ(Rows(model), (Texts{"root", "mid", "deep", "last"}));
    model.Collapse(root);
    model.Expand(root, 0);
    EXPECT_EQ(Rows(model), (Texts{"root", "mid", "last"}));
    EXPECT_TRUE(model.IsCollapsed(mid));
    ExpectNumbered(model);
}

TEST(TreeGridModel, RowsFollowThePreOrderAcrossRoots)
{
    CXSuperGridModel model;
    CTreeItem* r1 = model.InsertRootItem(Info("r1"));
    CTreeItem* r2 = model.InsertRootItem(Info("r2"));
    model.InsertItem(r1, Info("r1a"), true);
    model.InsertItem(r2, Info("r2a"), true);
    CTreeItem* r1b = model.InsertItem(r1, Info("r1b"), true);
    EXPECT_EQ(Rows(model), (Texts{"r1", "r1a", "r1b", "r2", "r2a"}));
    EXPECT_EQ(model.GetRowIndex(r1b), 2);
    EXPECT_EQ(model.GetRowIndex(r2), 3);
    ExpectNumbered(model);
}

TEST(TreeGridModel, NodeCountIncludesHiddenNodes)
{
    CXSuperGridModel model;
    CTreeItem* r1 = model.InsertRootItem(Info("r1"));
    CTreeItem* r2 = model.InsertRootItem(Info("r2"));
    model.InsertItem(r1, Info("a"));
    model.InsertItem(r1, Info("b"));
    model.InsertItem(r2, Info("c"));
    EXPECT_EQ(model.GetNodeCount(), 5);
    EXPECT_EQ(model.GetItemCount(), 2);
}

TEST(TreeGridModel, HasChildrenMarkCountsWithoutChildren)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(Info("root"));
    EXPECT_FALSE(model.HasChildren(root));
    root->SetHasChildrenMark(0);
    EXPECT_TRUE(model.HasChildren(root));
    model.SetCollapsed(root, true);
    EXPECT_EQ(model.Expand(root, 0), 0);
    EXPECT_EQ(model.GetItemCount(), 1);
}

TEST(TreeGridModel, CheckStateOfRootsIsNotShownButOfChildrenIs)
{
    CXSuperGridModel model;
    auto rootInfo = Info("root");
    rootInfo->SetChecked(1);
    CTreeItem* root = model.InsertRootItem(std::move(rootInfo));
    auto childInfo = Info("child");
    childInfo->SetChecked(1);
    model.InsertItem(root, std::move(childInfo), false);
    model.Expand(root, 0);
    EXPECT_FALSE(model.GetRowCheck(0));
    EXPECT_TRUE(model.GetRowCheck(1));
}

TEST(TreeGridModel, CellTextsAndCopies)
{
    CItemInfo info;
    info.SetCellText(2, "third");
    EXPECT_EQ(info.GetCellCount(), 3);
    EXPECT_EQ(info.GetCellText(0), "");
    EXPECT_EQ(info.GetCellText(3), "");
    EXPECT_EQ(info.GetCellText(-1), "");
    info.SetId(7);
    info.SetSecondId(70);
    info.SetKind(5);
    info.SetCellKind(0, CItemInfo::combobox);
    info.SetCellList(0, {"x", "y"});
    info.SetCellImage(1, -1);
    info.SetCellImage(2, 3);
    CItemInfo copy;
    copy.CopyFrom(info);
    EXPECT_EQ(copy.GetId(), 7);
    EXPECT_EQ(copy.GetSecondId(), 70);
    EXPECT_EQ(copy.GetKind(), 5);
    EXPECT_EQ(copy.GetCellText(2), "third");
    CItemInfo::CONTROLTYPE kind;
    ASSERT_TRUE(copy.GetCellKind(0, kind));
    EXPECT_EQ(kind, CItemInfo::combobox);
    std::vector<std::string> list;
    ASSERT_TRUE(copy.GetCellList(0, list));
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(copy.GetCellImage(2), 3);
    EXPECT_EQ(copy.GetCellImage(1), -1);
}

// --- dropping -------------------------------------------------------------------

class DropTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = model.InsertRootItem(Info("root"));
        a = model.InsertItem(root, Info("a"), true);
        a1 = model.InsertItem(a, Info("a1"), true);
        b = model.InsertItem(root, Info("b"), true);
    }
    CXSuperGridModel model;
    CTreeItem *root, *a, *a1, *b;
};

TEST_F(DropTree, DropRulesRefuseParentSelfDescendantAndRoots)
{
    EXPECT_TRUE(CXSuperGridModel::IsDropRefused(a, root));  // onto its parent
    EXPECT_TRUE(CXSuperGridModel::IsDropRefused(a, a));     // onto itself
    EXPECT_TRUE(CXSuperGridModel::IsDropRefused(a, a1));    // onto a descendant
    EXPECT_TRUE(CXSuperGridModel::IsDropRefused(root, b));  // a root
    EXPECT_FALSE(CXSuperGridModel::IsDropRefused(a, b));
    const Texts before = Rows(model);
    EXPECT_FALSE(model.MoveSubtree(model.GetRowIndex(a), model.GetRowIndex(root)));
    EXPECT_FALSE(model.MoveSubtree(model.GetRowIndex(a), model.GetRowIndex(a)));
    EXPECT_FALSE(model.MoveSubtree(model.GetRowIndex(a), model.GetRowIndex(a1)));
    EXPECT_FALSE(model.MoveSubtree(0, model.GetRowIndex(b)));
    EXPECT_EQ(Rows(model), before);
    EXPECT_EQ(model.GetNodeCount(), 4);
}

TEST_F(DropTree, DropOntoAnExpandedNodeShowsTheMovedNodeCollapsed)
{
    model.InsertItem(b, Info("b1"), true);
    ASSERT_EQ(Rows(model), (Texts{"root", "a", "a1", "b", "b1"}));
    ASSERT_TRUE(model.MoveSubtree(1, 3));
    EXPECT_EQ(Rows(model), (Texts{"root", "b", "b1", "a"}));
    CTreeItem* moved = model.GetTreeItem(3);
    EXPECT_TRUE(model.IsCollapsed(moved));
    EXPECT_EQ(model.GetIndent(moved), 3);
    model.Expand(moved, 3);
    EXPECT_EQ(Rows(model), (Texts{"root", "b", "b1", "a", "a1"}));
    EXPECT_EQ(model.GetNodeCount(), 5);
    ExpectNumbered(model);
}

TEST_F(DropTree, DropOntoACollapsedNodeAddsWithoutShowing)
{
    model.InsertItem(b, Info("b1"), false);  // b is now collapsed
    ASSERT_EQ(Rows(model), (Texts{"root", "a", "a1", "b"}));
    ASSERT_TRUE(model.MoveSubtree(1, 3));
    EXPECT_EQ(Rows(model), (Texts{"root", "b"}));
    EXPECT_EQ(model.GetChildCount(model.GetTreeItem(1)), 2);
    ExpectNumbered(model);
}

// --- walking and removing ------------------------------------------------------

TEST(TreeGridModel, NextInSubtreeWalksPreOrderAndEndsOnTheLast)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(Info("root"));
    CTreeItem* a = model.InsertItem(root, Info("a"));
    CTreeItem* a1 = model.InsertItem(a, Info("a1"));
    CTreeItem* b = model.InsertItem(root, Info("b"));
    EXPECT_EQ(model.NextInSubtree(root, root, false), a);
    EXPECT_EQ(model.NextInSubtree(root, a, false), a1);
    EXPECT_EQ(model.NextInSubtree(root, a1, false), b);
    EXPECT_EQ(model.NextInSubtree(root, b, false), b);
    // Shown only: the children of collapsed a are skipped.
    EXPECT_EQ(model.NextInSubtree(root, a, true), b);
}

TEST(TreeGridModel, RemovingANodeTakesItsRowsWithIt)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(Info("root"));
    CTreeItem* a = model.InsertItem(root, Info("a"), true);
    model.InsertItem(a, Info("a1"), true);
    model.InsertItem(root, Info("b"), true);
    EXPECT_TRUE(model.RemoveItem(a));
    EXPECT_EQ(Rows(model), (Texts{"root", "b"}));
    EXPECT_FALSE(model.RemoveItem(root));  // roots go through RemoveRootItem
    model.RemoveRootItem(root);
    EXPECT_EQ(model.GetItemCount(), 0);
    EXPECT_EQ(model.GetNodeCount(), 0);
}

TEST(TreeGridModel, ReplacedItemInfoStaysReadable)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(Info("old"));
    CItemInfo* old = model.GetItemInfo(root);
    auto* fresh = new CItemInfo;
    fresh->SetText("new");
    model.AttachItemInfo(root, fresh, true);
    EXPECT_EQ(model.GetItemInfo(root)->GetText(), "new");
    EXPECT_EQ(old->GetText(), "old");
    model.AttachItemInfo(root, fresh, false);  // the same info again: nothing changes
    EXPECT_EQ(model.GetItemInfo(root), fresh);
}

TEST(TreeGridModel, ExpandAllAndCollapseAllInOnePass)
{
    CXSuperGridModel model;
    for (int t = 0; t < 3; ++t) {
        CTreeItem* test = model.InsertRootItem(Info("t" + std::to_string(t)));
        for (int r = 0; r < 2; ++r)
            model.InsertItem(test, Info("t" + std::to_string(t) + "r" + std::to_string(r)));
    }
    model.ExpandAll();
    EXPECT_EQ(Rows(model), (Texts{"t0", "t0r0", "t0r1", "t1", "t1r0", "t1r1", "t2", "t2r0", "t2r1"}));
    ExpectNumbered(model);
    model.CollapseAll();
    EXPECT_EQ(Rows(model), (Texts{"t0", "t1", "t2"}));
    ExpectNumbered(model);
}

}  // namespace
