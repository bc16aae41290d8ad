// The check combo: the packed value and tick, the joined text, and ticking in
// the open list without closing it.
#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTest>

#include <array>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/run_report/checkcombobox.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/pdf_tool.h"
#include "tests/support/event_turns.h"

namespace {

// Fills the combo with `names` and shows it on the screen, 200 pixels wide;
// false when it was not exposed in time.
[[nodiscard]] bool ShowWith(CCheckComboBox& combo, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        combo.AddString(name);
    combo.resize(200, 24);
    combo.show();
    return QTest::qWaitForWindowExposed(&combo, eventturns::kBoundMs);
}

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
    ASSERT_TRUE(ShowWith(combo, {"A", "B", "C"}));
    QSignalSpy changes(&combo, &CCheckComboBox::selChange);
    QSignalSpy closes(&combo, &CCheckComboBox::closeUp);
    combo.showPopup();
    QAbstractItemView* list = combo.view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window(), eventturns::kBoundMs));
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

// A style that shows a combo's open list as a menu and, as menus do on many
// desktops, marks only the ticked items.
class TicksOnlyMenuStyle : public QProxyStyle {
public:
    TicksOnlyMenuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && element == CE_MenuItem && !item->checked) {
            QStyleOptionMenuItem plain = *item;
            plain.checkType = QStyleOptionMenuItem::NotCheckable;
            QProxyStyle::drawControl(element, &plain, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The click that opens the list presses on the box and is released where the
// list now lies: on the item the list shows over the box (its current item,
// the first one the box was given, as "None" is in the criteria editor).
// That release toggles nothing; a click on that item then toggles it once,
// and the list stays open.
TEST(CheckComboBox, TheClickThatOpensTheListTicksNothing)
{
    TicksOnlyMenuStyle style;  // lays the open list over the box
    CCheckComboBox combo;
    combo.setStyle(&style);
    for (const char* name : {"None", "Bristol", "Tulsa"})
        combo.AddString(name);
    const int none = combo.findText(QStringLiteral("None"));
    ASSERT_EQ(combo.currentIndex(), none);
    combo.SetCheck(none, true);
    combo.setGeometry(100, 300, 200, 24);  // room above the box for the list's first line
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo, eventturns::kBoundMs));
    QSignalSpy changes(&combo, &CCheckComboBox::selChange);

    const QPoint onBox = combo.rect().center();
    QTest::mousePress(&combo, Qt::LeftButton, {}, onBox);
    QAbstractItemView* list = combo.view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window(), eventturns::kBoundMs));
    const QPoint underPointer = list->viewport()->mapFromGlobal(combo.mapToGlobal(onBox));
    ASSERT_EQ(list->indexAt(underPointer).row(), none);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, underPointer);
    EXPECT_EQ(combo.GetCheck(none), 1);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(list->isVisible());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, underPointer);
    EXPECT_EQ(combo.GetCheck(none), 0);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(list->isVisible());

    // A double click is two clicks: the second press comes as the double
    // click itself, and toggles the item back.
    const QPoint global = list->viewport()->mapToGlobal(underPointer);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, underPointer, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, {});
        QApplication::sendEvent(list->viewport(), &event);
    }
    EXPECT_EQ(combo.GetCheck(none), 0);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(list->isVisible());
    combo.hidePopup();
    EXPECT_EQ(combo.GetText(), "");
}

// Only the left button ticks: a click of the right or the middle button on
// an item of the open list, single or double, ticks nothing, sends no
// change and leaves the list open; a left click then still ticks the item.
TEST(CheckComboBox, AClickOfAnotherButtonOnAnItemTicksNothing)
{
    CCheckComboBox combo;
    ASSERT_TRUE(ShowWith(combo, {"None", "Bristol", "Tulsa"}));
    QSignalSpy changes(&combo, &CCheckComboBox::selChange);
    QSignalSpy closes(&combo, &CCheckComboBox::closeUp);
    QSignalSpy activated(&combo, &QComboBox::activated);
    QSignalSpy current(&combo, &QComboBox::currentIndexChanged);
    combo.showPopup();
    QAbstractItemView* list = combo.view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window(), eventturns::kBoundMs));
    const int bristol = combo.findText(QStringLiteral("Bristol"));
    const QPoint onItem = list->visualRect(list->model()->index(bristol, 0)).center();
    const QPoint global = list->viewport()->mapToGlobal(onItem);

    const struct {
        const char* name;
        Qt::MouseButton button;
        bool twice;
    } cases[] = {
        {"a right click", Qt::RightButton, false},
        {"a right double click", Qt::RightButton, true},
        {"a middle click", Qt::MiddleButton, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QEvent::Type> events = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease};
        if (c.twice)
            events.insert(events.end(), {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease});
        for (const QEvent::Type type : events) {
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent event(type, onItem, global, c.button, down ? c.button : Qt::NoButton, {});
            QApplication::sendEvent(list->viewport(), &event);
        }
        for (int i = 0; i < combo.count(); ++i)
            EXPECT_EQ(combo.GetCheck(i), 0) << combo.itemText(i).toStdString();
        EXPECT_EQ(changes.count(), 0);
        EXPECT_TRUE(list->isVisible());
    }
    EXPECT_EQ(activated.count(), 0);
    EXPECT_EQ(current.count(), 0);
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(combo.GetText(), "");

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onItem);
    EXPECT_EQ(combo.GetCheck(bristol), 1);
    EXPECT_EQ(changes.count(), 1);
    combo.hidePopup();
    EXPECT_EQ(combo.GetText(), "Bristol");
}

