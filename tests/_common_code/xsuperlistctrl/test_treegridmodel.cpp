/*
 * Checks the tree grid's model on its own, without a window. A typical test builds a small tree
 * from item infos, expands, moves, removes or sorts nodes, and compares the texts of the shown
 * rows, read through Rows, with the expected list. ExpectNumbered then checks that the row number
 * stored for a shown node is still the row it stands in. Two fixtures hold ready trees, one for
 * dropping and one for searching, and build them anew for each of their tests.
 */
#include "_common_code/xsuperlistctrl/treegridmodel.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<CItemInfo> IdInfo(const std::string& text, int id = -1)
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
    // ASSERT_EQ leaves only this helper at the first mismatch, not the calling test, which carries
    // on.
    for (int r = 0; r < model.GetItemCount(); ++r)
        ASSERT_EQ(model.GetStoredRow(model.GetTreeItem(r)), r);
}

using Texts = std::vector<std::string>;

// With true as the last argument a child gets its row at once. Indents start at 1 for a root, so a
// child of a root has 2. Collapsing takes both rows away, and a node without a row answers -1.
TEST(TreeGridModel, RootWithTwoExpandedChildrenThenCollapsed)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("root"));
    CTreeItem* a = model.InsertItem(root, IdInfo("a"), true);
    CTreeItem* b = model.InsertItem(root, IdInfo("b"), true);
    EXPECT_EQ(Rows(model), (Texts{"root", "a", "b"}));
    EXPECT_EQ(model.GetIndent(a), 2);
    ExpectNumbered(model);
    model.Collapse(root);
    EXPECT_EQ(Rows(model), (Texts{"root"}));
    EXPECT_EQ(model.GetRowIndex(a), -1);
    EXPECT_EQ(model.GetRowIndex(b), -1);
    EXPECT_TRUE(model.IsCollapsed(root));
}

// With false the child joins the tree but gets no row, and the parent then counts as collapsed.
// Expand returns the row of the last child it showed: row 0 plus two children gives 2.
TEST(TreeGridModel, ChildrenInsertedWithoutUpdateWaitForTheExpansion)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("root"));
    model.InsertItem(root, IdInfo("first"), false);
    model.InsertItem(root, IdInfo("second"), false);
    EXPECT_EQ(Rows(model), (Texts{"root"}));
    EXPECT_TRUE(model.IsCollapsed(root));
    EXPECT_EQ(model.Expand(root, 0), 2);
    EXPECT_EQ(Rows(model), (Texts{"root", "first", "second"}));
    EXPECT_EQ(model.GetIndent(model.GetTreeItem(2)), 2);
    ExpectNumbered(model);
}

// When nothing is inserted, Expand hands back the row it was given. The leaf in row 1 shows this:
// the answer is 1 although no row was added, so the result is a row and not a count.
TEST(TreeGridModel, ExpandOfALeafOrAnOpenNodeInsertsNothing)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("root"));
    CTreeItem* leaf = model.InsertItem(root, IdInfo("leaf"), true);
    EXPECT_EQ(model.Expand(leaf, 1), 1);
    EXPECT_EQ(model.Expand(root, 0), 0);
    EXPECT_EQ(model.GetItemCount(), 2);
}

// Collapsing root also closes mid. When root opens again, deep stays hidden until mid is expanded
// itself.
TEST(TreeGridModel, CollapsingLeavesExpandedDescendantsCollapsed)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("root"));
    CTreeItem* mid = model.InsertItem(root, IdInfo("mid"), true);
    model.InsertItem(mid, IdInfo("deep"), true);
    model.InsertItem(root, IdInfo("last"), true);
    EXPECT_EQ(Rows(model), (Texts{"root", "mid", "deep", "last"}));
    model.Collapse(root);
    model.Expand(root, 0);
    EXPECT_EQ(Rows(model), (Texts{"root", "mid", "last"}));
    EXPECT_TRUE(model.IsCollapsed(mid));
    ExpectNumbered(model);
}

