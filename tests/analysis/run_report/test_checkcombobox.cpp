// The check combo: the packed value and tick, the joined text, and ticking in
// the open list without closing it.
#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "analysis/run_report/checkcombobox.h"

namespace {

TEST(CheckComboBox, ValuesAndTicksShareTheWordWithoutDisturbingEachOther)
{
    CCheckComboBox combo;
    const std::uint32_t values[] = {0u, 1u, 12345u, 2147483647u};
    for (std::uint32_t v : values) {
        const int i = combo.AddString(QString::number(v));
        combo.SetCheck(i, true);
        combo.SetItemValue(i, v);
        EXPECT_EQ(combo.GetItemValue(i), v);
        EXPECT_EQ(combo.GetCheck(i), 1) << v;   // setting the value keeps the tick
        combo.SetCheck(i, false);
        EXPECT_EQ(combo.GetItemValue(i), v);
        EXPECT_EQ(combo.GetCheck(i), 0);
    }
    combo.SetItemValue(0, 0x80000001u);          // the top bit has no room
    EXPECT_EQ(combo.GetItemValue(0), 1u);
    EXPECT_EQ(combo.SetCheck(99, true), -1);
}

TEST(CheckComboBox, TextJoinsTheTickedItemsInSortedOrder)
{
    CCheckComboBox combo;
    for (const char* name : {"Tulsa", "Bristol", "Memphis"})
        combo.AddString(name);
    EXPECT_EQ(combo.itemText(0), "Bristol");
    EXPECT_EQ(combo.GetText(), "");
    combo.SetCheck(2, true);
    combo.SetCheck(0, true);
    EXPECT_EQ(combo.GetText(), "Bristol; Tulsa");
    combo.SelectAll(false);
    EXPECT_EQ(combo.GetText(), "");

    // Emptying the list leaves no ticked text behind.
    combo.SetCheck(1, true);
    EXPECT_EQ(combo.GetText(), "Memphis");
    combo.clear();
    EXPECT_EQ(combo.GetText(), "");
}

TEST(CheckComboBox, ClickAndSpaceToggleWhileTheListStaysOpen)
{
    CCheckComboBox combo;
    for (const char* name : {"A", "B", "C"})
        combo.AddString(name);
    combo.resize(200, 24);
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    QSignalSpy changes(&combo, &CCheckComboBox::selChange);
    QSignalSpy closes(&combo, &CCheckComboBox::closeUp);
    combo.showPopup();
    QAbstractItemView* list = combo.view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect second = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(combo.GetCheck(1), 1);
    EXPECT_TRUE(list->isVisible());
    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(combo.GetCheck(2), 1);
    EXPECT_EQ(changes.count(), 2);
    combo.hidePopup();
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(combo.GetText(), "B; C");
}

}  // namespace
