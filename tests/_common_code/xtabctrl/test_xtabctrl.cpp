#include "_common_code/xtabctrl/xtabctrl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "tests/analysis/plot/drawn_text.h"
#include "tests/support/event_turns.h"

namespace {

// A tab row shown offscreen, wide enough for all its tabs.
struct Tabs {
    Tabs()
    {
        tabs.resize(600, 30);
        tabs.show();
        (void)QTest::qWaitForWindowExposed(&tabs, eventturns::kBoundMs);
    }
    QPoint CloseGlyphOf(int index) const { return CXTabCtrl::CloseZone(tabs.tabRect(index)).center(); }
    QPoint LabelOf(int index) const { return tabs.tabRect(index).topLeft() + QPoint(6, tabs.tabRect(index).height() / 2); }
    void Click(QPoint at)
    {
        QTest::mouseMove(&tabs, at);
        QTest::mousePress(&tabs, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&tabs, Qt::LeftButton, {}, at);
    }
    CXTabCtrl tabs;
};

TEST(XTabCtrl, ClosableLabelsGetRoomForTheGlyph)
{
    struct Case {
        bool closeButtons;
        bool closable;
        const char* label;
    } cases[] = {{true, true, "ABC    "}, {true, false, "ABC"}, {false, true, "ABC"}, {false, false, "ABC"}};
    for (const Case& c : cases) {
        CXTabCtrl tabs;
        tabs.EnableCloseButtons(c.closeButtons);
        ASSERT_EQ(tabs.InsertItem(0, QStringLiteral("ABC"), c.closable), 0);
        EXPECT_EQ(tabs.tabText(0), QString::fromLatin1(c.label));
        EXPECT_EQ(tabs.ItemLabel(0), QStringLiteral("ABC"));
        tabs.SetItem(0, QStringLiteral("XY"));
        EXPECT_EQ(tabs.tabText(0).trimmed(), QStringLiteral("XY"));
    }
}

TEST(XTabCtrl, CloseGlyphOfAnUnselectedTabSelectsItThenAsksToCloseIt)
{
    Tabs t;
    t.tabs.InsertItem(0, QStringLiteral("1-1 - Spring"), true);
    t.tabs.InsertItem(1, QStringLiteral("1-2 - Spring"), true);
    t.tabs.InsertItem(2, QStringLiteral("Run compare"), false);
    QSignalSpy changed(&t.tabs, &CXTabCtrl::tabChanged);
    QSignalSpy close(&t.tabs, &CXTabCtrl::closeTabRequested);

    t.Click(t.CloseGlyphOf(1));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(close.count(), 0);  // posted, not sent
    ASSERT_TRUE(close.wait(eventturns::kBoundMs));
    EXPECT_EQ(close.at(0).at(0).toInt(), 1);
    // Nothing changed in the tabs themselves: the owner decides.
    EXPECT_EQ(t.tabs.count(), 3);
    EXPECT_TRUE(t.tabs.IsTabClosable(0));
    EXPECT_FALSE(t.tabs.IsTabClosable(2));
}

TEST(XTabCtrl, NoCloseRequestOutsideTheGlyphOrOnAnUnclosableTab)
{
    Tabs t;
    t.tabs.InsertItem(0, QStringLiteral("1-1 - Spring"), true);
    t.tabs.InsertItem(1, QStringLiteral("Run compare"), false);
    QSignalSpy close(&t.tabs, &CXTabCtrl::closeTabRequested);
    t.Click(t.LabelOf(0));
    t.Click(t.CloseGlyphOf(1));
    t.tabs.EnableCloseButtons(false);
    t.Click(t.CloseGlyphOf(0));
    // A request is posted: one would have been delivered by now.
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(close.count(), 0);
}

TEST(XTabCtrl, HoverLightsTheGlyphAndLeavingTurnsItOff)
{
    Tabs t;
    t.tabs.InsertItem(0, QStringLiteral("1-1 - Spring"), true);
    const auto move = [&](QPoint at) {
        QMouseEvent event(QEvent::MouseMove, at, t.tabs.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&t.tabs, &event);
    };
    move(t.CloseGlyphOf(0));
    EXPECT_EQ(t.tabs.HoveredCloseGlyph(), 0);
    EXPECT_EQ(t.tabs.HoveredTab(), 0);
    move(t.LabelOf(0));
    EXPECT_EQ(t.tabs.HoveredCloseGlyph(), -1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&t.tabs, &leave);
    EXPECT_EQ(t.tabs.HoveredTab(), -1);
}

TEST(XTabCtrl, DeletingATabKeepsTheFlagsOfTheOthers)
{
    CXTabCtrl tabs;
    tabs.InsertItem(0, QStringLiteral("A"), true);
    tabs.InsertItem(1, QStringLiteral("B"), true);
    tabs.InsertItem(2, QStringLiteral("C"), false);
    tabs.EnableTab(2, false);
    ASSERT_TRUE(tabs.DeleteItem(1));
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.ItemLabel(1), QStringLiteral("C"));
    EXPECT_FALSE(tabs.IsTabClosable(1));
    EXPECT_FALSE(tabs.IsTabEnabled(1));
    EXPECT_TRUE(tabs.IsTabClosable(0));
    EXPECT_FALSE(tabs.IsTabEnabled(5));
    tabs.DeleteAllItems();
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_FALSE(tabs.IsTabEnabled(0));
}