// A new child goes behind its parent's shown descendants, not at the end of the list. r1b is
// inserted last, yet takes row 2 after r1 and r1a, and pushes r2 from row 2 to 3.
TEST(TreeGridModel, RowsFollowThePreOrderAcrossRoots)
{
    CXSuperGridModel model;
    CTreeItem* r1 = model.InsertRootItem(IdInfo("r1"));
    CTreeItem* r2 = model.InsertRootItem(IdInfo("r2"));
    model.InsertItem(r1, IdInfo("r1a"), true);
    model.InsertItem(r2, IdInfo("r2a"), true);
    CTreeItem* r1b = model.InsertItem(r1, IdInfo("r1b"), true);
    EXPECT_EQ(Rows(model), (Texts{"r1", "r1a", "r1b", "r2", "r2a"}));
    EXPECT_EQ(model.GetRowIndex(r1b), 2);
    EXPECT_EQ(model.GetRowIndex(r2), 3);
    ExpectNumbered(model);
}

// Without its last argument InsertItem shows nothing: two roots and three children make five
// nodes, but only the roots have rows.
TEST(TreeGridModel, NodeCountIncludesHiddenNodes)
{
    CXSuperGridModel model;
    CTreeItem* r1 = model.InsertRootItem(IdInfo("r1"));
    CTreeItem* r2 = model.InsertRootItem(IdInfo("r2"));
    model.InsertItem(r1, IdInfo("a"));
    model.InsertItem(r1, IdInfo("b"));
    model.InsertItem(r2, IdInfo("c"));
    EXPECT_EQ(model.GetNodeCount(), 5);
    EXPECT_EQ(model.GetItemCount(), 2);
}

// A node can be marked as having children before it has one, and a mark of 0 already counts.
// Opening such a node finds nothing to insert, so Expand returns the given row 0.
TEST(TreeGridModel, HasChildrenMarkCountsWithoutChildren)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("root"));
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
    auto rootInfo = IdInfo("root");
    rootInfo->SetChecked(1);
    CTreeItem* root = model.InsertRootItem(std::move(rootInfo));
    auto childInfo = IdInfo("child");
    childInfo->SetChecked(1);
    model.InsertItem(root, std::move(childInfo), false);
    model.Expand(root, 0);
    EXPECT_FALSE(model.GetRowCheck(0));
    EXPECT_TRUE(model.GetRowCheck(1));
}

// Writing cell 2 of an empty info grows it to three cells, the first two with empty texts. Reading
// past either end, at 3 or -1, gives an empty text and not an error.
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
    // Has no value until GetCellKind fills it in; the ASSERT ends the test if that call fails, so
    // the comparison never reads it unset.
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
    // Shown at once, the nodes take the rows the tests below count on: root 0, a 1, a1 2, b 3.
    void SetUp() override
    {
        root = model.InsertRootItem(IdInfo("root"));
        a = model.InsertItem(root, IdInfo("a"), true);
        a1 = model.InsertItem(a, IdInfo("a1"), true);
        b = model.InsertItem(root, IdInfo("b"), true);
    }
    CXSuperGridModel model;
    CTreeItem *root, *a, *a1, *b;
};

// IsDropRefused takes the dragged node first and the target second. MoveSubtree takes rows in the
// same order and must refuse the same four cases, leaving the shown rows and the node count as
// they were.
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

// Row 1 is a and row 3 is b. Once a and a1 are gone from above, b moves to row 1 and b1 to 2, and
// a comes in behind them at row 3. Its indent is 3, because root has 1 and b has 2.
TEST_F(DropTree, DropOntoAnExpandedNodeShowsTheMovedNodeCollapsed)
{
    model.InsertItem(b, IdInfo("b1"), true);
    ASSERT_EQ(Rows(model), (Texts{"root", "a", "a1", "b", "b1"}));
    ASSERT_TRUE(model.MoveSubtree(1, 3));
    EXPECT_EQ(Rows(model), (Texts{"root", "b", "b1", "a"}));
    CTreeItem* moved = model.GetTreeItem(3);
    EXPECT_TRUE(model.IsCollapsed(moved));
    EXPECT_EQ(model.GetIndent(moved), 3);
    // The child a1 moved along without a row of its own; opening the node brings it back.
    model.Expand(moved, 3);
    EXPECT_EQ(Rows(model), (Texts{"root", "b", "b1", "a", "a1"}));
    EXPECT_EQ(model.GetNodeCount(), 5);
    ExpectNumbered(model);
}

