// The program's message box puts the default button the caller names, so that
// Enter answers with it.
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
    while (!answered) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll.stop();
    worker.join();
    pelmora::SetMessageHandler({});
    EXPECT_TRUE(shown);
    EXPECT_TRUE(onWindowThread);
    EXPECT_EQ(answer.load(), pelmora::ResultCancel);
}

// The widget that shows a box's text, and the lines it shows: each line's
// text and whether it fits the widget's width.
QTextEdit* BoxTextOf(QMessageBox& box) { return box.findChild<QTextEdit*>("pelmoraBoxText"); }

// A long path has no blank to break at, and one of its folder names no
// other place either: the box wraps it all the same, every line within the
// box and the box within the screen, with nothing put into the text; what
// the user selects and copies of it is the text as it was said.
TEST(MessageBoxHandler, ALongPathWrapsInsideTheBoxAndCopiesWhole)
{
    pelmora::InstallMessageBoxHandler();
    std::string path = "/home/racer/";
    for (int i = 0; i < 4; ++i)
        path += "Season2024FinalsQualifyingEliminationRoundsAtTheValleyStrip";
    path += "/finals.drk";
    const std::string said = "These tests that QelDownload handed over could not be opened:\n'" + path +
                             "': it leads out of the DATA folder";
    bool checked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || checked) continue;
            checked = true;
            const QRect screen = box->screen()->availableGeometry();
            EXPECT_LE(box->width(), std::min(screen.width(), 800)) << box->width();
            QTextEdit* text = BoxTextOf(*box);
            if (text == nullptr) {
                ADD_FAILURE() << "the box shows its text in no text widget of its own";
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            EXPECT_TRUE(text->isVisible());
            EXPECT_EQ(text->toPlainText().toStdString(), said);
            // Every line within the width, and every line in sight.
            const QTextDocument* document = text->document();
            int lines = 0;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                for (int i = 0; i < block.layout()->lineCount(); ++i) {
                    ++lines;
                    EXPECT_LE(block.layout()->lineAt(i).naturalTextWidth(), text->viewport()->width());
                }
            EXPECT_GE(lines, 4);
            EXPECT_LE(document->size().height(), text->viewport()->height());
            EXPECT_LE(text->mapTo(box, QPoint(text->width(), text->height())).x(), box->width());
            // The user selects the text with the mouse and copies it.
            QWidget* area = text->viewport();
            const QPoint end(area->width() - 1, area->height() - 1);
            QTest::mousePress(area, Qt::LeftButton, {}, QPoint(0, 1));
            QTest::mouseMove(area, end);
            QTest::mouseRelease(area, Qt::LeftButton, {}, end);
            QGuiApplication::clipboard()->clear();
            QTest::keySequence(text, QKeySequence::Copy);
            const QString copied = QGuiApplication::clipboard()->text();
            EXPECT_NE(copied.indexOf(QString::fromStdString(path)), -1) << copied.toStdString();
            EXPECT_EQ(copied.indexOf(QChar(0x200B)), -1) << copied.toStdString();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    poll.start(20);
    pelmora::ShowMessage(said, pelmora::MessageIcon::Warning);
    poll.stop();
    pelmora::SetMessageHandler({});
    EXPECT_TRUE(checked);
}

// A box says names, paths and values exactly as they are stored, however
// much they look like markup, and keeps its own line breaks; a long word
// wraps with nothing put into it, so that a path copied from the box names
// its file.
TEST(MessageBoxHandler, ShowsTheTextAsSaidWithItsLineBreaks)
{
    const std::string longPath = "/home/racer/DATA/<Season>/" + std::string(60, 'Q') + "/heat <b>4</b>.drk";
    const std::vector<std::string> texts = {
        "Choose another speedway than 'Lane <b>4</b> strip'.",
        "The chosen name 'heat <a>' holds \"<>\".\nA test name names its test file (\"name.drk\"):\nit cannot "
        "contain any of \\ / : * ? ' \" < > . ; ,",
        "<qt>Team &amp; friends</qt>\n\nsecond paragraph",
        "Cannot save '" + longPath + "'.",
    };
    pelmora::InstallMessageBoxHandler();
    for (const std::string& said : texts) {
        SCOPED_TRACE(said);
        QString shown;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible()) continue;
                if (const QTextEdit* text = BoxTextOf(*box))
                    shown = text->document()->toRawText();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        poll.start(20);
        pelmora::ShowMessage(said, pelmora::MessageIcon::Warning);
        poll.stop();
        // The document's own paragraph marks are its line breaks.
        EXPECT_EQ(shown.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).toStdString(), said);
    }
    pelmora::SetMessageHandler({});
}

INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxDefault,
                         ::testing::Values(Case{pelmora::ButtonsYesNo, pelmora::ResultNo, pelmora::ResultNo},
                                           Case{pelmora::ButtonsYesNo, pelmora::ResultYes, pelmora::ResultYes},
                                           Case{pelmora::ButtonsOkCancel, pelmora::ResultCancel, pelmora::ResultCancel},
                                           Case{pelmora::ButtonsYesNoCancel, pelmora::ResultNo, pelmora::ResultNo}));

}  // namespace
