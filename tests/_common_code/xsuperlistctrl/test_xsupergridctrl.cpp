/*
 * Drives the tree grid control as a user would, mainly with synthetic mouse and key events on a
 * shown window, and checks rows, selection, cell editors and stored texts. TestGrid and ComboGrid
 * override the control's hooks to record what it reports before the base handles it, while
 * TestBaseGrid supplies columns and rows. An open editor is a child widget of the grid's viewport,
 * and the tests look for it there. A closed one is deleted later, so the tests deliver that
 * deletion themselves before they check that it is gone.
 */
#include "_common_code/xsuperlistctrl/qel_gcbase.h"
#include "_common_code/xsuperlistctrl/qel_gcimages.h"
#include "_common_code/xsuperlistctrl/xsupergridctrl.h"
#include "tests/support/event_turns.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<CItemInfo> Info(const std::string& text, int kind = -1)
{
    auto info = std::make_unique<CItemInfo>();
    info->SetText(text);
    info->SetKind(kind);
    // Cell 0 appears in column 1; column 0 shows the item text itself.
    info->SetCellText(0, text + " cell");
    return info;
}

// A tree grid with hooks that record what the control asked.
class TestGrid : public CXSuperGridCtrl {
public:
    // Returning 0 vetoes the expansion. The call is counted before the veto, so a test can see
    // that the control did ask.
    int BeforeExpand(CTreeItem* node, int row) override
    {
        ++beforeExpandCalls;
        return allowExpand ? CXSuperGridCtrl::BeforeExpand(node, row) : 0;
    }
    // The base handler opens the cell editor, so it is called only when editOnClick is set; the
    // other click tests then run without editors.
    void OnCellClick(Qt::KeyboardModifiers flags, const QPoint& point, const HitInfo& hit) override
    {
        cellClicks.push_back(hit.row);
        if (editOnClick)
            CXSuperGridCtrl::OnCellClick(flags, point, hit);
    }
    void OnUpdateItemText(CTreeItem* node, int row, int column, const QString& text) override
    {
        updates.push_back(text.toStdString());
        CXSuperGridCtrl::OnUpdateItemText(node, row, column, text);
    }
    // The comma operator counts the call first and then returns the base's answer unchanged.
    int ItemHook1(CTreeItem* node, int row) override { return ++hookCalls, CXSuperGridCtrl::ItemHook1(node, row); }
    int ItemHook2(CTreeItem* node, int row) override { return ++hookCalls, CXSuperGridCtrl::ItemHook2(node, row); }
    int ItemHook3(CTreeItem* node, int row) override { return ++hookCalls, CXSuperGridCtrl::ItemHook3(node, row); }
    int ItemHook4(CTreeItem* node, int row) override { return ++hookCalls, CXSuperGridCtrl::ItemHook4(node, row); }
    bool allowExpand = true;
    int hookCalls = 0;
    bool editOnClick = false;
    int beforeExpandCalls = 0;
    std::vector<int> cellClicks;
    std::vector<std::string> updates;
};

class GridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.resize(500, 300);
        grid.InsertColumn(0, "Name", Qt::AlignLeft, 200);
        grid.InsertColumn(1, "Value", Qt::AlignRight, 150);
        grid.SetImageList(TestRunImages());
        root = grid.InsertRootItem(Info("root"));
        a = grid.InsertItem(root, Info("a"), false);
        a1 = grid.InsertItem(a, Info("a1"), false);
        b = grid.InsertItem(root, Info("b"), false);
        grid.show();
        // Mouse events need a shown, laid-out viewport, and a failed ASSERT in SetUp makes gtest
        // skip the test body. The children went in with false, so each test starts with the row of
        // root alone.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, eventturns::kBoundMs));
    }

    // Works out the box from the row's bounds, indent and picture size, so the clicks follow the
    // layout. The row must be a shown one.
    QPoint BoxCentre(int row)
    {
        const treegrid::Rect r = grid.RowBounds(row);
        const treegrid::Rect box =
            treegrid::ExpandBox(r, grid.GetTreeItem(row)->GetIndent(), grid.ImageWidth(), grid.ImageHeight());
        return QPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    }
    // The 40 pixels move the point right of the middle of the first column, away from the expand
    // box at its left.
    QPoint TextPoint(int row, int column = 0)
    {
        return grid.CellRect(row, column).center() + QPoint(column == 0 ? 40 : 0, 0);
    }
    void Click(const QPoint& p) { QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, p); }

    TestGrid grid;
    CTreeItem *root, *a, *a1, *b;
};