// A collapsed target shows no children, so the moved node gets no row. Two rows remain of four,
// while b, now in row 1, holds both b1 and a.
TEST_F(DropTree, DropOntoACollapsedNodeAddsWithoutShowing)
{
    model.InsertItem(b, IdInfo("b1"), false);  // b is now collapsed
    ASSERT_EQ(Rows(model), (Texts{"root", "a", "a1", "b"}));
    ASSERT_TRUE(model.MoveSubtree(1, 3));
    EXPECT_EQ(Rows(model), (Texts{"root", "b"}));
    EXPECT_EQ(model.GetChildCount(model.GetTreeItem(1)), 2);
    ExpectNumbered(model);
}

// --- walking and removing ------------------------------------------------------

TEST(TreeGridModel, NextInSubtreeWalksPreOrderAndEndsOnTheLast)
{
    // At the end of the subtree the walk answers the node it was given and not null: from b it
    // returns b. A loop over a subtree must therefore stop when the result equals the node it came
    // from.
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("root"));
    CTreeItem* a = model.InsertItem(root, IdInfo("a"));
    CTreeItem* a1 = model.InsertItem(a, IdInfo("a1"));
    CTreeItem* b = model.InsertItem(root, IdInfo("b"));
    EXPECT_EQ(model.NextInSubtree(root, root, false), a);
    EXPECT_EQ(model.NextInSubtree(root, a, false), a1);
    EXPECT_EQ(model.NextInSubtree(root, a1, false), b);
    EXPECT_EQ(model.NextInSubtree(root, b, false), b);
    // Shown only: the children of collapsed a are skipped.
    EXPECT_EQ(model.NextInSubtree(root, a, true), b);
}

// The row of the child a1 goes with a, so b moves up from row 3 to row 1. Rows and nodes are
// counted apart at the end, since a node can exist without a row.
TEST(TreeGridModel, RemovingANodeTakesItsRowsWithIt)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("root"));
    CTreeItem* a = model.InsertItem(root, IdInfo("a"), true);
    model.InsertItem(a, IdInfo("a1"), true);
    model.InsertItem(root, IdInfo("b"), true);
    EXPECT_TRUE(model.RemoveItem(a));
    EXPECT_EQ(Rows(model), (Texts{"root", "b"}));
    EXPECT_FALSE(model.RemoveItem(root));  // roots go through RemoveRootItem
    model.RemoveRootItem(root);
    EXPECT_EQ(model.GetItemCount(), 0);
    EXPECT_EQ(model.GetNodeCount(), 0);
}

// A replaced info must outlive the replacement: old is read after fresh has taken its place.
// Freeing it inside AttachItemInfo would break callers that still hold the earlier pointer.
TEST(TreeGridModel, ReplacedItemInfoStaysReadable)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("old"));
    CItemInfo* old = model.GetItemInfo(root);
    auto* fresh = new CItemInfo;
    fresh->SetText("new");
    model.AttachItemInfo(root, fresh, true);
    EXPECT_EQ(model.GetItemInfo(root)->GetText(), "new");
    EXPECT_EQ(old->GetText(), "old");
    model.AttachItemInfo(root, fresh, false);  // the same info again: nothing changes
    EXPECT_EQ(model.GetItemInfo(root), fresh);
}

