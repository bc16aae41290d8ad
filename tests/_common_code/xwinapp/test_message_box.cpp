// The program's message box puts the default button the caller names, so that
// Enter answers with it.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "_common_code/xwinapp/xapplication.h"
#include "platform/notifier.h"

namespace {

struct Case {
    pelmora::MessageButtons buttons;
    int defaultButton;
    int enterAnswers;
};

class MessageBoxDefault : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { pelmora::SetMessageHandler({}); }
};

TEST_P(MessageBoxDefault, EnterAnswersWithTheNamedDefault)
{
    pelmora::InstallMessageBoxHandler();
    bool pressed = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                QTest::keyClick(box, Qt::Key_Return);
                pressed = true;
            }
        }
    });
    const int answer = pelmora::ShowMessage("Exit?", pelmora::MessageIcon::Warning, GetParam().buttons, {},
                                            GetParam().defaultButton);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(answer, GetParam().enterAnswers);
}

// The logger link opens the logger on the download's worker thread and may
// have to say that the logger is held or forbidden: the box comes up on the
// window thread (a widget made on another thread brings the program down) and
// the worker waits for the user's answer.
TEST(MessageBoxHandler, AMessageFromAnotherThreadIsShownOnTheWindowThreadAndAnswered)
{
    pelmora::InstallMessageBoxHandler();
    std::atomic<int> answer{0};
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        answer = pelmora::ShowMessage("ANOTHER PROGRAM UTILIZES USB", pelmora::MessageIcon::Warning,
                                      pelmora::ButtonsOkCancel);
        answered = true;
    });
    bool shown = false;
    bool onWindowThread = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || shown) continue;
            shown = true;
            onWindowThread = box->thread() == QApplication::instance()->thread();
            EXPECT_EQ(box->text(), "ANOTHER PROGRAM UTILIZES USB");
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    poll.start(20);
    QElapsedTimer waited;
    waited.start();
    while (!answered && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll.stop();
    worker.join();
    pelmora::SetMessageHandler({});
    EXPECT_TRUE(shown);
    EXPECT_TRUE(onWindowThread);
    EXPECT_EQ(answer.load(), pelmora::ResultCancel);
}

INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxDefault,
                         ::testing::Values(Case{pelmora::ButtonsYesNo, pelmora::ResultNo, pelmora::ResultNo},
                                           Case{pelmora::ButtonsYesNo, pelmora::ResultYes, pelmora::ResultYes},
                                           Case{pelmora::ButtonsOkCancel, pelmora::ResultCancel, pelmora::ResultCancel},
                                           Case{pelmora::ButtonsYesNoCancel, pelmora::ResultNo, pelmora::ResultNo}));

}  // namespace
