/*
 * Tests the list control through its calls, through simulated mouse and key events, and through
 * what it paints, prints and exports. ListFixture builds and shows a list whose cell texts spell
 * their own position, so a check can tell where a cell came from; ComboFixture adds one combo cell
 * to it. Clicks go to positions obtained from GetSubItemRect, and signal spies are created before
 * the click they record. Printed pages are read back as PDF text, exported sheets through Python
 * with xlrd, and user messages through a MessageCapture that must exist before the call under
 * test.
 */
#include "_common_code/xlistctrl/xlistctrl.h"

#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xlistgeometry.h"
#include "_common_code/xlistctrl/xlistpainting.h"
#include "platform/notifier.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/event_turns.h"
#include "tests/support/pdf_tool.h"

#include <QListWidget>
#include <QPdfWriter>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

namespace {

// A list of `rows` x `columns` plain cells named "r<row>c<column>", shown.
class ListFixture : public ::testing::Test {
protected:
    // Columns are inserted before rows because InsertItem refuses a row while there is no column.
    // A failed assertion in here leaves Build alone, not the calling test.
    void Build(int rows, int columns, int width = 80)
    {
        list = std::make_unique<CXListCtrl>();
        list->resize(600, 300);
        for (int c = 0; c < columns; ++c)
            list->InsertColumn(c, QStringLiteral("Col %1").arg(c), Qt::AlignLeft, width);
        for (int r = 0; r < rows; ++r) {
            list->InsertItem(r, QStringLiteral("r%1c0").arg(r));
            for (int c = 1; c < columns; ++c)
                list->SetItemText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
        }
        list->show();
        // Mouse events and grabs need a window that is laid out and on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get(), eventturns::kBoundMs));
    }

    QPoint CellCentre(int row, int column) const
    {
        // Uses EXPECT and not ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns a point.
        QRect r;
        EXPECT_TRUE(list->GetSubItemRect(row, column, r));
        return r.center();
    }

    void Click(int row, int column) { Click(CellCentre(row, column)); }
    // The click goes to the viewport because cell rectangles are in its coordinates, in which the
    // header has no part.
    void Click(const QPoint& p) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p); }

    std::unique_ptr<CXListCtrl> list;
};

// --- bad arguments ------------------------------------------------------------

struct BadCall {
    const char* name;
    std::function<bool(CXListCtrl&, int row, int column)> call;  // true when it reports failure
};

TEST_F(ListFixture, BadRowOrColumnChangesNothing)
{
    // With 2 rows and 3 columns the valid indices are 0 to 1 and 0 to 2; the bad positions below
    // lie just outside either end. Each entry of the table turns its call's own way of reporting
    // failure (false, -1, 0 or an empty text) into true.
    Build(2, 3);
    // Marks a valid row, so that a bad call reaching the wrong row would show in the final checks.
    list->SetItemData(1, 77);
    const std::vector<BadCall> calls = {
        {"SetItemText", [](CXListCtrl& l, int r, int c) { return !l.SetItemText(r, c, "x", 1, 2); }},
        {"SetBold", [](CXListCtrl& l, int r, int c) { return !l.SetBold(r, c, true); }},
        {"SetCellBorder", [](CXListCtrl& l, int r, int c) { return !l.SetCellBorder(r, c, true); }},
        {"SetCheckbox", [](CXListCtrl& l, int r, int c) { return !l.SetCheckbox(r, c, 1); }},
        {"GetCheckbox", [](CXListCtrl& l, int r, int c) { return l.GetCheckbox(r, c) == -1; }},
        {"SetButton", [](CXListCtrl& l, int r, int c) { return !l.SetButton(r, c, true); }},
        {"SetProgress", [](CXListCtrl& l, int r, int c) { return !l.SetProgress(r, c); }},
        {"SetValueBar", [](CXListCtrl& l, int r, int c) { return !l.SetValueBar(r, c, 0, 1); }},
        {"SetItemImage", [](CXListCtrl& l, int r, int c) { return !l.SetItemImage(r, c, 1); }},
        {"SetItemToolTipText", [](CXListCtrl& l, int r, int c) { return !l.SetItemToolTipText(r, c, "t"); }},
        {"GetItemTextColor", [](CXListCtrl& l, int r, int c) { return l.GetItemTextColor(r, c) == 0; }},
        {"GetComboText", [](CXListCtrl& l, int r, int c) { return l.GetComboText(r, c).isEmpty(); }},
        {"GetBold", [](CXListCtrl& l, int r, int c) { return !l.GetBold(r, c); }},
        {"SetItemText colours only",
         [](CXListCtrl& l, int r, int c) { return !l.SetItemText(r, c, std::nullopt, 1, 2); }},
        {"SetItem", [](CXListCtrl& l, int r, int c) { return !l.SetItem({r, c, QStringLiteral("x"), 1}); }},
        {"GetCellBorder", [](CXListCtrl& l, int r, int c) { return !l.GetCellBorder(r, c); }},
        {"GetButton", [](CXListCtrl& l, int r, int c) { return !l.GetButton(r, c); }},
        {"GetButtonState", [](CXListCtrl& l, int r, int c) { return l.GetButtonState(r, c) == 0; }},
        {"GetItemBkColor", [](CXListCtrl& l, int r, int c) { return l.GetItemBkColor(r, c) == 0; }},
        {"GetProgressColor", [](CXListCtrl& l, int r, int c) { return l.GetProgressColor(r, c) == 0; }},
        {"GetItemToolTipText", [](CXListCtrl& l, int r, int c) { return l.GetItemToolTipText(r, c).isEmpty(); }},
        {"GetProgress", [](CXListCtrl& l, int r, int c) { return !l.GetProgress(r, c); }},
        {"GetValueBar", [](CXListCtrl& l, int r, int c) { return !l.GetValueBar(r, c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"Update and delete bars", [](CXListCtrl& l, int r, int c) {
             // These four are called for their effect alone, so the entry reports true. The test
             // shows that they return normally, and the cell checks at the end that texts, check
             // boxes and bold are unchanged.
             l.UpdateProgress(r, c, 50);
             l.DeleteProgress(r, c);
             l.UpdateValueBar(r, c, 0.5f);
             l.DeleteValueBar(r, c);
             return true;
         }},
    };
    // One index is bad at a time, so a call that checks just the row or just the column is caught.
    const std::pair<int, int> bad[] = {{-1, 0}, {2, 0}, {0, -1}, {0, 3}};
    for (const BadCall& call : calls)
        for (const auto& [row, column] : bad) {
            EXPECT_TRUE(call.call(*list, row, column)) << call.name << " " << row << "," << column;
        }
    // Row operations.
    EXPECT_FALSE(list->SetItemData(5, 1));
    // A bad row reads as 0, the same answer a row holding the value 0 would give.
    EXPECT_EQ(list->GetItemData(-1), 0u);
    EXPECT_FALSE(list->SetEnabled(2, false));
    EXPECT_FALSE(list->GetEnabled(-1));
    EXPECT_FALSE(list->DeleteItem(2));
    EXPECT_FALSE(list->SetCurSel(9));
    // -1 marks a bad column. For a valid column, 0 means no header check box, 1 unchecked and 2
    // checked, as the header tests below use them.
    EXPECT_EQ(list->GetHeaderCheckedState(3), -1);
    EXPECT_FALSE(list->SetHeaderCheckedState(-1, 1));
    EXPECT_EQ(list->CountCheckedItems(7), 0);
    // Nothing changed.
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemData(1), 77u);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(list->GetItemText(r, c), QStringLiteral("r%1c%2").arg(r).arg(c));
            // -1 stands for a cell without a check box, so no bad call has created one.
            EXPECT_EQ(list->GetCheckbox(r, c), -1);
            EXPECT_FALSE(list->GetBold(r, c));
        }
}