// The children go in without rows, so only the three roots are shown at first. Opening them gives
// 3 + 3 * 2 = 9 rows, each pair directly under its own root.
TEST(TreeGridModel, ExpandAllAndCollapseAllInOnePass)
{
    CXSuperGridModel model;
    for (int t = 0; t < 3; ++t) {
        CTreeItem* test = model.InsertRootItem(IdInfo("t" + std::to_string(t)));
        for (int r = 0; r < 2; ++r)
            model.InsertItem(test, IdInfo("t" + std::to_string(t) + "r" + std::to_string(r)));
    }
    model.ExpandAll();
    EXPECT_EQ(Rows(model), (Texts{"t0", "t0r0", "t0r1", "t1", "t1r0", "t1r1", "t2", "t2r0", "t2r1"}));
    ExpectNumbered(model);
    model.CollapseAll();
    EXPECT_EQ(Rows(model), (Texts{"t0", "t1", "t2"}));
    ExpectNumbered(model);
}

// --- sorting ----------------------------------------------------------------

// The texts of a node's children, in order.
Texts Children(const CTreeItem* node)
{
    // Reads the node's own child list and not the shown rows, so it also gives the order under a
    // collapsed node.
    Texts texts;
    for (const auto& c : node->Children())
        texts.push_back(c->GetItemInfo()->GetText());
    return texts;
}

CTreeItem* Child(const CTreeItem* node, const std::string& text)
{
    // Looks at direct children only and takes the first with this text; a text not found gives
    // null.
    for (const auto& c : node->Children())
        if (c->GetItemInfo()->GetText() == text)
            return c.get();
    return nullptr;
}

// Texts are compared by their bytes: "C" is 0x43 and "a" is 0x61, so C comes first. Sort(true)
// also orders levels without rows, and a level with a single node, such as lone, must not keep it
// from going deeper to p and q.
TEST(TreeGridSort, SortShowsTheRootsAloneInByteOrderAndSortsEveryLevel)
{
    CXSuperGridModel model;
    CTreeItem* b = model.InsertRootItem(IdInfo("b"));
    model.InsertRootItem(IdInfo("a"));
    CTreeItem* upper = model.InsertRootItem(IdInfo("C"));
    model.InsertItem(b, IdInfo("z"), true);
    CTreeItem* only = model.InsertItem(b, IdInfo("y"), true);
    model.InsertItem(only, IdInfo("2"), true);
    model.InsertItem(only, IdInfo("1"), true);
    // A single child whose own children are out of order.
    CTreeItem* lone = model.InsertItem(upper, IdInfo("lone"), false);
    model.InsertItem(lone, IdInfo("q"), false);
    model.InsertItem(lone, IdInfo("p"), false);
    // Set on row 0, where b stands. After the sort b is in row 2, and the check must not show
    // there.
    model.SetRowCheck(0, true);
    ASSERT_EQ(Rows(model), (Texts{"b", "z", "y", "2", "1", "a", "C"}));

    model.Sort(true);

    // Capitals sort before small letters; every root comes back collapsed.
    EXPECT_EQ(Rows(model), (Texts{"C", "a", "b"}));
    ExpectNumbered(model);
    EXPECT_TRUE(model.IsCollapsed(b));
    EXPECT_TRUE(model.IsCollapsed(only));
    EXPECT_FALSE(model.GetRowCheck(2));
    EXPECT_EQ(Children(b), (Texts{"y", "z"}));
    EXPECT_EQ(Children(only), (Texts{"1", "2"}));
    EXPECT_EQ(Children(lone), (Texts{"p", "q"}));
    model.Expand(b, 2);
    EXPECT_EQ(Rows(model), (Texts{"C", "a", "b", "y", "z"}));
    ExpectNumbered(model);
}

// With false only the roots change places. A deep sort would swap k and j, so their kept order
// shows that the lower level was left alone.
TEST(TreeGridSort, SortOfTheRootsAloneKeepsTheChildrenOrder)
{
    CXSuperGridModel model;
    model.Sort(true);  // no roots: nothing to do
    EXPECT_EQ(model.GetItemCount(), 0);
    CTreeItem* second = model.InsertRootItem(IdInfo("second"));
    model.InsertRootItem(IdInfo("first"));
    model.InsertItem(second, IdInfo("k"), false);
    model.InsertItem(second, IdInfo("j"), false);
    model.Sort(false);
    EXPECT_EQ(Rows(model), (Texts{"first", "second"}));
    EXPECT_EQ(Children(second), (Texts{"k", "j"}));
}