TEST(XTabCtrl, DisabledTabCannotBeChosen)
{
    Tabs t;
    t.tabs.InsertItem(0, QStringLiteral("A"), false);
    t.tabs.InsertItem(1, QStringLiteral("B"), false);
    t.tabs.EnableTab(1, false);
    QSignalSpy changed(&t.tabs, &CXTabCtrl::tabChanged);
    t.Click(t.LabelOf(1));
    EXPECT_EQ(t.tabs.currentIndex(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(t.tabs.SelectTab(1));
    EXPECT_FALSE(t.tabs.SelectNextTab(true));
    t.tabs.EnableTab(1, true);
    EXPECT_TRUE(t.tabs.SelectTabByName(QStringLiteral("B")));
    EXPECT_EQ(changed.count(), 1);  // selecting from code sends nothing
}

TEST(XTabCtrl, PagesFollowTheSelection)
{
    CXTabCtrl tabs;
    tabs.resize(300, 200);
    auto* first = new QWidget;
    auto* second = new QWidget;
    tabs.AddTab(first, QStringLiteral("One"));
    tabs.AddTab(second, QStringLiteral("Two"));
    tabs.show();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(second->pos(), QPoint(4, 28));  // attached at the page origin
    ASSERT_TRUE(tabs.SelectTab(1));
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    tabs.resize(320, 220);
    QCoreApplication::processEvents();
    EXPECT_EQ(second->geometry(), QRect(0, 24, 320, 196));
}

TEST(XTabCtrl, TextColours)
{
    CXTabCtrl::Colors c;
    c.selected = Qt::black;
    c.normal = Qt::darkGray;
    c.disabled = Qt::gray;
    c.mouseOver = Qt::blue;
    const QColor red(255, 0, 0);
    struct Case {
        bool mouseOverSet, enabled, selected, hovered, closeHot;
        QColor expected;
    } cases[] = {
        {false, false, true, true, true, Qt::gray},    {false, true, true, false, false, Qt::black},
        {false, true, true, true, true, red},          {false, true, false, true, true, Qt::darkGray},
        {true, true, false, true, false, Qt::blue},    {true, true, false, true, true, red},
        {true, true, false, false, false, Qt::darkGray},
    };
    for (const Case& k : cases) {
        c.mouseOverSet = k.mouseOverSet;
        EXPECT_EQ(CXTabCtrl::TextColor(c, k.enabled, k.selected, k.hovered, k.closeHot), k.expected);
    }
}

TEST(XTabCtrl, GlyphGeometry)
{
    const QRect tab(10, 0, 100, 20);
    EXPECT_EQ(CXTabCtrl::CloseZone(tab), QRect(92, 0, 18, 20));
    EXPECT_EQ(CXTabCtrl::GlyphOrigin(tab), QPoint(94, 6));
    const QList<QPoint> outline = CXTabCtrl::GlyphOutline(QPoint(0, 0));
    EXPECT_EQ(outline.first(), outline.last());
    EXPECT_EQ(outline.size(), 19);
    EXPECT_EQ(CXTabCtrl::GlyphInner(QPoint(0, 0)).size(), 15);
}

// A closable tab holds its whole label beside the glyph, and the glyph stays
// inside its own tab, clear of the frame's corner and of the next tab.
TEST(XTabCtrl, ClosableTabHoldsItsLabelAndTheGlyphInsideItsFrame)
{
    Tabs t;
    const QString labels[] = {QStringLiteral("Run compare"), QStringLiteral("1-1 - Morning session"),
                              QStringLiteral("1-2 - Morning session")};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(t.tabs.InsertItem(i, labels[i], i > 0), i);
    const QFontMetrics metrics(t.tabs.font());
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QRect tab = t.tabs.tabRect(i);
        EXPECT_GE(tab.width(), metrics.horizontalAdvance(labels[i]) + CXTabCtrl::kGlyphOffset + 4);
        const QPoint origin = CXTabCtrl::GlyphOrigin(tab);
        for (const QPoint& p : CXTabCtrl::GlyphOutline(origin)) {
            EXPECT_LE(p.x(), tab.right() - 4);
            EXPECT_GE(p.y(), tab.top() + 4);
            EXPECT_LE(p.y(), tab.bottom() - 4);
            EXPECT_TRUE(CXTabCtrl::CloseZone(tab).contains(p));
        }
    }
}

// A label holding "&" (a test named "A&B && C"), however the tab gets it:
// it reads back and is drawn as given, every "&" shown; the tab is wide
// enough for all of it; and no "&" is taken as the mark of a shortcut, so
// Alt+B chooses no tab.
TEST(XTabCtrl, ALabelHoldingAmpersandsIsShownAsItIsAndMakesNoShortcut)
{
    const QString name = QStringLiteral("1-1 - A&B && C");
    const struct {
        const char* how;
        bool closable;
        std::function<void(CXTabCtrl&)> give;
    } cases[] = {
        {"inserted, closable", true, [&](CXTabCtrl& t) { t.InsertItem(1, name, true); }},
        {"inserted", false, [&](CXTabCtrl& t) { t.InsertItem(1, name, false); }},
        {"renamed", true,
         [&](CXTabCtrl& t) {
             t.InsertItem(1, QStringLiteral("1-1 - Old"), true);
             t.SetItem(1, name);
         }},
        {"changed", false,
         [&](CXTabCtrl& t) {
             t.InsertItem(1, QStringLiteral("1-1 - Old"), false);
             t.ChangeTab(1, nullptr, name);
         }},
        {"added", true, [&](CXTabCtrl& t) { t.AddTab(nullptr, name, {}, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Tabs t;
        t.tabs.InsertItem(0, QStringLiteral("Run compare"), false);
        c.give(t.tabs);
        ASSERT_EQ(t.tabs.count(), 2);
        EXPECT_EQ(t.tabs.ItemLabel(1), name);
        if (!c.closable) {
            EXPECT_TRUE(t.tabs.SelectTabByName(name));
        }
        t.tabs.SelectTab(0);
        pelmora::plot::testing::DrawnText drawn;
        t.tabs.render(&drawn);
        EXPECT_EQ(drawn.Texts(), (QStringList{QStringLiteral("Run compare"), name}));
        EXPECT_GE(t.tabs.tabRect(1).width(),
                  QFontMetrics(t.tabs.font()).horizontalAdvance(name) + (c.closable ? CXTabCtrl::kGlyphOffset : 0));
        t.tabs.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&t.tabs, eventturns::kBoundMs));
        QTest::keyClick(&t.tabs, Qt::Key_B, Qt::AltModifier);
        EXPECT_EQ(t.tabs.currentIndex(), 0);
    }
}

}  // namespace