// The box takes the click for itself: no cell click is reported and the selection stays empty at
// -1. Opening root adds a and b, three rows in all; a1 stays hidden because a is still closed.
TEST_F(GridFixture, ExpandBoxClickExpandsAndCollapsesWithoutSelecting)
{
    ASSERT_EQ(grid.GetItemCount(), 1);
    Click(BoxCentre(0));
    EXPECT_EQ(grid.GetItemCount(), 3);
    EXPECT_TRUE(grid.cellClicks.empty());
    EXPECT_EQ(grid.GetSelectedRow(), -1);
    Click(BoxCentre(0));
    EXPECT_EQ(grid.GetItemCount(), 1);
    EXPECT_EQ(grid.GetRowIndex(a), -1);
}

// When the expansion is refused the click is not lost: it counts as one on the row, which is
// selected and reported as a cell click.
TEST_F(GridFixture, VetoTurnsTheClickIntoASelection)
{
    grid.allowExpand = false;
    Click(BoxCentre(0));
    EXPECT_EQ(grid.beforeExpandCalls, 1);
    EXPECT_EQ(grid.GetItemCount(), 1);
    EXPECT_EQ(grid.GetSelectedRow(), 0);
    EXPECT_EQ(grid.cellClicks, (std::vector<int>{0}));
}

TEST_F(GridFixture, DoubleClickOnARowOpensItsNode)
{
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, TextPoint(0));
    EXPECT_EQ(grid.GetItemCount(), 3);
}

// Row 1 is node a, and column 1 shows its cell 0. Escape drops the typed "xyz" without a call to
// OnUpdateItemText; Return reports the new text once and stores it.
TEST_F(GridFixture, EscapeInTheEditorLeavesTheCellAndEnterStoresIt)
{
    grid.editOnClick = true;
    grid.ExpandAll();
    Click(TextPoint(1, 1));
    auto* editor = grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "a cell");
    QTest::keyClicks(editor, "xyz");
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(grid.updates.empty());
    EXPECT_EQ(grid.GetItemInfo(a)->GetCellText(0), "a cell");
    // The closed editor waits for its deferred deletion. No event loop runs between these lines,
    // so without this call findChild would still return it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(grid.viewport()->findChild<QLineEdit*>(), nullptr);

    Click(TextPoint(1, 1));
    editor = grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "3.25");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(grid.updates, (std::vector<std::string>{"3.25"}));
    EXPECT_EQ(grid.GetItemInfo(a)->GetCellText(0), "3.25");
}

// The drag handlers are called directly: begin on row 1 (a), move to row 3 (b) and release there.
// The moved node is closed under b, which hides a1, so four nodes give three rows. The target b,
// now in row 1, is selected.
TEST_F(GridFixture, DraggingARowOntoAnotherMovesItsSubtree)
{
    grid.ExpandAll();  // root, a, a1, b
    ASSERT_EQ(grid.GetItemCount(), 4);
    grid.OnBegindrag(1, TextPoint(1));
    ASSERT_TRUE(grid.IsDragging());
    grid.OnMouseMove(Qt::LeftButton, TextPoint(3));
    EXPECT_EQ(grid.GetDropRow(), 3);
    grid.OnLButtonUp({}, TextPoint(3));
    EXPECT_FALSE(grid.IsDragging());
    ASSERT_EQ(grid.GetItemCount(), 3);  // root, b, a (collapsed, under b)
    EXPECT_EQ(grid.GetItemInfo(grid.GetTreeItem(2))->GetText(), "a");
    EXPECT_EQ(grid.GetTreeItem(2)->GetParent(), grid.GetTreeItem(1));
    EXPECT_EQ(grid.GetNodeCount(), 4);
    EXPECT_EQ(grid.GetSelectedRow(), 1);
}