// The flag says whether deeper levels are sorted too. With false, c moves ahead of m, which takes
// its rows m2 and m1 along from row 1 to row 2. With true, those two change places as well, and so
// do the hidden children of x.
TEST(TreeGridSort, SortChildItemsKeepsShownRowsInStep)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("root"));
    CTreeItem* m = model.InsertItem(root, IdInfo("m"), true);
    model.InsertItem(m, IdInfo("m2"), true);
    model.InsertItem(m, IdInfo("m1"), true);
    model.InsertItem(root, IdInfo("c"), true);
    CTreeItem* x = model.InsertItem(root, IdInfo("x"), true);
    model.InsertItem(x, IdInfo("x2"), false);
    model.InsertItem(x, IdInfo("x1"), false);
    model.InsertRootItem(IdInfo("after"));
    ASSERT_EQ(Rows(model), (Texts{"root", "m", "m2", "m1", "c", "x", "after"}));

    model.SortChildItems(root, false);
    // The expanded child moves with its rows; the level below is untouched.
    EXPECT_EQ(Rows(model), (Texts{"root", "c", "m", "m2", "m1", "x", "after"}));
    ExpectNumbered(model);
    EXPECT_EQ(model.GetRowIndex(m), 2);

    model.SortChildItems(root, true);
    EXPECT_EQ(Rows(model), (Texts{"root", "c", "m", "m1", "m2", "x", "after"}));
    ExpectNumbered(model);
    EXPECT_EQ(Children(x), (Texts{"x1", "x2"}));
    // A later insertion still lands under its parent.
    model.InsertItem(m, IdInfo("m3"), true);
    // New children are put last and not sorted in: m3 goes behind m2 and takes row 5, which
    // depends on the row numbers being right after the sorts.
    EXPECT_EQ(Rows(model), (Texts{"root", "c", "m", "m1", "m2", "m3", "x", "after"}));
    ExpectNumbered(model);
}

// --- searching --------------------------------------------------------------

// Two roots:  test (cells "Track", "Rider")      other
//               run a (cells "DRY", "1")            run a (cells "dry")
//               run b (cells "wet")
//                 lap  (cells "Éclair")
class SearchTree : public ::testing::Test {
protected:
    // Children are inserted with false, so only the two roots have rows; what the tests find below
    // them comes from the tree and not from the shown rows.
    void SetUp() override
    {
        test = model.InsertRootItem(Cells("test", {"Track", "Rider"}));
        runA = model.InsertItem(test, Cells("run a", {"DRY", "1"}), false);
        runB = model.InsertItem(test, Cells("run b", {"wet"}), false);
        lap = model.InsertItem(runB, Cells("lap", {"Éclair"}), false);
        other = model.InsertRootItem(Cells("other", {}));
        otherRunA = model.InsertItem(other, Cells("run a", {"dry"}), false);
    }
    static std::unique_ptr<CItemInfo> Cells(const std::string& text, const std::vector<std::string>& cells)
    {
        auto info = IdInfo(text);
        info->SetCellTexts(cells);
        return info;
    }

public:
    // Public, because the case table below names these members as &SearchTree::runA. A test is a
    // class derived from SearchTree, and C++ does not let it form a pointer to a protected member
    // through the base's name.
    CXSuperGridModel model;
    CTreeItem *test = nullptr, *runA = nullptr, *runB = nullptr, *lap = nullptr, *other = nullptr,
              *otherRunA = nullptr;
};