TEST_F(ListFixture, RowsNeedAColumnAndANonNegativeIndex)
{
    list = std::make_unique<CXListCtrl>();
    // -1 reports that nothing was inserted, here for want of a column and below for a negative
    // index.
    EXPECT_EQ(list->InsertItem(0, "no columns"), -1);
    list->InsertColumn(0, "A");
    EXPECT_EQ(list->InsertItem(-1, "negative"), -1);
    // An index past the end is not an error: the row is appended and its real index, 0, is
    // returned.
    EXPECT_EQ(list->InsertItem(5, "appended"), 0);
    EXPECT_EQ(list->GetItemCount(), 1);
}

// --- cell attributes ----------------------------------------------------------

TEST_F(ListFixture, InsertWithColorsColoursOnlyTheFirstCell)
{
    Build(0, 3);
    ASSERT_EQ(list->InsertItemWithColors(0, "a", MakeColorRef(255, 0, 0), MakeColorRef(0, 0, 255)), 0);
    EXPECT_EQ(list->GetItemTextColor(0, 0), MakeColorRef(255, 0, 0));
    EXPECT_EQ(list->GetItemBkColor(0, 0), MakeColorRef(0, 0, 255));
    // A cell without a colour of its own reports the list's window colour. Colors() holds a
    // QColor, so it is rebuilt as a COLORREF to compare.
    const COLORREF window = MakeColorRef(list->Colors().window.red(), list->Colors().window.green(),
                                         list->Colors().window.blue());
    EXPECT_EQ(list->GetItemBkColor(0, 1), window);
}

TEST_F(ListFixture, SetItemTextWithoutTextChangesOnlyTheColours)
{
    Build(1, 2);
    // std::nullopt means "leave the text alone", which differs from an empty string, itself a
    // text.
    ASSERT_TRUE(list->SetItemText(0, 1, std::nullopt, MakeColorRef(1, 2, 3), MakeColorRef(4, 5, 6)));
    EXPECT_EQ(list->GetItemText(0, 1), "r0c1");
    EXPECT_EQ(list->GetItemTextColor(0, 1), MakeColorRef(1, 2, 3));
    EXPECT_EQ(list->GetItemBkColor(0, 1), MakeColorRef(4, 5, 6));
    // The checked colours follow the resulting colours when not given.
    EXPECT_EQ(list->GetCell(0, 1)->checkedTextColor, MakeColorRef(1, 2, 3));
    EXPECT_EQ(list->GetCell(0, 1)->checkedBackColor, MakeColorRef(4, 5, 6));
}

TEST_F(ListFixture, SwapRowsMovesCellsSelectionAndTheCurrentRow)
{
    Build(3, 2);
    // Row 0 gets a colour, a data value and the selection, so that each can be followed to row 2.
    list->SetItemText(0, 1, std::nullopt, MakeColorRef(1, 2, 3));
    list->SetItemData(0, 7);
    list->SetCurSel(0);
    ASSERT_TRUE(list->SwapRows(0, 2));
    EXPECT_EQ(list->GetItemText(2, 0), "r0c0");
    EXPECT_EQ(list->GetItemText(0, 1), "r2c1");
    EXPECT_EQ(list->GetItemTextColor(2, 1), MakeColorRef(1, 2, 3));
    EXPECT_EQ(list->GetItemData(2), 7u);
    EXPECT_EQ(list->GetCurSel(), 2);
    // Qt keeps the current index apart from the selection, so both have to move with the row.
    EXPECT_EQ(list->currentIndex().row(), 2);
    EXPECT_FALSE(list->SwapRows(0, 3));
    EXPECT_FALSE(list->SwapRows(-1, 0));
    // Still the result of the first swap: the two refused swaps moved nothing.
    EXPECT_EQ(list->GetItemText(0, 0), "r2c0");
}

TEST_F(ListFixture, DeleteValueBarKeepsTheColours)
{
    Build(1, 2);
    list->SetValueBar(0, 1, -2.0f, 2.0f, true, "", MakeColorRef(0, 128, 0), MakeColorRef(128, 0, 0));
    list->UpdateValueBar(0, 1, 1.5f);
    list->DeleteValueBar(0, 1);
    // The starting values differ from the expected ones, so that each check proves the call wrote
    // its output.
    float lo = 0, hi = 0, value = 9;
    COLORREF positive = 0, negative = 0;
    // False says that the cell has no bar, yet the outputs are filled: the range is back at -1 to
    // 1 and the value at 0, while both colours outlive the deletion.
    EXPECT_FALSE(list->GetValueBar(0, 1, &lo, &hi, nullptr, nullptr, &positive, &negative, nullptr, &value));
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(positive, MakeColorRef(0, 128, 0));
    EXPECT_EQ(negative, MakeColorRef(128, 0, 0));
}

TEST_F(ListFixture, ColumnZeroEndsWhereColumnOneBegins)
{
    Build(3, 3, 90);
    QRect first, second;
    ASSERT_TRUE(list->GetSubItemRect(1, 0, first));
    ASSERT_TRUE(list->GetSubItemRect(1, 1, second));
    // Compares left + width because QRect::right() is one less and would leave an apparent gap of
    // a pixel.
    EXPECT_EQ(first.left() + first.width(), second.left());
    EXPECT_EQ(first.width(), 90);
}

// --- mouse --------------------------------------------------------------------