TEST_F(GridFixture, DroppingOntoParentSelfOrDescendantDoesNothing)
{
    grid.ExpandAll();
    // The targets are root, a itself and a1. A refused drop changes nothing, so row 1 is still a
    // in the next round.
    for (int target : {0, 1, 2}) {
        grid.OnBegindrag(1, TextPoint(1));
        grid.OnMouseMove(Qt::LeftButton, TextPoint(target));
        grid.OnLButtonUp({}, TextPoint(target));
        EXPECT_EQ(grid.GetItemCount(), 4) << target;
        EXPECT_EQ(grid.GetItemInfo(grid.GetTreeItem(1))->GetText(), "a") << target;
        EXPECT_EQ(grid.GetItemInfo(grid.GetTreeItem(2))->GetText(), "a1") << target;
    }
}

TEST_F(GridFixture, ShownRowsFollowSortingAndANewParent)
{
    // The view's rows as it shows them: first column and the cell.
    const auto shown = [&] {
        // Asks the Qt model behind the view and not the tree, so a change that reached the tree
        // but not the view would show up here.
        std::vector<std::string> texts;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            texts.push_back(grid.model()->index(r, 0).data().toString().toStdString() + "|" +
                            grid.model()->index(r, 1).data().toString().toStdString());
        return texts;
    };
    grid.InsertRootItem(Info("Zeta"));
    grid.InsertRootItem(Info("alpha"));
    grid.ExpandAll();
    ASSERT_EQ(grid.model()->rowCount(), 6);

    grid.SortChildItems(a, false);
    grid.SetParentItem(a1, b);  // b is a leaf: its new child is shown at once
    EXPECT_EQ(shown(), (std::vector<std::string>{"root|root cell", "a|a cell", "b|b cell", "a1|a1 cell",
                                                 "Zeta|Zeta cell", "alpha|alpha cell"}));
    EXPECT_EQ(grid.GetRowIndex(a1), 3);

    grid.Sort(true);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Zeta|Zeta cell", "alpha|alpha cell", "root|root cell"}));
    // Paints at once, so rows left over from before the sort would be met while drawing.
    grid.viewport()->repaint();
}

TEST_F(GridFixture, RevealAndSelectOpensTheAncestors)
{
    // Opens root and then a, so the rows are root, a, a1, b, and returns the row of a1.
    EXPECT_EQ(grid.RevealAndSelect(a1), 2);
    EXPECT_EQ(grid.GetItemCount(), 4);
    EXPECT_EQ(grid.GetSelectedRow(), 2);
}

// --- grid base ------------------------------------------------------------------

class TestBaseGrid : public CQEL_GCBase {
public:
    // Refresh comes back to this method to build the rows again after a first fill. The expanded
    // root gives two rows: "test" in row 0 and "run 1" in row 1.
    void Fill(void* first, void* second) override
    {
        SetFillArguments(first, second);
        ++fills;
        CTreeItem* test = InsertRootItem(Info("test", 21));
        InsertItem(test, Info("run 1", 23), false);
        Expand(test, 0);
    }
    void InitColumns() override
    {
        InsertColumn(0, "Run name", Qt::AlignLeft, 150);
        InsertColumn(1, "Elapsed time", Qt::AlignRight, 100);
    }
    int fills = 0;
};

