// The program's message box puts the default button the caller names, so that
// Enter answers with it.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxDefault,
                         ::testing::Values(Case{pelmora::ButtonsYesNo, pelmora::ResultNo, pelmora::ResultNo},
                                           Case{pelmora::ButtonsYesNo, pelmora::ResultYes, pelmora::ResultYes},
                                           Case{pelmora::ButtonsOkCancel, pelmora::ResultCancel, pelmora::ResultCancel},
                                           Case{pelmora::ButtonsYesNoCancel, pelmora::ResultNo, pelmora::ResultNo}));

}  // namespace