// Every item of the open list has its check box before its text, an empty
// one while it is not ticked, whatever the style shows the list as.
TEST(CheckComboBox, EveryItemOfTheOpenListShowsItsCheckBox)
{
    TicksOnlyMenuStyle ticksOnly;
    for (QStyle* style : {static_cast<QStyle*>(nullptr), static_cast<QStyle*>(&ticksOnly)}) {
        SCOPED_TRACE(style ? "a style that marks ticked items only" : "the program's style");
        CCheckComboBox combo;
        if (style)
            combo.setStyle(style);
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            combo.AddString(name);
        combo.SetCheck(1, true);
        combo.resize(200, 24);
        combo.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo, eventturns::kBoundMs));
        combo.showPopup();
        QAbstractItemView* list = combo.view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window(), eventturns::kBoundMs));
        // The current row is painted as selected: keep it off the rows looked at.
        list->setCurrentIndex(QModelIndex());
        const QImage shown = list->viewport()->grab().toImage();
        const int boxWidth = QFontMetrics(combo.font()).height() + QFontMetrics(combo.font()).leading() + 6;
        // The box part of a row, and whether anything is drawn on it (it is
        // not all of the colour of its corner).
        const auto box = [&](int row) {
            const QRect r = list->visualRect(list->model()->index(row, 0));
            const QImage part = shown.copy(r.left(), r.top() + 1, boxWidth, r.height() - 2);
            const QRgb background = part.pixel(0, 0);
            bool marked = false;
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    marked = marked || part.pixel(x, y) != background;
            return std::make_pair(marked, part);
        };
        const auto [alphaMarked, alpha] = box(0);
        const auto [betaMarked, beta] = box(1);
        const auto [gammaMarked, gamma] = box(2);
        EXPECT_TRUE(alphaMarked) << "no box before an unticked item";
        EXPECT_TRUE(gammaMarked) << "no box before an unticked item";
        EXPECT_TRUE(betaMarked);
        EXPECT_EQ(alpha, gamma);  // two empty boxes alike
        EXPECT_NE(alpha, beta);   // the tick shows
        combo.hidePopup();
    }
}

// An item of a hundred characters, listed before the box shows or after,
// ticked or not, widens neither the box nor the window it is laid out in:
// both keep the size they have with short items.
TEST(CheckComboBox, AnItemOfAHundredCharactersWidensNeitherTheBoxNorItsWindow)
{
    const QString hundred = QString(67, QLatin1Char('W')) + QStringLiteral(" CHAMPIONNAT DES DRAGSTERS 2026 X");
    ASSERT_EQ(hundred.size(), 100);
    // The box's size hint, its least size hint, the box and the window.
    using Widths = std::array<int, 4>;
    enum class Long { None, BeforeShown, AfterShown, AfterShownTicked };
    const auto laidOut = [&](Long added) {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("Championship")));
        auto* combo = new CCheckComboBox;
        layout->addWidget(combo);
        for (const char* name : {"Nationals", "Winter series"})
            combo->AddString(QString::fromLatin1(name));
        if (added == Long::BeforeShown)
            combo->AddString(hundred);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, eventturns::kBoundMs));
        if (added == Long::AfterShown || added == Long::AfterShownTicked) {
            const int index = combo->AddString(hundred);
            if (added == Long::AfterShownTicked)
                combo->SetCheck(index, true);
            window.adjustSize();
        }
        QApplication::processEvents();
        return Widths{combo->sizeHint().width(), combo->minimumSizeHint().width(), combo->width(), window.width()};
    };
    const Widths shortOnly = laidOut(Long::None);
    EXPECT_EQ(laidOut(Long::BeforeShown), shortOnly) << "listed before the box shows";
    EXPECT_EQ(laidOut(Long::AfterShown), shortOnly) << "listed after the box shows";
    EXPECT_EQ(laidOut(Long::AfterShownTicked), shortOnly) << "listed after and ticked";
}

// The joined text of a closed combo too narrow for it ends with an ellipsis,
// so the user sees that there is more.
TEST(CheckComboBox, AJoinedTextThatDoesNotFitEndsWithAnEllipsis)
{
    CCheckComboBox combo;
    for (const char* name : {"Bristol Dragway", "Gainesville Raceway", "Pomona"})
        combo.SetCheck(combo.AddString(name), true);
    const QString whole = QStringLiteral("Bristol Dragway; Gainesville Raceway; Pomona");
    ASSERT_EQ(combo.GetText(), whole);
    pelmora::testing::TempFolder folder;
    const auto printed = [&](int width) {
        combo.resize(width, 24);
        const QString pdf = QString::fromStdString((folder.Path() / "combo.pdf").string());
        {
            QPdfWriter writer(pdf);
            QPainter painter(&writer);
            painter.scale(writer.logicalDpiX() / 96.0, writer.logicalDpiY() / 96.0);
            combo.render(&painter);
        }
        return pdftool::PageText(pdf, 1).simplified();
    };
    const QString wide = printed(600);
    EXPECT_EQ(wide, whole);
    const QString narrow = printed(150);
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
    EXPECT_TRUE(narrow.startsWith(QStringLiteral("Bristol"))) << narrow.toStdString();
    EXPECT_LT(narrow.size(), whole.size());
}

}  // namespace