// A grid created with its columns and pictures, 400 by 200, and filled.
void CreateAndFill(TestBaseGrid& grid)
{
    grid.resize(400, 200);
    // OnCreate makes the columns through InitColumns, so it comes before Fill adds the rows.
    grid.OnCreate();
    grid.SetImageList(TestRunImages());
    int app = 0, doc = 0;
    grid.Fill(&app, &doc);
}

// The four item hooks are there for derived grids: they answer 1, and no
// click, key, edit or drag of the control asks them.
TEST_F(GridFixture, ItemHooksAnswerOneAndTheControlNeverAsksThem)
{
    CXSuperGridCtrl plain;
    for (auto hook : {&CXSuperGridCtrl::ItemHook1, &CXSuperGridCtrl::ItemHook2, &CXSuperGridCtrl::ItemHook3,
                      &CXSuperGridCtrl::ItemHook4})
        EXPECT_EQ((plain.*hook)(nullptr, -1), 1);
    TestBaseGrid base;
    EXPECT_EQ(base.ItemHook1(nullptr, -1), 1);

    Click(BoxCentre(0));
    Click(BoxCentre(1));
    Click(BoxCentre(1));
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, TextPoint(0));
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, TextPoint(0));
    grid.editOnClick = true;
    Click(TextPoint(0, 1));
    // A missing editor is not hidden by this condition: the check for one update at the end would
    // then fail.
    if (auto* editor = grid.viewport()->findChild<QLineEdit*>())
        QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(grid.viewport(), Qt::Key_Return);
    grid.ExpandAll();
    grid.OnBegindrag(1, TextPoint(1));
    grid.OnMouseMove(Qt::LeftButton, TextPoint(3));
    grid.OnTimer(1);
    grid.OnLButtonUp({}, TextPoint(3));
    EXPECT_EQ(grid.hookCalls, 0);
    EXPECT_EQ(grid.updates.size(), 1u);  // the edit did run
}

// A kind of its own decides the image: withKind has a hidden child and still gets 5. With kind -1
// the children decide: 1 for a closed parent, 0 for an open one, 2 for a leaf. A null node gives
// 0, and an image set through SetItemIcon replaces the derived one.
TEST(GridBase, RowImageFollowsTheKindOrTheChildren)
{
    TestBaseGrid grid;
    CTreeItem* withKind = grid.InsertRootItem(Info("k", 5));
    grid.InsertItem(withKind, Info("c"), false);
    CTreeItem* parent = grid.InsertRootItem(Info("p"));
    grid.InsertItem(parent, Info("c"), false);
    CTreeItem* leaf = grid.InsertRootItem(Info("leaf"));
    EXPECT_EQ(grid.GetItemIcon(nullptr), 0);
    EXPECT_EQ(grid.GetItemIcon(withKind), 5);
    EXPECT_EQ(grid.GetItemIcon(parent), 1);
    grid.Expand(parent, grid.GetRowIndex(parent));
    EXPECT_EQ(grid.GetItemIcon(parent), 0);
    EXPECT_EQ(grid.GetItemIcon(leaf), 2);
    EXPECT_EQ(grid.SetItemIcon(leaf, 9), 1);
    EXPECT_EQ(grid.GetItemIcon(leaf), 9);
}

// Before the first Fill, Refresh does nothing. Afterwards it fills again, and the node count stays
// at 2 instead of growing to 4, so the old nodes are removed first.
TEST(GridBase, RefreshRefillsOnlyAfterAFill)
{
    TestBaseGrid grid;
    grid.OnCreate();
    EXPECT_EQ(grid.GetColumnCount(), 2);
    grid.Refresh();
    EXPECT_EQ(grid.fills, 0);
    int app = 0, doc = 0;
    grid.Fill(&app, &doc);
    grid.Refresh();
    EXPECT_EQ(grid.fills, 2);
    EXPECT_EQ(grid.GetItemCount(), 2);
    EXPECT_EQ(grid.GetNodeCount(), 2);
}