TEST_F(SearchTree, FindItemWithTextsMatchesItemExactlyAndCellsWithoutCase)
{
    struct Case {
        std::string item;
        std::vector<std::string> cells;
        // Names the fixture member that holds the expected node; null stands for no match.
        CTreeItem* SearchTree::*expected;
    };
    const Case cases[] = {
        {"run a", {}, &SearchTree::runA},               // first in order over the roots
        {"run a", {"dry"}, &SearchTree::runA},          // "DRY" without regard to case
        {"run a", {"dry", "1"}, &SearchTree::runA},     // every given text in some cell
        {"run a", {"1", "DRY"}, &SearchTree::runA},     // in any cell order
        {"lap", {"éCLAIR"}, &SearchTree::lap},          // hidden, and a Western European capital
        {"Run a", {}, nullptr},                         // the item text keeps its case
        {"run a", {"dry", "2"}, nullptr},               // one text found nowhere
        {"run a", {"dr"}, nullptr},                     // a part of a cell is not the cell
        {"test", {"track", "RIDER"}, &SearchTree::test},
    };
    for (const Case& c : cases) {
        CTreeItem* expected = c.expected ? this->*c.expected : nullptr;
        EXPECT_EQ(model.FindItemWithTexts(c.item, c.cells), expected) << c.item;
    }
    // With the first "run a" removed, the search goes on to the one under other, although both
    // roots are collapsed.
    model.Collapse(test);
    model.Collapse(other);
    model.RemoveItem(runA);
    EXPECT_EQ(model.FindItemWithTexts("run a", {"dry"}), otherRunA);
}

// Even the loosest query, an empty text with no cell texts, finds nothing in a grid without roots.
TEST_F(SearchTree, FindItemWithTextsFindsNothingInAnEmptyGrid)
{
    CXSuperGridModel empty;
    EXPECT_EQ(empty.FindItemWithTexts("", {}), nullptr);
    model.ClearTree();
    EXPECT_EQ(model.FindItemWithTexts("test", {}), nullptr);
}

// The first text picks the root, the second is looked for at any depth below it: lap is a
// grandchild of test. An unknown root gives null, and so does a match that lies under another
// root.
TEST_F(SearchTree, FindUnderRootSearchesBelowTheNamedRootOnly)
{
    EXPECT_EQ(model.FindUnderRoot("other", "run a"), otherRunA);
    EXPECT_EQ(model.FindUnderRoot("test", "lap"), lap);
    EXPECT_EQ(model.FindUnderRoot("test", "test"), nullptr);  // the root itself is excluded
    EXPECT_EQ(model.FindUnderRoot("other", "lap"), nullptr);
    EXPECT_EQ(model.FindUnderRoot("nowhere", "run a"), nullptr);
    // A second root of the same text is searched when the first has no match.
    CTreeItem* twin = model.InsertRootItem(IdInfo("other"));
    CTreeItem* deep = model.InsertItem(twin, IdInfo("deep"), false);
    EXPECT_EQ(model.FindUnderRoot("other", "deep"), deep);
}

TEST_F(SearchTree, FindInSubtreePrefersTheStartThenDirectChildren)
{
    // Pre-order would meet the grandchild "x" under "run a" first; a direct
    // child of that text comes before it.
    CTreeItem* grandchild = model.InsertItem(runA, IdInfo("x"), false);
    CTreeItem* direct = model.InsertItem(test, IdInfo("x"), false);
    EXPECT_EQ(CXSuperGridModel::FindInSubtree(test, "x"), direct);
    EXPECT_EQ(CXSuperGridModel::FindInSubtree(runA, "x"), grandchild);
    EXPECT_EQ(CXSuperGridModel::FindInSubtree(test, "test"), test);
    EXPECT_EQ(CXSuperGridModel::FindInSubtree(test, "lap"), lap);
    EXPECT_EQ(CXSuperGridModel::FindInSubtree(runB, "run a"), nullptr);
    EXPECT_EQ(CXSuperGridModel::FindInSubtree(nullptr, "x"), nullptr);
}

