// A long task of the core shows a box with its count over the windows, which
// go on answering meanwhile; a short task shows nothing.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "_common_code/xwinapp/xapplication.h"
#include "platform/notifier.h"

namespace {

QProgressDialog* ShownBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QProgressDialog*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

class ProgressBox : public ::testing::Test {
protected:
    void TearDown() override { pelmora::SetProgressHandler({}); }
};

TEST_F(ProgressBox, ALongTaskShowsItsCountAndStaysUntilItsEnd)
{
    pelmora::InstallProgressBoxHandler(0, 0);
    QWidget window;
    window.show();
    // Queued before the task: it runs only if the task keeps the event loop going.
    QString seen;
    bool modal = false, stays = false;
    QTimer::singleShot(0, [&] {
        QProgressDialog* box = ShownBox();
        if (!box)
            return;
        seen = box->findChild<QLabel*>()->text();
        modal = box->windowModality() == Qt::ApplicationModal;
        // Neither the window's close button nor Escape takes it away.
        box->close();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
        stays = box->isVisible();
    });
    {
        pelmora::ProgressTask task("Registering the tests", 5);
        for (int done = 0; done < 5; ++done)
            task.Step(done);
    }
    EXPECT_EQ(seen, QStringLiteral("Registering the tests\n0 of 5"));
    EXPECT_TRUE(modal);
    EXPECT_TRUE(stays);
    EXPECT_EQ(ShownBox(), nullptr);
    EXPECT_FALSE(pelmora::ProgressRunning());
}

TEST_F(ProgressBox, AShortTaskShowsNothing)
{
    pelmora::InstallProgressBoxHandler();
    bool shown = false;
    {
        pelmora::ProgressTask task("Registering the tests", 3);
        for (int done = 0; done < 3; ++done) {
            task.Step(done);
            shown = shown || ShownBox() != nullptr;
        }
    }
    EXPECT_FALSE(shown);
}

}  // namespace