// The plain control would open an editor on a click in the value cell; this grid only notes the
// node. A click below the two rows clears the note, so GetClickedItem does not keep an old node.
TEST(GridBase, ClicksRememberTheNodeAndOpenNoEditor)
{
    TestBaseGrid grid;
    CreateAndFill(grid);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid, eventturns::kBoundMs));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 1).center());
    EXPECT_EQ(grid.GetClickedItem(), grid.GetTreeItem(1));
    EXPECT_EQ(grid.viewport()->findChild<QLineEdit*>(), nullptr);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(50, 180));
    EXPECT_EQ(grid.GetClickedItem(), nullptr);
}

// Dragging is off until SetDragEnabled(true); before that OnBegindrag returns without starting a
// drag.
TEST(GridBase, NoDragWhereTheGridDoesNotAllowIt)
{
    TestBaseGrid grid;
    CreateAndFill(grid);
    grid.OnBegindrag(1, QPoint(10, 10));
    EXPECT_FALSE(grid.IsDragging());
    grid.SetDragEnabled(true);
    grid.OnBegindrag(1, QPoint(10, 10));
    EXPECT_TRUE(grid.IsDragging());
}

TEST(GridBase, ImagesAreSixteenPixelsSquare)
{
    EXPECT_EQ(SelectionTreeImages().size(), 8u);
    EXPECT_EQ(SelectionCellImages().size(), 5u);
    const auto images = TestRunImages();
    ASSERT_EQ(images.size(), 25u);
    for (const QPixmap& image : images)
        EXPECT_EQ(image.size(), QSize(16, 16));
}

}  // namespace

namespace {

class ComboGrid : public TestBaseGrid {
public:
    void OnUpdateItemText(CTreeItem* node, int row, int column, const QString& text) override
    {
        updates.push_back(text.toStdString());
        CQEL_GCBase::OnUpdateItemText(node, row, column, text);
    }
    std::vector<std::string> updates;
};

// The first row's value cell made a drop-down of "Dry", "Wet", "Damp",
// showing "Wet", on a grid shown on the screen.
CItemInfo* ShowWetDropDownCell(ComboGrid& grid)
{
    CreateAndFill(grid);
    CItemInfo* info = grid.GetItemInfo(grid.GetTreeItem(1));
    info->SetCellText(0, "Wet");
    info->SetCellKind(0, CItemInfo::combobox);
    info->SetCellList(0, {"Dry", "Wet", "Damp"});
    grid.show();
    // Null tells the caller that the window did not show in time, and the tests stop on it.
    return QTest::qWaitForWindowExposed(&grid, eventturns::kBoundMs) ? info : nullptr;
}

TEST(GridBase, DropDownCellOpensItsListAndEscapeChangesNothing)
{
    ComboGrid grid;
    CItemInfo* info = ShowWetDropDownCell(grid);
    ASSERT_NE(info, nullptr);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 1).center());
    auto* combo = grid.viewport()->findChild<CXSuperGridCtrl::CComboInListView*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "Wet");
    // Escape in the open list closes it and ends the edit, telling the grid nothing.
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    // The first call delivers what was posted when the list closed. The second is needed because,
    // with no event loop running, Qt carries out deferred deletions only when asked for that event
    // type.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(grid.updates.empty());
    EXPECT_EQ(grid.viewport()->findChild<CXSuperGridCtrl::CComboInListView*>(), nullptr);

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 1).center());
    combo = grid.viewport()->findChild<CXSuperGridCtrl::CComboInListView*>();
    ASSERT_NE(combo, nullptr);
    // Moves the highlight to entry 2, "Damp"; Return in the list then takes it, and the grid both
    // reports and stores it.
    combo->view()->setCurrentIndex(combo->model()->index(2, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(grid.updates, (std::vector<std::string>{"Damp"}));
    EXPECT_EQ(info->GetCellText(0), "Damp");
}

// However its list closes, the drop-down list ends the edit: the grid gets
// the entry then chosen, none after Escape, and the box goes.
TEST(GridBase, ClosingTheDropDownListEndsTheEdit)
{
    // The cases differ in what the grid hears: nothing after Escape, the current entry "Wet" after
    // a close without a choice, even though the text is the same, and "Dry" after a click on that
    // entry.
    struct Case {
        const char* how;
        std::function<void(CXSuperGridCtrl::CComboInListView&)> close;
        std::vector<std::string> updates;
    };
    const Case cases[] = {
        {"Escape in the list", [](auto& combo) { QTest::keyClick(combo.view(), Qt::Key_Escape); }, {}},
        {"closed by a click elsewhere", [](auto& combo) { combo.hidePopup(); }, {"Wet"}},
        {"an entry clicked",
         [](auto& combo) {
             // visualRect gives the entry's place within the view's viewport, so the click has to
             // go to that viewport too.
             const QRect entry = combo.view()->visualRect(combo.model()->index(0, 0));
             QTest::mouseClick(combo.view()->viewport(), Qt::LeftButton, {}, entry.center());
         },
         {"Dry"}},
    };
    for (const Case& c : cases) {
        ComboGrid grid;
        CItemInfo* info = ShowWetDropDownCell(grid);
        ASSERT_NE(info, nullptr) << c.how;
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 1).center());
        auto* combo = grid.viewport()->findChild<CXSuperGridCtrl::CComboInListView*>();
        ASSERT_NE(combo, nullptr) << c.how;
        ASSERT_TRUE(combo->view()->isVisible()) << c.how;
        c.close(*combo);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(grid.viewport()->findChild<CXSuperGridCtrl::CComboInListView*>(), nullptr) << c.how;
        EXPECT_EQ(grid.updates, c.updates) << c.how;
        // The focus goes back to the grid; no focused widget at all is accepted too, as happens
        // when the window is not active.
        EXPECT_TRUE(grid.hasFocus() || QApplication::focusWidget() == nullptr) << c.how;
    }
}