TEST_F(ListFixture, ClickTogglesACheckBoxAndTellsTheParent)
{
    Build(2, 2);
    // A cell's check box state is 0 for unchecked, 1 for checked and 2 for indeterminate.
    list->SetCheckbox(0, 1, 0);
    list->SetCheckbox(1, 1, 2);
    QSignalSpy pressed(list.get(), &CXListCtrl::btnLButtonDown);
    QSignalSpy clicked(list.get(), &CXListCtrl::checkboxClicked);
    QSignalSpy selected(list.get(), &CXListCtrl::clickSelected);
    Click(0, 1);
    EXPECT_EQ(list->GetCheckbox(0, 1), 1);
    // Fatal on failure, because the next lines index the first recorded signal.
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 0);
    EXPECT_EQ(clicked[0][1].toInt(), 1);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(selected.count(), 1);
    // The control remembers the cell of the last click, row and column separately.
    EXPECT_EQ(list->GetLastItem(), 0);
    EXPECT_EQ(list->GetLastSubItem(), 1);
    // Indeterminate stays indeterminate, but the click is still reported.
    Click(1, 1);
    EXPECT_EQ(list->GetCheckbox(1, 1), 2);
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(ListFixture, NotClickableCheckBoxDoesNotToggle)
{
    Build(1, 2);
    // The last argument makes the box not clickable: it still has a state, but a click neither
    // changes nor reports it.
    list->SetCheckbox(0, 1, 0, false, false);
    QSignalSpy clicked(list.get(), &CXListCtrl::checkboxClicked);
    Click(0, 1);
    EXPECT_EQ(list->GetCheckbox(0, 1), 0);
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(ListFixture, DisabledRowEmitsNothingAndIsNotSelected)
{
    Build(2, 2);
    list->SetCheckbox(1, 1, 0);
    list->SetEnabled(1, false);
    QSignalSpy pressed(list.get(), &CXListCtrl::btnLButtonDown);
    QSignalSpy clicked(list.get(), &CXListCtrl::checkboxClicked);
    QSignalSpy selected(list.get(), &CXListCtrl::clickSelected);
    // Clicks both the check box cell and the plain cell, since the row is disabled as a whole.
    Click(1, 1);
    Click(1, 0);
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(list->GetCheckbox(1, 1), 0);
    // -1 means that no row is selected, so the clicks did not select the disabled row either.
    EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(ListFixture, PushButtonReportsThePressTwice)
{
    Build(2, 2);
    list->SetButton(0, 1, true, 1);
    QSignalSpy pressed(list.get(), &CXListCtrl::btnLButtonDown);
    Click(0, 1);
    // A press on a push button sends the signal twice, and one on a plain cell once, so the count
    // below goes from 2 to 3. A receiver must expect the pair.
    EXPECT_EQ(pressed.count(), 2);
    // Read after the release: the state is the one given to SetButton, so the click has not
    // changed it.
    EXPECT_EQ(list->GetButtonState(0, 1), 1);
    Click(1, 0);
    EXPECT_EQ(pressed.count(), 3);
    EXPECT_EQ(list->GetCurSel(), 1);
}

TEST_F(ListFixture, PressOnAnEmptyListDoesNothing)
{
    Build(0, 2);
    QSignalSpy pressed(list.get(), &CXListCtrl::btnLButtonDown);
    QSignalSpy selected(list.get(), &CXListCtrl::clickSelected);
    Click(QPoint(20, 20));
    // A list without rows stays silent, unlike a click below existing rows, which is reported with
    // row -1.
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_EQ(selected.count(), 0);
}

TEST_F(ListFixture, ClickBelowTheRowsReportsNoRow)
{
    Build(2, 2);
    QSignalSpy selected(list.get(), &CXListCtrl::clickSelected);
    // y = 250 lies inside the 300 pixel high list but below its two rows.
    Click(QPoint(20, 250));
    ASSERT_EQ(selected.count(), 1);
    // Row and column are both -1, even though x = 20 lies within column 0. A receiver has to check
    // for this before using them as indices.
    EXPECT_EQ(selected[0][0].toInt(), -1);
    EXPECT_EQ(selected[0][1].toInt(), -1);
}

TEST_F(ListFixture, HeaderClickSetsEveryCheckBoxWithoutACheckBoxSignal)
{
    Build(3, 2);
    list->SetHeaderCheckedState(1, 1);
    list->SetCheckbox(0, 1, 0);
    // "Not clickable" bars the user's click on the cell, not a change made through the header.
    list->SetCheckbox(1, 1, 1, false, false);  // not clickable: set all the same
    list->SetCheckbox(2, 1, 2);
    QSignalSpy clicked(list.get(), &CXListCtrl::checkboxClicked);
    QSignalSpy column(list.get(), &CXListCtrl::columnClicked);
    CXHeaderCtrl* header = list->GetHeaderCtrl();
    // The section's position is asked for in viewport coordinates, the same ones the click uses;
    // half the height keeps the point off the edges.
    const QPoint headerPoint(header->sectionViewportPosition(1) + 20, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerPoint);
    // The click takes the header from 1 to 2 and sets the rows to 1, whatever they held before: 0,
    // 1 and 2 here. The second click takes the header back to 1 and the rows to 0.
    EXPECT_EQ(list->GetHeaderCheckedState(1), 2);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(list->GetCheckbox(r, 1), 1) << r;
    // Rows changed through the header send no checkboxClicked, so a receiver has to listen to
    // columnClicked, which comes once per click.
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(column.count(), 1);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerPoint);
    EXPECT_EQ(list->GetHeaderCheckedState(1), 1);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(list->GetCheckbox(r, 1), 0) << r;
    // A column without a header check box changes nothing.
    list->SetCheckbox(0, 0, 0);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(10, header->height() / 2));
    EXPECT_EQ(list->GetCheckbox(0, 0), 0);
}

TEST_F(ListFixture, HeaderCheckBoxFollowsTheRows)
{
    Build(2, 2);
    list->SetHeaderCheckedState(1, 1);
    list->SetCheckbox(0, 1, 0);
    list->SetCheckbox(1, 1, 1);
    // One checked row of two is not enough: the header counts as checked once every row is. The
    // click on row 0 completes the set (2), and the one on row 1 breaks it again (1).
    EXPECT_EQ(list->GetHeaderCheckedState(1), 1);
    Click(0, 1);
    EXPECT_EQ(list->GetHeaderCheckedState(1), 2);
    Click(1, 1);
    EXPECT_EQ(list->GetHeaderCheckedState(1), 1);
    EXPECT_EQ(list->CountCheckedItems(1), 1);
}

