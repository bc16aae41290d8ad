/*
 * Checks how the child windows of a multi-window area get their place, title and closing
 * behaviour. Reading, clamping and titling are static functions tested on plain values. The last
 * two tests put real frames into a QMdiArea and look at what reaches the "Frames" section of
 * DragPelmoraChildWindows.ini, under one "DimFrame" key per kind. Deletion of a closed frame is
 * only posted, so those tests deliver the deferred deletes before they look at the final state.
 */
#include <QMdiArea>
#include <QTest>

#include "analysis/wndmdichild.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "tests/analysis/app_fixture.h"

namespace fs = std::filesystem;

namespace {

using ChildFrame = AppFixture;

TEST_F(ChildFrame, SavedPlacementOrTheCascade)
{
    const fs::path file = Folder() / "DragPelmoraChildWindows.ini";
    for (int kind : {-1, 0, 3, 4})
        EXPECT_EQ(CWndMDIChild::ReadPlacement(file, kind), QRect(50, 50, 450, 400)) << kind;  // no file

    const struct {
        int kind;
        const char* stored;
        QRect expected;
    } cases[] = {
        {3, "80 80", QRect(80, 80, 450, 400)},          // two numbers: the cascade of the kind
        {-1, "1 2 3", QRect(40, 40, 450, 400)},
        {0, "1 2 3 4", QRect(50, 50, 450, 400)},        // shorter than 10 characters
        {4, "10 20 300 400", QRect(10, 20, 300, 400)},
        {0, "-5 20 640 480", QRect(-5, 20, 640, 480)},
        {3, "abc def ghi jkl", QRect(80, 80, 450, 400)},
    };
    for (const auto& c : cases) {
        // Rows that share a kind overwrite one key, so each row is written just before it is read.
        // With an entry too poor to use, the corner steps by 10 for each kind from 50: kind 3
        // gives 80, kind -1 gives 40.
        pelmora::profile::WriteString(file, "Frames", pelmora::FormatC("DimFrame %d", c.kind), c.stored);
        EXPECT_EQ(CWndMDIChild::ReadPlacement(file, c.kind), c.expected) << c.stored;
    }
}

TEST_F(ChildFrame, PlacementIsMovedIntoTheClientAreaNeverShrunk)
{
    // A frame too far right goes to 1024 - 450 = 574, one too low to 700 - 400 = 300. For the 1200
    // wide one 1024 - 1200 is negative, so the left edge wins and the right side hangs over.
    const QRect client(0, 0, 1024, 700);
    const struct {
        QRect saved, expected;
    } cases[] = {
        {QRect(2000, 10, 450, 400), QRect(574, 10, 450, 400)},
        {QRect(10, 900, 450, 400), QRect(10, 300, 450, 400)},
        {QRect(300, 50, 1200, 400), QRect(0, 50, 1200, 400)},   // wider than the client: its left edge
        {QRect(-30, -40, 450, 400), QRect(0, 0, 450, 400)},
        {QRect(50, 50, 450, 400), QRect(50, 50, 450, 400)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWndMDIChild::ClampToClient(c.saved, client), c.expected);
}

TEST_F(ChildFrame, TitlesByKind)
{
    EXPECT_EQ(CWndMDIChild::TitleOf(-1), QStringLiteral("Run manager"));
    EXPECT_EQ(CWndMDIChild::TitleOf(0), QStringLiteral("Time plot"));
    EXPECT_EQ(CWndMDIChild::TitleOf(3), QStringLiteral("Run loaded"));
    EXPECT_EQ(CWndMDIChild::TitleOf(4), QStringLiteral("Run Laps"));
    // A kind without a title of its own falls back to that of kind -1.
    EXPECT_EQ(CWndMDIChild::TitleOf(7), QStringLiteral("Run manager"));
}

TEST_F(ChildFrame, MovingWritesAtOnceResizingOnlyWhenTheFrameGoes)
{
    const fs::path file = Folder() / "DragPelmoraChildWindows.ini";
    QMdiArea area;
    area.resize(1000, 800);
    area.show();
    auto* frame = new CWndMDIChild(3);
    frame->setWidget(new QWidget);
    area.addSubWindow(frame);
    frame->PlaceInClient(area.viewport()->rect());
    frame->show();
    EXPECT_EQ(frame->geometry(), QRect(50, 50, 450, 400));
    EXPECT_EQ(frame->minimumSize(), QSize(300, 200));

    frame->move(120, 90);
    EXPECT_EQ(pelmora::profile::GetString(file, "Frames", "DimFrame 3", ""), "120 90 450 400");
    frame->resize(500, 420);
    EXPECT_EQ(pelmora::profile::GetString(file, "Frames", "DimFrame 3", ""), "120 90 450 400");
    frame->close();
    // The new size is stored as the frame goes, so its deletion has to run before the file is read
    // again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pelmora::profile::GetString(file, "Frames", "DimFrame 3", ""), "120 90 500 420");
}

TEST_F(ChildFrame, ClosingTheRunManagerClosesTheDocument)
{
    QMdiArea area;
    auto* manager = new CWndMDIChild(-1);
    auto* report = new CWndMDIChild(3);
    int documentCloses = 0;
    manager->SetDocumentCloser([&] {
        ++documentCloses;
        return true;
    });
    auto* refusing = new CWndMDIChild(-1);
    refusing->SetDocumentCloser([] { return false; });
    area.addSubWindow(refusing);
    // Kind 3 gets a closer as well, to show that closing such a frame does not call it: the count
    // stays 0.
    report->SetDocumentCloser([&] {
        ++documentCloses;
        return true;
    });
    area.addSubWindow(manager);
    area.addSubWindow(report);
    area.show();
    EXPECT_TRUE(report->close());
    EXPECT_EQ(documentCloses, 0);
    EXPECT_TRUE(manager->close());
    EXPECT_EQ(documentCloses, 1);
    EXPECT_FALSE(refusing->close());  // a document that stays keeps its manager
    // Removes the frame although its closer still answers false; the empty list below proves it.
    refusing->ForceClose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(area.subWindowList().isEmpty());
    EXPECT_EQ(pelmora::profile::GetString(Folder() / "DragPelmoraChildWindows.ini", "Frames", "DimFrame -1", "none"),
              "none");  // never placed, so nothing to keep
}

}  // namespace
