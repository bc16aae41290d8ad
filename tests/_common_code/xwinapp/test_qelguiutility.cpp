#include "_common_code/xwinapp/qelguiutility.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <functional>

#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "tests/support/event_turns.h"
#include "tests/support/key_typing.h"
#include "tests/support/tool_tip.h"

namespace {

TEST(BrowseForFolder, OneTrailingSlashGoesTheRootStays)
{
    const struct {
        const char* chosen;
        const char* expected;
    } cases[] = {{"/home/user/tests/", "/home/user/tests"}, {"/home/user", "/home/user"}, {"/", "/"}, {"", ""}};
    for (const auto& c : cases) {
        pelmora::SetFolderChooser([&](QWidget*, const std::string& title) {
            EXPECT_EQ(title, "Export folder");
            return std::string(c.chosen);
        });
        EXPECT_EQ(pelmora::BrowseForFolder(nullptr, "Export folder"), c.expected) << c.chosen;
    }
    pelmora::SetFolderChooser({});
}

TEST(CreateDefaultFont, MadeOnceAndThenLeftAlone)
{
    std::optional<QFont> font;
    pelmora::CreateDefaultFont(font);
    ASSERT_TRUE(font.has_value());
    EXPECT_EQ(font->family(), QStringLiteral("Arial"));
    EXPECT_EQ(font->pixelSize(), 14);
    EXPECT_FALSE(font->italic());

    std::optional<QFont> mine = QFont(QStringLiteral("Courier"), 20);
    pelmora::CreateDefaultFont(mine);
    EXPECT_EQ(mine->family(), QStringLiteral("Courier"));
}

// The typing limit of a box of several lines (five characters here): the
// program's text shows whole, and a change keeps only what fits in the
// longer of the limit and the text before it, at the place it goes in.
TEST(LimitTyping, ABoxOfSeveralLinesKeepsOnlyWhatFitsWhereItGoesIn)
{
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // outside the basic plane
    const struct {
        const char* what;
        QString shown;
        std::function<void(QPlainTextEdit&)> change;
        QString left;
        int caret;
    } cases[] = {
        {"program's long text", "abcdefg", [](QPlainTextEdit&) {}, "abcdefg", -1},
        {"keystroke into a full text", "abcde",
         [](QPlainTextEdit& e) {
             e.moveCursor(QTextCursor::Start);
             QTest::keyClicks(&e, "x");
         },
         "abcde", 0},
        {"paste past the limit", "abc",
         [](QPlainTextEdit& e) {
             e.moveCursor(QTextCursor::End);
             e.insertPlainText("12345");
         },
         "abc12", 5},
        {"a long text shortened, then lengthened", "abcdefg",
         [](QPlainTextEdit& e) {
             QTextCursor c = e.textCursor();
             c.setPosition(2);
             c.setPosition(4, QTextCursor::KeepAnchor);
             e.setTextCursor(c);
             QTest::keyClicks(&e, "xy");
         },
         "abxefg", 3},
        {"a character outside the basic plane", "abc",
         [&face](QPlainTextEdit& e) {
             e.moveCursor(QTextCursor::End);
             e.insertPlainText("d" + face);
         },
         "abcd", 4},
        {"a line break", "ab",
         [](QPlainTextEdit& e) {
             e.moveCursor(QTextCursor::End);
             e.insertPlainText("\ncd\nef");
         },
         "ab\ncd", 5},
    };
    for (const auto& c : cases) {
        QPlainTextEdit edit;
        pelmora::LimitTyping(&edit, 5, QStringLiteral("Five at most."));
        pelmora::SetEditText(&edit, c.shown);
        c.change(edit);
        EXPECT_EQ(edit.toPlainText(), c.left) << c.what;
        if (c.caret >= 0) {
            EXPECT_EQ(edit.textCursor().position(), c.caret) << c.what;
        }
    }
}

// Drops the text on the widget as a drag from another program does.
void Drop(QWidget* target, const QString& text)
{
    QMimeData data;
    data.setText(text);
    const QPoint at(2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

void Paste(QWidget* edit, const QString& text)
{
    QApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// Types the text as an input method gives what it composed: whole, in one event.
void Compose(QWidget* edit, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(edit, &event);
}

const QString kL = QString::fromUtf8("\xC5\x81");  // "Ł", which Windows-1252 lacks
const std::string kLeft = "The name was left as it was.";
const QChar kNul(0x00), kDle(0x10), kEsc(0x1B), kDel(0x7F);

// A one-line field (a run name of 20 characters here) that refuses a letter
// Windows-1252 lacks, a control character or a line break, typed, pasted or
// dropped, holds exactly what it held before: text, selection and caret, and
// no undo step of the refused edit. The box says why and that the field was
// left so. A tab is stored as typed, and taken.
TEST(RefuseUnstorableTyping, ARefusedEditLeavesTheOneLineFieldAsItWas)
{
    const std::string noLetter = pelmora::NameNotStorableText("run name", "\xC5\x81") + "\n";
    const std::string noBreak = "The run name cannot contain a line break: the field holds one line.\n";
    const std::string noNul = "The run name cannot contain the control character U+0000: test files, settings files "
                              "and the lists of tests would not keep it as typed.\n";
    const auto pasting = [](QString text) { return [text](QLineEdit& e) { Paste(&e, text); }; };
    const struct {
        const char* what;
        QString shown;
        std::function<void(QLineEdit&)> before, refused, after;
        std::string told;
        QString left;  // after `after`
    } cases[] = {
        {"a letter typed over the whole name", "Elimination 1",
         [](QLineEdit& e) {
             e.end(false);
             QTest::keyClicks(&e, " A");
             e.selectAll();
         },
         [](QLineEdit& e) { keytyping::TypeText(&e, kL); },
         [](QLineEdit& e) {
             // The name stays selected, and undo takes back the typing before.
             EXPECT_EQ(e.selectedText(), QStringLiteral("Elimination 1 A"));
             QTest::keyClick(&e, Qt::Key_Z, Qt::ControlModifier);
         },
         noLetter + kLeft, "Elimination 1"},
        {"a letter typed at the start", "Elimination 1", [](QLineEdit& e) { QTest::keyClick(&e, Qt::Key_Home); },
         [](QLineEdit& e) { keytyping::TypeText(&e, kL); },
         [](QLineEdit& e) {
             EXPECT_EQ(e.cursorPosition(), 0);
             QTest::keyClicks(&e, "XY");
         },
         noLetter + kLeft, "XYElimination 1"},
        {"a paste that fits but for its letter", "", [](QLineEdit&) {},
         [](QLineEdit& e) { Paste(&e, "ABCDEFGHIJKLMNOPQRS" + kL + "T"); }, [](QLineEdit&) {}, noLetter + kLeft, ""},
        {"a paste of two lines", "Q1", [](QLineEdit& e) { e.end(false); },
         [](QLineEdit& e) { Paste(&e, " Elim\nination"); }, [](QLineEdit& e) { EXPECT_EQ(e.cursorPosition(), 2); },
         noBreak + kLeft, "Q1"},
        {"a paste with a line break and a letter", "Q1", [](QLineEdit& e) { e.setSelection(0, 1); },
         [](QLineEdit& e) { Paste(&e, kL + "\r\n"); }, [](QLineEdit& e) { EXPECT_EQ(e.selectedText(), "Q"); },
         noLetter + noBreak + kLeft, "Q1"},
        {"a drop of a line separator", "Q1", [](QLineEdit&) {},
         [](QLineEdit& e) { Drop(&e, QString::fromUtf8("a\xE2\x80\xA8" "b")); }, [](QLineEdit&) {}, noBreak + kLeft,
         "Q1"},
        {"a paste with a vertical tab", "Q1", [](QLineEdit&) {}, pasting("a\vb"), [](QLineEdit&) {}, noBreak + kLeft,
         "Q1"},
        {"a paste with a form feed", "Q1", [](QLineEdit&) {}, pasting("a\fb"), [](QLineEdit&) {}, noBreak + kLeft, "Q1"},
        {"a paste with a next line", "Q1", [](QLineEdit&) {}, pasting(QString(QChar(0x85)) + "b"), [](QLineEdit&) {},
         noBreak + kLeft, "Q1"},
        {"a paste with a paragraph separator", "Q1", [](QLineEdit&) {}, pasting(QString(QChar(0x2029))),
         [](QLineEdit&) {}, noBreak + kLeft, "Q1"},
        // A drop over a selection made forwards: the caret stays at its end.
        {"a drop of two lines over the selection", "Elimination 1", [](QLineEdit& e) { e.setSelection(0, 11); },
         [](QLineEdit& e) { Drop(&e, "Q\nF"); }, [](QLineEdit&) {}, noBreak + kLeft, "Elimination 1"},
        {"a paste of a NUL, then of a tab", "Q1", [](QLineEdit& e) { e.end(false); },
         pasting(QString("x") + kNul + "y"), [](QLineEdit& e) { Paste(&e, "\t2"); }, noNul + kLeft, "Q1\t2"},
        {"a control character composed", "Q1", [](QLineEdit&) {}, [](QLineEdit& e) { Compose(&e, kDle); },
         [](QLineEdit&) {},
         "The run name cannot contain the control character U+0010: test files, settings files and the lists of "
         "tests would not keep it as typed.\n" + kLeft,
         "Q1"},
        {"a drop of escape, delete, a control of the upper half, a letter and a line break", "Q1",
         [](QLineEdit& e) { e.setSelection(2, -2); },
         [](QLineEdit& e) { Drop(&e, kEsc + kL + kDel + QChar(0x90) + "\n" + kEsc); }, [](QLineEdit&) {},
         noLetter +
             "The run name cannot contain the control characters U+001B, U+007F and U+0090: test files, settings "
             "files and the lists of tests would not keep them as typed.\n" +
             noBreak + kLeft,
         "Q1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QLineEdit edit;
        pelmora::LimitTyping(&edit, 20, QStringLiteral("A run name has at most 20 characters."));
        pelmora::RefuseUnstorableTyping(&edit, "run name", kLeft);
        edit.show();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        pelmora::SetEditText(&edit, c.shown);
        c.before(edit);
        const QString text = edit.text();
        const int caret = edit.cursorPosition();
        const QString selected = edit.selectedText();
        int edits = 0;
        QObject::connect(&edit, &QLineEdit::textChanged, [&edits] { ++edits; });
        pelmora::MessageCapture boxes;
        c.refused(edit);
        EXPECT_EQ(edit.text(), text);
        EXPECT_EQ(edits, 0);
        // The caret a drop moved is back before the box comes.
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        EXPECT_EQ(edit.cursorPosition(), caret);
        EXPECT_EQ(edit.selectedText(), selected);
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text, c.told);
        EXPECT_EQ(tooltip::ReasonBelow(&edit), QString());
        c.after(edit);
        EXPECT_EQ(edit.text(), c.left);
    }
}

// The same for a field of several lines (test comments), which takes line
// breaks and tabs: a letter it cannot hold or a control character leaves the
// text, the selection (made either way) and the caret as they were, typed,
// pasted or dropped, and a refused key leaves no undo step. The keys that
// edit (Tab, Return, Backspace, Escape) are no refused characters.
TEST(RefuseUnstorableTyping, ARefusedEditLeavesTheBoxOfSeveralLinesAsItWas)
{
    const std::string noLetter = pelmora::NameNotStorableText("test comments", "\xC5\x81") + "\n";
    const std::string kept = "The comments were left as they were.";
    const struct {
        const char* what;
        std::function<void(QPlainTextEdit&)> refuse;
        std::string told;
        bool key;  // a key, or what an input method composed, rather than a paste or drop
    } refusals[] = {
        {"a letter typed", [](QPlainTextEdit& e) { keytyping::TypeText(&e, kL); }, noLetter + kept, true},
        {"a paste of lines with a letter", [](QPlainTextEdit& e) { Paste(&e, "new\nlines " + kL); }, noLetter + kept,
         false},
        {"a drop of a letter and a line break", [](QPlainTextEdit& e) { Drop(e.viewport(), kL + "\n"); },
         noLetter + kept, false},
        {"an escape composed", [](QPlainTextEdit& e) { Compose(&e, kEsc); },
         "The test comments cannot contain the control character U+001B: test files, settings files and the lists "
         "of tests would not keep it as typed.\n" + kept,
         true},
        {"a paste of lines with a NUL", [](QPlainTextEdit& e) { Paste(&e, "a" + QString(kNul) + "\r\nb\tc"); },
         "The test comments cannot contain the control character U+0000: test files, settings files and the lists "
         "of tests would not keep it as typed.\n" + kept,
         false},
        {"a drop of a vertical tab, a form feed, delete and a next line",
         [](QPlainTextEdit& e) { Drop(e.viewport(), "a\v\f" + QString(kDel) + QChar(0x85) + "\v"); },
         "The test comments cannot contain the control characters U+000B, U+000C, U+007F and U+0085: test files, "
         "settings files and the lists of tests would not keep them as typed.\n" + kept,
         false},
        {"a paste of a DLE and a letter", [](QPlainTextEdit& e) { Paste(&e, kDle + kL); },
         noLetter +
             "The test comments cannot contain the control character U+0010: test files, settings files and the "
             "lists of tests would not keep it as typed.\n" + kept,
         false},
    };
    for (const auto& r : refusals) {
        for (const bool caretAtEnd : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + (caretAtEnd ? ", caret at the selection's end" : ""));
            QPlainTextEdit edit;
            pelmora::LimitTyping(&edit, 199, QStringLiteral("199 at most."));
            pelmora::RefuseUnstorableTyping(&edit, "test comments", "The comments were left as they were.");
            edit.show();
            QApplication::setActiveWindow(&edit);
            edit.setFocus();
            pelmora::SetEditText(&edit, QStringLiteral("first line\nsecond"));
            edit.moveCursor(QTextCursor::End);
            QTest::keyClick(&edit, Qt::Key_Return);
            QTest::keyClicks(&edit, "third one");
            // "one" selected from its end, or from its start.
            const auto selectOne = [&edit, caretAtEnd] {
                QTextCursor cursor = edit.textCursor();
                cursor.setPosition(caretAtEnd ? 24 : 27);
                cursor.setPosition(caretAtEnd ? 27 : 24, QTextCursor::KeepAnchor);
                edit.setTextCursor(cursor);
            };
            selectOne();
            pelmora::MessageCapture boxes;
            r.refuse(edit);
            EXPECT_EQ(edit.toPlainText(), QStringLiteral("first line\nsecond\nthird one"));
            EXPECT_EQ(edit.textCursor().selectedText(), QStringLiteral("one"));
            EXPECT_EQ(edit.textCursor().position(), caretAtEnd ? 27 : 24);
            ASSERT_TRUE(eventturns::PostedEventsDelivered());
            ASSERT_EQ(boxes.Messages().size(), 1u);
            EXPECT_EQ(boxes.Messages()[0].text, r.told);
            if (r.key) {
                // One undo takes back the typing before the refused key.
                QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
                EXPECT_EQ(edit.toPlainText(), QStringLiteral("first line\nsecond\n"));
                edit.redo();
                selectOne();
            }
            // The selection takes the next key; one undo takes that key back.
            QTest::keyClicks(&edit, "2");
            EXPECT_EQ(edit.toPlainText(), QStringLiteral("first line\nsecond\nthird 2"));
            edit.undo();
            EXPECT_EQ(edit.toPlainText(), QStringLiteral("first line\nsecond\nthird one"));
            edit.moveCursor(QTextCursor::End);
            for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_X, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Escape})
                QTest::keyClick(&edit, key);
            EXPECT_EQ(edit.toPlainText(), QStringLiteral("first line\nsecond\nthird one\t\n"));
            ASSERT_TRUE(eventturns::PostedEventsDelivered());
            EXPECT_EQ(boxes.Messages().size(), 1u);
        }
    }
}

// A limit keeps what fits of a paste and says why below the field; a paste
// that also holds a refused letter is refused whole, and only the box says why.
TEST(LimitTyping, AStopAtTheLimitSaysWhyBelowTheField)
{
    const QString why = QStringLiteral("A unit of measure has at most 9 characters: a test file holds no more of it.");
    QLineEdit edit;
    pelmora::LimitTyping(&edit, 9, why);
    pelmora::RefuseUnstorableTyping(&edit, "unit of measure", "The unit was left as it was.");
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    pelmora::MessageCapture boxes;
    Paste(&edit, QString::fromUtf8("Ma\xC3\xB1" "ana \xE2\x80\x93 \xE2\x82\xAC\xE2\x80\x99"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("Ma\xC3\xB1" "ana \xE2\x80\x93 "));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(tooltip::ReasonBelow(&edit), why);
    EXPECT_TRUE(boxes.Messages().empty());
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(tooltip::ReasonBelow(&edit), QString()) << "a key puts the reason away";
    Paste(&edit, kL + "xyz");
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(edit.text(), QString::fromUtf8("Ma\xC3\xB1" "ana \xE2\x80\x93"));
    EXPECT_EQ(tooltip::ReasonBelow(&edit), QString());
    EXPECT_EQ(boxes.Messages().size(), 1u);

    QPlainTextEdit comments;
    pelmora::LimitTyping(&comments, 5, QStringLiteral("Five at most."));
    comments.show();
    comments.setFocus();
    QTest::keyClicks(&comments, "abcdef");
    EXPECT_EQ(comments.toPlainText(), QStringLiteral("abcde"));
    EXPECT_EQ(tooltip::ReasonBelow(&comments), QStringLiteral("Five at most."));
}

// The reason lies below the edit, over what is there, in plain text; a
// click there reaches the control below and puts the reason away.
TEST(SayBelowEdit, AClickOnTheControlBelowReachesItAndPutsTheReasonAway)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setSpacing(0);
    auto* edit = new QLineEdit(&window);
    auto* button = new QPushButton(QStringLiteral("<< Add value to database"), &window);
    layout->addWidget(edit);
    layout->addWidget(button);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    pelmora::SayBelowEdit(edit, QStringLiteral("Lane <b>4</b> strip"));
    const auto* reason = edit->findChild<QLabel*>(QStringLiteral("pelmoraReasonBelowEdit"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(tooltip::ReasonBelow(edit), QStringLiteral("Lane <b>4</b> strip"));
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_EQ(reason->geometry().topLeft(), edit->mapToGlobal(QPoint(0, edit->height())));
    EXPECT_TRUE(reason->geometry().intersects(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
    EXPECT_TRUE(reason->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(reason->windowFlags().testFlag(Qt::WindowTransparentForInput));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(tooltip::ReasonBelow(edit), QString());
}

}  // namespace