// --- combo cells --------------------------------------------------------------

class ComboFixture : public ListFixture {
protected:
    // Only cell (1, 1) is a combo, starting with choice 0, "Dry". A fatal failure in here keeps
    // the test body from running, so the tests can rely on a shown list.
    void SetUp() override
    {
        Build(3, 2, 120);
        choices = {"Dry", "Wet", "Damp"};
        list->SetComboBox(1, 1, true, &choices, 5, 0);
    }

    void PressDropButton(int row)
    {
        QRect r;
        ASSERT_TRUE(list->GetSubItemRect(row, 1, r));
        // Three pixels in from the right edge hits the drop button; the centre of the 120 pixel
        // wide cell does not, as the test of a press outside the button shows.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 3, r.center().y()));
    }

    QStringList choices;
};

TEST_F(ComboFixture, PressOnTheDropButtonOpensTheChoices)
{
    EXPECT_EQ(list->GetComboText(1, 1), "Dry");
    PressDropButton(1);
    CXComboList* combo = list->GetComboList();
    // Fatal, because the pointer is used right after; without an open drop-down GetComboList
    // returns null.
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetCurSel(), 0);
    // Opening the choices also selects the row.
    EXPECT_EQ(list->GetCurSel(), 1);
}

TEST_F(ComboFixture, PressOnTheCellOutsideTheButtonOpensNothing)
{
    Click(1, 1);
    EXPECT_EQ(list->GetComboList(), nullptr);
}

TEST_F(ComboFixture, EscapeRestoresTheText)
{
    PressDropButton(1);
    CXComboList* combo = list->GetComboList();
    ASSERT_NE(combo, nullptr);
    // Keys go to the list box inside the drop-down, not to the list control.
    QTest::keyClick(combo->ListBox(), Qt::Key_Down);
    // Shown 50 ms later.
    (void)QTest::qWaitFor([&] { return list->GetComboText(1, 1) == QStringLiteral("Wet"); }, eventturns::kBoundMs);
    // Repeats the waited condition, so that running out of time is reported together with the text
    // actually found.
    ASSERT_EQ(list->GetComboText(1, 1), QStringLiteral("Wet"));
    QSignalSpy selection(list.get(), &CXListCtrl::comboSelection);
    QTest::keyClick(combo->ListBox(), Qt::Key_Escape);
    // The text is back as soon as the key has been handled, while the drop-down goes away later,
    // from the event loop. It is checked again after that, so that closing does not write the
    // dropped choice back.
    EXPECT_EQ(list->GetComboText(1, 1), "Dry");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetComboList() == nullptr; }, eventturns::kBoundMs));
    EXPECT_EQ(list->GetComboText(1, 1), "Dry");
    EXPECT_EQ(selection.count(), 0);
}

TEST_F(ComboFixture, ReturnCommitsAndReportsEvenAnUnchangedChoice)
{
    QSignalSpy selection(list.get(), &CXListCtrl::comboSelection);
    PressDropButton(1);
    ASSERT_NE(list->GetComboList(), nullptr);
    QTest::keyClick(list->GetComboList()->ListBox(), Qt::Key_Return);
    (void)QTest::qWaitFor([&] { return selection.count() == 1; }, eventturns::kBoundMs);
    ASSERT_EQ(selection.count(), 1);
    // The signal carries the row and column of the cell; the chosen text is read from the cell
    // itself.
    EXPECT_EQ(selection[0][0].toInt(), 1);
    EXPECT_EQ(selection[0][1].toInt(), 1);
    EXPECT_EQ(list->GetComboText(1, 1), "Dry");
    // The first drop-down has to be gone before the next press, or the test could pick up the old
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetComboList() == nullptr; }, eventturns::kBoundMs));

    PressDropButton(1);
    ASSERT_NE(list->GetComboList(), nullptr);
    // Moves the choice directly instead of by keys; Return then commits whatever is current, here
    // index 2, "Damp".
    list->GetComboList()->SetCurSel(2);
    QTest::keyClick(list->GetComboList()->ListBox(), Qt::Key_Return);
    (void)QTest::qWaitFor([&] { return selection.count() == 2; }, eventturns::kBoundMs);
    ASSERT_EQ(selection.count(), 2);
    EXPECT_EQ(list->GetComboText(1, 1), "Damp");
}

TEST_F(ComboFixture, EmptyTextOpensWithTheFirstChoiceWrittenIntoTheCell)
{
    // The cell's text is now none of the choices, so there is no current one to open with. The
    // first choice is taken and, even before any key, written into the cell.
    list->SetCellText(1, 1, "");
    PressDropButton(1);
    ASSERT_NE(list->GetComboList(), nullptr);
    EXPECT_EQ(list->GetComboList()->GetCurSel(), 0);
    EXPECT_EQ(list->GetComboText(1, 1), "Dry");
}

TEST_F(ComboFixture, ComboWithoutChoicesOpensNothing)
{
    // Two empty strings count as no choices at all, although the list passed in has entries.
    QStringList none = {"", ""};
    list->SetComboBox(2, 1, true, &none);
    PressDropButton(2);
    EXPECT_EQ(list->GetComboList(), nullptr);
}

TEST_F(ComboFixture, ThirdFocusLossCancels)
{
    PressDropButton(1);
    CXComboList* combo = list->GetComboList();
    ASSERT_NE(combo, nullptr);
    QSignalSpy escape(combo, &CXComboList::vkEscape);
    // Opening the drop-down may already have cost it the focus, so the count is read and not
    // assumed to be 0. The loop brings it to 2: from 0 it makes two calls, from 1 a single one.
    // The next loss is then the third.
    const int before = combo->FocusLossCount();
    for (int i = before; i < 2; ++i)
        combo->OnKillFocus();
    EXPECT_EQ(escape.count(), 0);
    combo->OnKillFocus();
    EXPECT_EQ(escape.count(), 1);
}

TEST_F(ComboFixture, LetterKeyWithoutMatchSendsNothing)
{
    PressDropButton(1);
    CXComboList* combo = list->GetComboList();
    ASSERT_NE(combo, nullptr);
    QSignalSpy keys(combo, &CXComboList::keyDown);
    // None of "Dry", "Wet" and "Damp" starts with Z, so the key has no effect to report; W finds
    // "Wet" and is reported once.
    QTest::keyClick(combo->ListBox(), Qt::Key_Z);
    EXPECT_EQ(keys.count(), 0);
    QTest::keyClick(combo->ListBox(), Qt::Key_W);
    EXPECT_EQ(keys.count(), 1);
}