TEST(TreeGridSearch, SameTextNoCase)
{
    // The pairs that must differ guard against a plain offset. The at sign and the grave accent
    // are 32 apart like "A" and "a", and so are "×" and "÷", yet neither pair is one letter in two
    // cases. "Š" and "š" are only 1 apart in Unicode and must still match.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Dry", "dRY", true},    {"", "", true},          {"Dry", "Dr", false},
        {"ÄÖÜ", "äöü", true},    {"ŠŒŽŸ", "šœžÿ", true}, {"×", "÷", false},
        {"ß", "SS", false},      {"a1", "A1", true},      {"@", "`", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CXSuperGridModel::SameTextNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// --- re-parenting -----------------------------------------------------------

TEST(TreeGridParent, SetParentItemMovesTheSubtreeAndItsRows)
{
    CXSuperGridModel model;
    CTreeItem* one = model.InsertRootItem(IdInfo("one"));
    CTreeItem* moved = model.InsertItem(one, IdInfo("moved"), true);
    model.InsertItem(moved, IdInfo("under"), true);
    model.InsertItem(one, IdInfo("stay"), true);
    CTreeItem* two = model.InsertRootItem(IdInfo("two"));
    model.InsertItem(two, IdInfo("first"), true);
    ASSERT_EQ(Rows(model), (Texts{"one", "moved", "under", "stay", "two", "first"}));

    // The node joins two as its last child and stays open, so under follows it in row 5. The
    // indents are two 1, moved 2 and under 3.
    ASSERT_TRUE(model.SetParentItem(moved, two));
    EXPECT_EQ(model.GetParentItem(moved), two);
    EXPECT_EQ(Rows(model), (Texts{"one", "stay", "two", "first", "moved", "under"}));
    ExpectNumbered(model);
    EXPECT_EQ(model.GetIndent(Child(moved, "under")), 3);
    EXPECT_EQ(Children(one), (Texts{"stay"}));

    // Under a collapsed node it waits for the expansion.
    model.Collapse(one);
    // The target is collapsed, so the subtree's two rows vanish. When one opens again, moved comes
    // back closed, and under is not listed.
    ASSERT_TRUE(model.SetParentItem(moved, one));
    EXPECT_EQ(Rows(model), (Texts{"one", "two", "first"}));
    model.Expand(one, 0);
    EXPECT_EQ(Rows(model), (Texts{"one", "stay", "moved", "two", "first"}));
    ExpectNumbered(model);

    // No parent: the node becomes the last root.
    ASSERT_TRUE(model.SetParentItem(moved, nullptr));
    EXPECT_TRUE(model.IsRootItem(moved));
    EXPECT_EQ(model.GetIndent(moved), 1);
    EXPECT_EQ(Rows(model), (Texts{"one", "stay", "two", "first", "moved"}));
    ExpectNumbered(model);
}

// Putting mid under its own child, or under itself, would cut it off from the root, so the call
// answers false and changes nothing. A null node and a parent from another model are refused as
// well.
TEST(TreeGridParent, SetParentItemRefusesACycleAndKeepsTheTreeUsable)
{
    CXSuperGridModel model;
    CTreeItem* root = model.InsertRootItem(IdInfo("root"));
    CTreeItem* mid = model.InsertItem(root, IdInfo("mid"), true);
    CTreeItem* leaf = model.InsertItem(mid, IdInfo("leaf"), true);
    EXPECT_FALSE(model.SetParentItem(mid, leaf));
    EXPECT_FALSE(model.SetParentItem(mid, mid));
    EXPECT_FALSE(model.SetParentItem(nullptr, root));
    CXSuperGridModel elsewhere;
    CTreeItem* stranger = elsewhere.InsertRootItem(IdInfo("stranger"));
    EXPECT_FALSE(model.SetParentItem(mid, stranger));
    EXPECT_EQ(model.GetParentItem(mid), root);
    EXPECT_EQ(Rows(model), (Texts{"root", "mid", "leaf"}));
    EXPECT_TRUE(CXSuperGridModel::IsInSubtree(root, leaf));

    // After a move the node is removed from its new parent, rows and all.
    ASSERT_TRUE(model.SetParentItem(leaf, root));
    // RemoveItem has to find leaf under root, its new parent, and no longer under mid.
    EXPECT_TRUE(model.RemoveItem(leaf));
    EXPECT_EQ(Rows(model), (Texts{"root", "mid"}));
    EXPECT_EQ(model.GetNodeCount(), 2);
}

}  // namespace