// The window binds each key to a shortcut; an open editor keeps the keys it
// needs: Return and Escape end it, Delete and keys with Control held edit
// its text. The drop-down list's box keeps Return and Escape.
TEST(GridEditors, KeysOfAnOpenEditorAreNotTakenByTheWindowsShortcuts)
{
    ComboGrid grid;
    CreateAndFill(grid);
    CItemInfo* info = grid.GetItemInfo(grid.GetTreeItem(1));
    info->SetCellText(0, "abc");
    QAction shortcut(&grid);
    // An application-wide shortcut fires wherever the focus is unless the editor claims the key.
    // Qt first offers a key to the focused widget as a ShortcutOverride event, and accepting that
    // makes it an ordinary key press. So fired stays 0 only if the editor accepts.
    shortcut.setShortcutContext(Qt::ApplicationShortcut);
    grid.addAction(&shortcut);
    int fired = 0;
    QObject::connect(&shortcut, &QAction::triggered, [&] { ++fired; });
    grid.show();
    // Qt checks shortcuts against the active window; without activation the shortcut could stay
    // silent for the wrong reason.
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid, eventturns::kBoundMs));

    struct Case {
        const char* name;
        QKeyCombination key;
        bool combo;
        const char* left;  // the edit's text after the key; "" when the key ends the edit
        std::vector<std::string> updates;
    };
    const Case cases[] = {
        {"Control+L", Qt::ControlModifier | Qt::Key_L, false, "abc", {}},
        {"Delete", QKeyCombination(Qt::Key_Delete), false, "bc", {}},
        {"Escape", QKeyCombination(Qt::Key_Escape), false, "", {}},
        {"Return", QKeyCombination(Qt::Key_Return), false, "", {"abc"}},
        {"Escape in the box", QKeyCombination(Qt::Key_Escape), true, "", {}},
        {"Return in the box", QKeyCombination(Qt::Key_Return), true, "", {"Dry"}},
    };
    for (const Case& c : cases) {
        // The Return cases store a text and each case binds another key, so counter, updates, cell
        // and shortcut are set anew.
        fired = 0;
        grid.updates.clear();
        info->SetCellText(0, "abc");
        shortcut.setShortcut(QKeySequence(c.key));
        QWidget* editor = nullptr;
        if (c.combo) {
            auto* combo = grid.OpenCellCombo(1, 1, {"Dry", "Wet"});
            ASSERT_NE(combo, nullptr) << c.name;
            // Closing the list would end the edit by itself: it stays open,
            // and the key goes to the box, which keeps it from the shortcut.
            ASSERT_TRUE(combo->view()->isVisible()) << c.name;
            // The cell's "abc" is not in the list, so an entry is chosen here; Return in the box
            // then reports "Dry".
            combo->setCurrentIndex(0);
            editor = combo;
        } else {
            auto* edit = grid.EditSubItem(1, 1);
            ASSERT_NE(edit, nullptr) << c.name;
            // Puts the cursor before the first letter and clears a selection, so Delete takes one
            // letter and "abc" becomes "bc".
            edit->setCursorPosition(0);
            editor = edit;
        }
        // Becomes null once the editor is destroyed, so the test can tell whether the key ended
        // the edit without touching a dead pointer.
        QPointer<QWidget> alive(editor);
        QTest::keyClick(editor, c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(fired, 0) << c.name;
        EXPECT_EQ(grid.updates, c.updates) << c.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (*c.left) {
            ASSERT_FALSE(alive.isNull()) << c.name;
            EXPECT_EQ(static_cast<QLineEdit*>(editor)->text().toStdString(), c.left) << c.name;
            // The edit is still open here. It is put back to "abc" and ended with Escape, so the
            // next case starts without an editor.
            static_cast<QLineEdit*>(editor)->setText("abc");
            QTest::keyClick(editor, Qt::Key_Escape);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            EXPECT_TRUE(alive.isNull()) << c.name;
        }
    }
}

}  // namespace