// --- tooltips -----------------------------------------------------------------

TEST_F(ListFixture, TooltipIsTheCellsTextCutTo79)
{
    Build(2, 2);
    list->SetItemToolTipText(1, 1, QString(100, 'x'));
    // The tool id is row * 1000 + column + 1, here 1002. Adding 1 keeps cell (0, 0) from having
    // the id 0.
    EXPECT_EQ(list->OnToolHitTest(CellCentre(1, 1)), 1 * 1000 + 1 + 1);
    EXPECT_EQ(list->OnNeedToolTipText(CellCentre(1, 1)), QString(79, 'x'));
    EXPECT_TRUE(list->OnNeedToolTipText(CellCentre(0, 1)).isEmpty());
    // No row reaches y = 280, and -1 says that there is no tool there.
    EXPECT_EQ(list->OnToolHitTest(QPoint(10, 280)), -1);
    list->DeleteAllToolTips();
    EXPECT_TRUE(list->OnNeedToolTipText(CellCentre(1, 1)).isEmpty());
}

// --- painting -----------------------------------------------------------------

QColor PixelAt(CXListCtrl& list, const QPoint& viewportPoint)
{
    // Grabbing the viewport rather than the whole control keeps the image in the coordinates of
    // GetSubItemRect. The grab paints at once, so changes made just before it are included.
    const QImage shot = list.viewport()->grab().toImage();
    return shot.pixelColor(viewportPoint);
}

// The label of a checkbox cell in the focused, selected row is drawn in the
// selection's text colour: it needs the selection background to be read.
TEST_F(ListFixture, CheckboxLabelOfTheSelectedRowStaysReadable)
{
    Build(2, 2, 120);
    list->SetFullRowSelect(true);
    list->SetCheckbox(0, 1, 1);
    list->SetCurSel(0);
    // The row is drawn with the selection colours of a focused list, so the window must be active
    // and hold the focus before the grab.
    list->activateWindow();
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get(), eventturns::kBoundMs));
    ASSERT_TRUE(list->hasFocus());
    QRect cell;
    ASSERT_TRUE(list->GetSubItemRect(0, 1, cell));
    const QImage shot = list->viewport()->grab().toImage();
    const QColor back = list->Colors().highlight;
    EXPECT_EQ(shot.pixelColor(cell.right() - 3, cell.center().y()), back);
    // The label "r0c1" right of the box stands out from what it is drawn on.
    const xlist::Rect r{cell.left(), cell.top(), cell.left() + cell.width(), cell.top() + cell.height()};
    // Asks the painting code's own geometry where the label goes. The rectangle handed to it has
    // exclusive right and bottom edges, hence left + width above and not QRect::right().
    const xlist::Rect text = xlist::CheckboxTextRect(r, xlist::CheckboxRect(r, false));
    // Sampled near the right end of the label's area, beyond the short text, to learn the colour
    // behind the letters.
    const QColor drawnOn = shot.pixelColor(text.right - 3, cell.center().y());
    int label = 0;
    for (int x = text.left; x < text.right - 1; ++x)
        for (int y = text.top; y < text.bottom - 1; ++y)
            label += shot.pixelColor(x, y) != drawnOn ? 1 : 0;
    // Letters drawn in the colour they stand on would count 0; a few differing pixels are not
    // taken as proof of a readable label.
    EXPECT_GT(label, 10);
}

TEST_F(ListFixture, ValueBarWithAnEmptyRangeShowsItsBackgroundOnly)
{
    Build(2, 2, 120);
    // Minimum and maximum are both 1, so there is no span to measure the value against, and only
    // the grey background may appear. Row 1 is the counterpart: the value 2 in the range 0 to 2
    // fills the bar with the positive colour.
    list->SetValueBar(0, 1, 1.0f, 1.0f, true, "", MakeColorRef(0, 200, 0), MakeColorRef(200, 0, 0),
                      MakeColorRef(224, 224, 224));
    list->UpdateValueBar(0, 1, 1.0f);
    list->SetValueBar(1, 1, 0.0f, 2.0f, false, "", MakeColorRef(0, 200, 0), MakeColorRef(200, 0, 0),
                      MakeColorRef(224, 224, 224));
    list->UpdateValueBar(1, 1, 2.0f);
    QRect empty, full;
    list->GetSubItemRect(0, 1, empty);
    list->GetSubItemRect(1, 1, full);
    EXPECT_EQ(PixelAt(*list, QPoint(empty.left() + 10, empty.center().y())), QColor(224, 224, 224));
    EXPECT_EQ(PixelAt(*list, QPoint(full.left() + 10, full.center().y())), QColor(0, 200, 0));
}

TEST_F(ListFixture, CheckedButtonWithItsOwnBackgroundIsLightened)
{
    Build(2, 2, 120);
    // The empty text keeps letters away from the centre, where the pixel is taken.
    list->SetItemText(0, 1, "", MakeColorRef(0, 0, 0), MakeColorRef(200, 100, 150));
    list->SetCheckbox(0, 1, 1, true);
    // The last argument is a checked background of the cell's own, and it is shown as given. Row 0
    // has none and gets its normal background lightened, from (200, 100, 150) to (239, 209, 224).
    list->SetItemText(1, 1, "", MakeColorRef(0, 0, 0), MakeColorRef(200, 100, 150), -1, MakeColorRef(10, 20, 30));
    list->SetCheckbox(1, 1, 1, true);
    QRect same, own;
    list->GetSubItemRect(0, 1, same);
    list->GetSubItemRect(1, 1, own);
    EXPECT_EQ(PixelAt(*list, same.center()), QColor(239, 209, 224));
    EXPECT_EQ(PixelAt(*list, own.center()), QColor(10, 20, 30));
}

TEST_F(ListFixture, MergedRowShowsItsFirstCellAcrossTheRow)
{
    Build(1, 3, 100);
    list->InsertItemEx(1, "Section", MakeColorRef(0, 0, 0), MakeColorRef(255, 255, 0), true);
    // Gives the covered cell a text. The sample near the right edge of column 2 must still show
    // the yellow of the row's first cell.
    list->SetItemText(1, 2, "hidden");
    QRect last;
    list->GetSubItemRect(1, 2, last);
    EXPECT_EQ(PixelAt(*list, QPoint(last.right() - 3, last.center().y())), QColor(255, 255, 0));
}

// --- paper --------------------------------------------------------------------

std::string PdfText(const std::filesystem::path& pdf)
{
    return pdftool::Text(QString::fromStdString(pdf.string())).toStdString();
}

