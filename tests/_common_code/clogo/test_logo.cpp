/*
 * Tests where the logo button sits at the right end of a toolbar row, when it gives way to the
 * bars, and how it answers the mouse and a missing picture. The placement rule is checked first as
 * plain rectangle arithmetic, then in a shown window, where RecalcPosition is called after each
 * resize.
 */
#include "_common_code/clogo/logo.h"
#include "tests/support/event_turns.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

TEST(LogoPlacement, TopRightCornerHiddenWhileABarReachesUnder)
{
    const QRect row(0, 20, 800, 40);
    const QSize button(140, 40);
    struct Case {
        QList<QRect> bars;
        bool visible;
    } cases[] = {
        {{}, true},
        {{QRect(0, 20, 400, 40)}, true},
        {{QRect(0, 20, 400, 40), QRect(400, 20, 258, 40)}, true},   // ends one pixel before the logo
        {{QRect(0, 20, 400, 40), QRect(400, 20, 259, 40)}, false},  // reaches under it
        {{QRect(700, 20, 50, 40)}, false},
        {{QRect()}, true},                                          // empty entries are skipped
    };
    for (const Case& c : cases) {
        const CBitmapButtonLogo::Placement p = CBitmapButtonLogo::ComputePlacement(row, button, 2, c.bars);
        // The margin of 2 comes off the right end: 800 - 2 - 140 = 658. A hidden logo still gets
        // this rectangle; only the flag depends on the bars.
        EXPECT_EQ(p.rect, QRect(800 - 142, 20, 140, 40));
        EXPECT_EQ(p.visible, c.visible) << c.bars.size();
    }
}

TEST(LogoButton, NarrowingTheWindowUnderAToolbarHidesItWideningShowsIt)
{
    QMainWindow window;
    auto* bar = new QToolBar(&window);
    for (int i = 0; i < 8; ++i)
        bar->addAction(QStringLiteral("Button %1").arg(i));
    window.addToolBar(Qt::TopToolBarArea, bar);
    window.setCentralWidget(new QWidget(&window));
    auto* logo = new CBitmapButtonLogo(&window);
    logo->setFixedSize(100, 30);
    window.resize(1600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, eventturns::kBoundMs));
    logo->RecalcPosition();
    EXPECT_TRUE(logo->isVisible());
    EXPECT_EQ(logo->geometry().right() + 1, window.width() - logo->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));

    // Leaves 50 pixels beyond the bar's preferred width, too few for the 100 pixel logo, so the
    // two must overlap.
    window.resize(bar->sizeHint().width() + 50, 400);
    QCoreApplication::processEvents();
    logo->RecalcPosition();
    EXPECT_FALSE(logo->isVisible());

    window.resize(1600, 400);
    QCoreApplication::processEvents();
    logo->RecalcPosition();
    EXPECT_TRUE(logo->isVisible());
}

TEST(LogoButton, OnePressSendsOneClick)
{
    QMainWindow window;
    auto* logo = new CBitmapButtonLogo(&window);
    logo->setFixedSize(100, 30);
    QSignalSpy spy(logo, &CBitmapButtonLogo::logoClicked);
    QTest::mousePress(logo, Qt::LeftButton, {}, QPoint(10, 10));
    // The click is sent on the press; the release below must not add a second one.
    EXPECT_EQ(spy.count(), 1);
    QTest::mouseRelease(logo, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(spy.count(), 1);
    QTest::mousePress(logo, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(spy.count(), 1);
}

TEST(LogoButton, MissingPictureKeepsItsSizeAndPaintsNothing)
{
    CBitmapButtonLogo logo;
    logo.setFixedSize(100, 30);
    logo.SetPicturePath(QStringLiteral("/nonexistent/Logo_03.bmp"));
    QPixmap canvas(100, 30);
    canvas.fill(Qt::green);
    // Empty render flags leave out the widget's background, which would otherwise cover the green,
    // so a changed pixel could only come from the logo's own painting.
    logo.render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(logo.size(), QSize(100, 30));
    EXPECT_EQ(canvas.toImage().pixelColor(50, 15), QColor(Qt::green));
}

}  // namespace