namespace {

// The widths must take in rows far down the tree. Root 300 holds the widest cell, 60 letters W,
// and heads a chain of six nodes. The last of them has indent 7, so its name needs 7 picture
// widths before it: with 16 pixels that is 112, plus the letter "d".
TEST(GridAutoSize, ColumnsFitTheWidestCellsOfALargeTree)
{
    CXSuperGridCtrl grid;
    grid.InsertColumn(0, "Name", Qt::AlignLeft, 20);
    grid.InsertColumn(1, "Value", Qt::AlignRight, 20);
    grid.SetImageList(TestRunImages());
    // Hundreds of short rows; one long cell and one deeply indented short
    // name far down the tree decide the widths.
    CTreeItem* parent = nullptr;
    for (int i = 0; i < 400; ++i) {
        CTreeItem* node = grid.InsertRootItem(Info("n" + std::to_string(i % 10)));
        if (i == 300) {
            node->GetItemInfo()->SetCellText(0, std::string(60, 'W'));
            parent = node;
        }
    }
    for (int depth = 0; depth < 6; ++depth)
        parent = grid.InsertItem(parent, Info("d"), false);
    // Has to come before the sizing, or the six nested nodes would have no rows to measure.
    grid.ExpandAll();
    grid.AutoSizeColumnsUseHeader();
    const QFontMetrics fm(grid.font());
    EXPECT_GE(grid.GetColumnWidth(1), fm.horizontalAdvance(QString(60, 'W')));
    EXPECT_GE(grid.GetColumnWidth(0), (6 + 1) * grid.ImageWidth() + fm.horizontalAdvance("d"));
    // The upper limit keeps the columns apart: the long text stands in column 1 and must not widen
    // column 0.
    EXPECT_LT(grid.GetColumnWidth(0), fm.horizontalAdvance(QString(60, 'W')));
}

}  // namespace