TEST_F(ListFixture, PageFourOfSevenColumnsHoldsRowsTenToNineteenAndColumnsZeroToTwo)
{
    Build(25, 7);
    pelmora::testing::TempFolder folder;
    const auto pdf = folder.Path() / "page.pdf";
    {
        // The block ends the painter first and then the writer, which completes the PDF before it
        // is read.
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setResolution(300);
        QPainter painter(&writer);
        const QRect area(0, 0, writer.width(), writer.height() / 2);
        // Pages count from 1 and run across the columns before going down. Seven columns at 3 a
        // page need 3 pages side by side, so pages 1 to 3 hold rows 0 to 9 and page 4 starts again
        // at column 0 with rows 10 to 19.
        list->PrintPage(painter, area, 4, 30, 3, 10);
    }
    const std::string text = PdfText(pdf);
    for (int r = 10; r < 20; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NE(text.find("r" + std::to_string(r) + "c" + std::to_string(c)), std::string::npos) << r << "," << c;
    // The trailing "c" makes the search precise: "r9c" can match row 9 alone. In the search for
    // "c3" below, the heading "Col 3" does not match, because of its capital and its space.
    EXPECT_EQ(text.find("r9c"), std::string::npos);
    EXPECT_EQ(text.find("r20c"), std::string::npos);
    EXPECT_EQ(text.find("c3"), std::string::npos);
}

TEST_F(ListFixture, PagePastTheLastDrawsNothing)
{
    Build(5, 2);
    QImage page(200, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    const QFont before = painter.font();
    // Five rows and two columns fit on one page of 2 columns by 10 rows, so page 2 is past the
    // end; page 0 below lies before the first.
    list->PrintPage(painter, QRect(0, 0, 200, 200), 2, 10, 2, 10);
    list->PrintPage(painter, QRect(0, 0, 200, 200), 0, 10, 2, 10);
    // The painter belongs to the caller, so its font has to be as before even when nothing is
    // drawn.
    EXPECT_EQ(painter.font(), before);
    painter.end();
    QImage white(200, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_EQ(page, white);
}

// A text wider than its cell is shortened at a word: the words that fit, then
// the ellipsis; a single word too long for the cell is cut with it.
TEST(ListWordEllipsis, TextThatDoesNotFitEndsWithTheWordsThatFitAndAnEllipsis)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    const QFontMetrics m(font);
    const QString dots(QChar(0x2026));
    // The widths are measured, not written as numbers, so the cases hold for whatever font stands
    // in for Arial on the machine.
    const auto w = [&](const QString& t) { return m.horizontalAdvance(t); };
    struct Case {
        QString text;
        int width;
        QString shown;
    };
    // The second case has room for "Bristol Dragway Race" and the ellipsis, but "Race" is a cut
    // word, so the text falls back to "Bristol Dragway". The last but one loses just its trailing
    // space and gets no ellipsis. The last has no word boundary to fall back to, so it must match
    // Qt's own cut within the word.
    const Case cases[] = {
        {"Bristol Dragway Raceway", w("Bristol Dragway Raceway"), "Bristol Dragway Raceway"},
        {"Bristol Dragway Raceway", w("Bristol Dragway Race") + w(dots), "Bristol Dragway" + dots},
        {"Bristol Dragway Raceway", w("Bristol Dragway") + w(dots), "Bristol Dragway" + dots},
        {"Bristol Dragway Raceway", w("Bristol Dr") + w(dots), "Bristol" + dots},
        {"Bristol  Dragway  Raceway", w("Bristol  Dragway  R") + w(dots), "Bristol  Dragway" + dots},
        {"Bristol Dragway ", w("Bristol Dragway"), "Bristol Dragway"},
        {"Supercalifragilistic", w("Supercal") + w(dots), m.elidedText("Supercalifragilistic", Qt::ElideRight, w("Supercal") + w(dots))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xlist::ElideAtWord(c.text, m, c.width), c.shown) << c.text.toStdString() << " in " << c.width;
    // Makes sure that letters remain: the comparison with Qt alone would also pass if both gave
    // nothing but the ellipsis.
    EXPECT_TRUE(xlist::ElideAtWord("Supercalifragilistic", m, w("Supercal") + w(dots)).startsWith("Super"));
}

TEST_F(ListFixture, APrintedCellTooNarrowForItsTextEndsAtAWordWithAnEllipsis)
{
    Build(1, 1);
    list->SetItemText(0, 0, QStringLiteral("Bristol Dragway Raceway"));
    pelmora::testing::TempFolder folder;
    const auto pdf = folder.Path() / "page.pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setResolution(300);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(40);
        // Built for the writer, so that the text is measured at its 300 dpi and not at the
        // screen's resolution.
        const QFontMetrics m(font, &writer);
        // The cell has room for the cut word "Race", so a cut at a letter would print it; its
        // absence below proves the cut at the word.
        const int width = m.horizontalAdvance(QStringLiteral("Bristol Dragway Race") + QChar(0x2026));
        QPainter painter(&writer);
        list->PrintPage(painter, QRect(0, 0, width, 200), 1, 40, 1, 1);
    }
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Bristol Dragway\u2026"), std::string::npos) << text;
    EXPECT_EQ(text.find("Race"), std::string::npos) << text;
}

// --- spreadsheet --------------------------------------------------------------

std::string ReadSheet(const std::filesystem::path& file)
{
    // Prints text cells alone. Errors come back in the result too, because the command joins the
    // error output to the normal one, so a failed read shows up in the comparison.
    const std::string script =
        "import sys, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
        "for r in range(s.nrows):\n"
        "    for c in range(s.ncols):\n"
        "        if s.cell(r, c).ctype == xlrd.XL_CELL_TEXT:\n"
        "            print('%d,%d=%s' % (r, c, s.cell(r, c).value))\n";
    const auto scriptPath = file.parent_path() / "read.py";
    // The temporary stream closes here, so the script is complete before Python starts.
    std::ofstream(scriptPath) << script;
    std::string out;
    const std::string command = "/usr/bin/python3 '" + scriptPath.string() + "' '" + file.string() + "' 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST_F(ListFixture, ExportPutsTheRowsBelowTheHeaderRows)
{
    Build(0, 3);
    list->InsertItem(0, "Run 1");
    list->SetItemText(0, 2, "12.5");
    list->SetValueBar(0, 1, -1.0f, 1.0f);
    list->UpdateValueBar(0, 1, 0.25f);
    list->InsertItemEx(1, "Merged", 0, MakeColorRef(255, 255, 255), true);
    list->SetItemText(1, 1, "not exported");
    pelmora::testing::TempFolder folder;
    const auto file = folder.Path() / "runs.xls";
    // Each entry is row, column and text. The 2 passed to the export reserves two heading rows, so
    // row 0 of the list lands in row 2 of the sheet.
    const XListExportHeader headers[] = {{0, 0, "Report"}, {1, 1, "Value"}};
    ASSERT_TRUE(list->ExportToSpreadsheet(QString::fromStdString(file.string()), headers, 2));
    // The bar's value 0.25 is written as the text "0.250". The merged row gives its first cell
    // only, so "not exported" must not appear.
    EXPECT_EQ(ReadSheet(file), "0,0=Report\n1,1=Value\n2,0=Run 1\n2,1=0.250\n2,2=12.5\n3,0=Merged\n");
}

TEST_F(ListFixture, FailedExportIsReportedAndLeavesNoFile)
{
    Build(1, 1);
    pelmora::testing::TempFolder folder;
    // Has to exist before the export, so that the message is captured here.
    pelmora::MessageCapture messages;
    const auto file = folder.Path() / "no-such-folder" / "runs.xls";
    EXPECT_FALSE(list->ExportToSpreadsheet(QString::fromStdString(file.string()), nullptr, 0));
    ASSERT_EQ(messages.Messages().size(), 1u);
    // The message names the file, the reason and what to do.
    const std::string& told = messages.Messages()[0].text;
    // rfind with position 0 can match at the very start only, so this is a test for a prefix.
    EXPECT_EQ(told.rfind("The spreadsheet '" + file.string() + "' cannot be saved: no such file or directory.\n", 0),
              0u)
        << told;
    EXPECT_NE(told.find("Check the disk and the folder"), std::string::npos) << told;
    EXPECT_FALSE(std::filesystem::exists(file));
    // An empty name writes nothing and says nothing.
    EXPECT_FALSE(list->ExportToSpreadsheet(QString(), nullptr, 0));
    // Still 1, the message from the first export: the call with an empty name added none.
    EXPECT_EQ(messages.Messages().size(), 1u);
}

// A sheet keeps 16384 rows, 256 columns, 255 letters a cell and Windows-1252
// letters only. A list that goes past any of them is not written, and the
// message (also handed to the caller) names each limit; a list exactly at
// the limits is written whole.
TEST_F(ListFixture, ExportRefusesAListTheSpreadsheetCannotKeepWhole)
{
    // Ends the message of every refused case, whichever limit was passed.
    const std::string tail = "\nWhat to do: export a list that keeps within these limits.";
    const struct {
        const char* what;
        int rows, columns;
        bool heading;
        std::function<void(CXListCtrl&)> fill;
        std::string told;  // after the first line; empty: the list fits
    } cases[] = {
        {"rows below a heading", 16384, 1, true, {},
         "\n- Rows: the list needs 16385 rows (16384 rows of the list below 1 heading row); the spreadsheet has "
         "16384."},
        {"rows at the limit below a heading", 16383, 1, true, {}, ""},
        {"rows at the limit", 16384, 1, false, {}, ""},
        {"columns", 1, 257, false, {}, "\n- Columns: the list needs 257 columns; the spreadsheet has 256."},
        {"columns at the limit", 1, 256, false, {}, ""},
        {"a long cell", 2, 2, false,
         [](CXListCtrl& l) {
             // The message names the first cell in row order and counts from 1: row 1, column 1
             // with 256 characters, although this cell is filled first and is longer.
             l.SetItemText(1, 1, QString(300, u'x'));
             l.SetItemText(0, 0, QString(256, u'y'));
         },
         "\n- Cell length: 2 cells have more than 255 characters, the most a cell keeps (row 1, column 1 of the list "
         "has 256)."},
        {"a cell at the length limit", 1, 1, false, [](CXListCtrl& l) { l.SetItemText(0, 0, QString(255, u'x')); },
         ""},
        {"letters beyond Windows-1252", 2, 2, false,
         [](CXListCtrl& l) {
             // Two cells but two distinct letters: "Ł" is in both and is named once, followed by
             // "ź". The letters that fit are not listed. The first such cell is index (0, 1), told
             // as row 1, column 2.
             l.SetItemText(0, 1, QString::fromUtf8("\xc5\x81\xc3\xb3\x64\xc5\xba"));  // Łódź: ó is a Windows-1252 letter
             l.SetItemText(1, 0, QString::fromUtf8("\xc5\x81\xc3\xa9"));              // Łé
         },
         "\n- Letters: 2 cells have letters that the spreadsheet's Windows-1252 text cannot keep: \"\xc5\x81\" "
         "\"\xc5\xba\" (the first in row 1, column 2 of the list)."},
        {"more letters than the message names", 2, 1, false,
         [](CXListCtrl& l) {
             // Twelve Greek letters; the second cell repeats one past the tenth and one before it.
             l.SetItemText(0, 0, QString::fromUtf8("\u03b1\u03b2\u03b3\u03b4\u03b5\u03b6\u03b7\u03b8\u03b9\u03ba"
                                                   "\u03bb\u03bc"));
             // Both letters were already met in the first cell. Ten of its twelve are named and
             // the rest counted, so the total stays at "2 more" while the number of cells goes up
             // to 2.
             l.SetItemText(1, 0, QString::fromUtf8("\u03bc\u03b1"));
         },
         "\n- Letters: 2 cells have letters that the spreadsheet's Windows-1252 text cannot keep: \"\u03b1\" "
         "\"\u03b2\" \"\u03b3\" \"\u03b4\" \"\u03b5\" \"\u03b6\" \"\u03b7\" \"\u03b8\" \"\u03b9\" \"\u03ba\" and 2 more (the "
         "first in row 1, column 1 of the list)."},
        {"Windows-1252 letters", 1, 1, false,
         [](CXListCtrl& l) { l.SetItemText(0, 0, QString::fromUtf8("\xe2\x82\xac \xc3\xa9 \xc3\xbf")); }, ""},
    };
    for (const auto& c : cases) {
        // A fresh list for each case, never shown: the export needs no window.
        list = std::make_unique<CXListCtrl>();
        for (int col = 0; col < c.columns; ++col)
            list->InsertColumn(col, QStringLiteral("Col %1").arg(col));
        for (int r = 0; r < c.rows; ++r)
            list->InsertItem(r, QStringLiteral("r%1").arg(r));
        // The last column is filled too: a column is lost only with a text in it.
        list->SetItemText(0, c.columns - 1, QStringLiteral("last"));
        if (c.fill)
            c.fill(*list);
        pelmora::testing::TempFolder folder;
        const auto file = folder.Path() / "runs.xls";
        // A file of that name from before stays as it was when nothing is written.
        std::ofstream(file) << "earlier";
        const XListExportHeader heading[] = {{0, 0, "Report"}};
        // Made anew for each case, so its count starts at 0 and messages of earlier cases do not
        // add up.
        pelmora::MessageCapture messages;
        QString why;
        const bool written = list->ExportToSpreadsheet(QString::fromStdString(file.string()),
                                                       c.heading ? heading : nullptr, c.heading ? 1 : 0, &why);
        if (c.told.empty()) {
            EXPECT_TRUE(written) << c.what << ": " << why.toStdString();
            EXPECT_TRUE(messages.Messages().empty()) << c.what;
            // Read back whole: its last row and last column are there.
            const std::string sheet = ReadSheet(file);
            // An index from 0 that includes the heading row. For 16383 rows below a heading it is
            // 16382 + 1 = 16383, the last of the 16384 rows a sheet has.
            const int lastRow = c.rows - 1 + (c.heading ? 1 : 0);
            EXPECT_NE(sheet.find(std::to_string(lastRow) + ",0="), std::string::npos) << c.what;
            // "last" was put in the list's row 0, which is sheet row 1 below a heading and row 0
            // without one. For 256 columns the search is for "0,255=".
            EXPECT_NE(sheet.find(std::to_string(c.heading ? 1 : 0) + "," + std::to_string(c.columns - 1) + "="),
                      std::string::npos)
                << c.what;
            continue;
        }
        EXPECT_FALSE(written) << c.what;
        // The whole text is compared, so the order is fixed as well: the file, the reason, the
        // limits passed, the fate of the old file and the advice.
        const std::string expected = "The spreadsheet '" + file.string() +
                                     "' was not written: the list holds more than a spreadsheet of this kind keeps." +
                                     c.told + "\nThe file of that name stays as it was." + tail;
        EXPECT_EQ(messages.Messages().size(), 1u) << c.what;
        // Skips to the next case instead of ending the test, so one missing message neither hides
        // the other cases nor leads to reading an empty list.
        if (messages.Messages().empty())
            continue;
        EXPECT_EQ(messages.Messages()[0].text, expected) << c.what;
        EXPECT_EQ(why.toStdString(), expected) << c.what;
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier") << c.what;
    }
}

// No file of that name before: the message does not speak of one.
TEST_F(ListFixture, RefusedExportWithoutAnEarlierFile)
{
    Build(1, 1);
    // One character past the limit of 255 is enough for a refusal.
    list->SetItemText(0, 0, QString(256, u'x'));
    pelmora::testing::TempFolder folder;
    const auto file = folder.Path() / "runs.xls";
    pelmora::MessageCapture messages;
    EXPECT_FALSE(list->ExportToSpreadsheet(QString::fromStdString(file.string()), nullptr, 0));
    // The refusal itself is still told; only its sentence about the earlier file is left out.
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text.find("stays as it was"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace

namespace {

// --- header -------------------------------------------------------------------

int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match)
{
    int n = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=. The
    // area has to lie within the image, as pixelColor has no valid colour for a point outside.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (match(image.pixelColor(x, y)))
                ++n;
    return n;
}

// The static border widens the header by two border widths past the right
// edge of the list's rows, and only while it is set; an unknown property
// changes nothing.
TEST_F(ListFixture, StaticBorderWidensTheHeaderByTwoBorders)
{
    Build(2, 3);
    CXHeaderCtrl* header = list->GetHeaderCtrl();
    const int plain = header->width();
    // Without the border the header is as wide as the rows, which gives the later widths a known
    // base.
    ASSERT_EQ(plain, list->viewport()->width());
    EXPECT_TRUE(header->SetProperty(CXHeaderCtrl::kStaticBorder, 1));
    EXPECT_EQ(header->width(), plain + 2 * CXHeaderCtrl::kBorderWidth);
    list->resize(500, 300);
    // Lets pending layout events run before the widths are compared.
    QApplication::processEvents();
    // The border is added to the new width, so a resize neither loses it nor adds it a second
    // time.
    EXPECT_EQ(header->width(), list->viewport()->width() + 2 * CXHeaderCtrl::kBorderWidth);
    EXPECT_TRUE(header->SetProperty(CXHeaderCtrl::kStaticBorder, 0));
    EXPECT_EQ(header->width(), list->viewport()->width());
    EXPECT_FALSE(header->SetProperty(9, 1));
    EXPECT_EQ(header->width(), list->viewport()->width());
}

TEST_F(ListFixture, HeaderLabelsAreBlueAndTheCheckImageShowsOnlyWhenSet)
{
    Build(1, 2, 150);
    CXHeaderCtrl* header = list->GetHeaderCtrl();
    // The limits are loose because smoothing blends the edges of the letters with the background.
    // The two tests exclude each other, one wanting blue above 200 and the other below 60, so a
    // blue label is not counted as a check mark.
    auto blueish = [](QColor c) { return c.blue() > 200 && c.red() < 80 && c.green() < 80; };
    auto dark = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
    // A strip 14 pixels wide where column 1 draws its image, set in from the section's left edge
    // by the header's spacing.
    const QRect imageArea(header->sectionViewportPosition(1) + header->GetSpacing(), 0, 14, header->height());
    QImage shot = header->viewport()->grab().toImage();
    EXPECT_GT(CountPixels(shot, QRect(0, 0, 150, header->height()), blueish), 5);
    EXPECT_EQ(CountPixels(shot, imageArea, dark), 0);  // image 0: nothing drawn
    list->SetHeaderCheckedState(1, 2);
    // The earlier image is a snapshot, so the header is grabbed again after the change.
    shot = header->viewport()->grab().toImage();
    EXPECT_GT(CountPixels(shot, imageArea, dark), 3);  // the check mark
}

TEST_F(ComboFixture, DropDownHoldsWholeRowsPlusFourPixels)
{
    PressDropButton(1);
    CXComboList* combo = list->GetComboList();
    ASSERT_NE(combo, nullptr);
    // The row height is asked from the list box because it depends on the font and the style.
    const int rowHeight = combo->ListBox()->sizeHintForRow(0);
    ASSERT_GT(rowHeight, 0);
    // No remainder means that no row is cut off at the lower edge. With rows of 20 pixels, a list
    // box of 60 passes and makes the drop-down 64 high.
    EXPECT_EQ(combo->ListBox()->height() % rowHeight, 0);
    EXPECT_EQ(combo->height(), combo->ListBox()->height() + 4);
}

}  // namespace
