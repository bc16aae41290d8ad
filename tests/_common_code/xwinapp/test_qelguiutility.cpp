#include "_common_code/xwinapp/qelguiutility.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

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
    const auto typing = [](QString text) { return [text](QLineEdit& e) { keytyping::TypeText(&e, text); }; };
    const auto atEnd = [](QLineEdit& e) { e.end(false); };
    const auto noControl = [](const char* code) {
        return std::string("The run name cannot contain the control character ") + code +
               ": test files, settings files and the lists of tests would not keep it as typed.\n" + kLeft;
    };
    const struct {
        const char* what;
        QString shown;
        std::function<void(QLineEdit&)> before, refused, after;
        std::string told;
        QString left;  // after `after`
    } cases[] = {
        // The edges of the refused ranges, typed and pasted: each refused
        // character beside the character next to it that is taken.
        {"U+001F typed, then U+0020", "Q1", atEnd, typing(QChar(0x1F)), typing(" "), noControl("U+001F"), "Q1 "},
        {"U+001F pasted, then U+0020", "Q1", atEnd, pasting(QChar(0x1F)), pasting(" "), noControl("U+001F"), "Q1 "},
        {"U+007F typed, then U+007E", "Q1", atEnd, typing(QChar(0x7F)), typing("~"), noControl("U+007F"), "Q1~"},
        {"U+007F pasted, then U+007E", "Q1", atEnd, pasting(QChar(0x7F)), pasting("~"), noControl("U+007F"), "Q1~"},
        {"U+0080 typed, then U+007E", "Q1", atEnd, typing(QChar(0x80)), typing("~"), noControl("U+0080"), "Q1~"},
        {"U+0080 pasted, then U+007E", "Q1", atEnd, pasting(QChar(0x80)), pasting("~"), noControl("U+0080"), "Q1~"},
        {"U+009F typed, then U+00A0", "Q1", atEnd, typing(QChar(0x9F)), typing(QChar(0xA0)), noControl("U+009F"),
         QString("Q1") + QChar(0xA0)},
        {"U+009F pasted, then U+00A0", "Q1", atEnd, pasting(QChar(0x9F)), pasting(QChar(0xA0)), noControl("U+009F"),
         QString("Q1") + QChar(0xA0)},
        // A control character a key types (no key of its own: it comes as
        // the key of that character) is told as a pasted one is.
        {"U+009B typed", "Q1", atEnd, typing(QChar(0x9B)), [](QLineEdit&) {}, noControl("U+009B"), "Q1"},
        {"a next line typed", "Q1", atEnd, typing(QChar(0x85)), [](QLineEdit&) {}, noBreak + kLeft, "Q1"},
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
    struct Refusal {
        std::string what;
        std::function<void(QPlainTextEdit&)> refuse;
        std::string told;
        bool key;
    };
    std::vector<Refusal> all;
    for (const auto& r : refusals)
        all.push_back({r.what, r.refuse, r.told, r.key});
    // The edges of the refused ranges, and a control character a key types
    // (no key of its own: it comes as the key of that character).
    for (const char16_t code : {u'\x1F', u'\x7F', u'\x80', u'\x9F', u'\x9B'}) {
        char named[8];
        std::snprintf(named, sizeof named, "U+%04X", static_cast<unsigned>(code));
        const std::string told = std::string("The test comments cannot contain the control character ") + named +
                                 ": test files, settings files and the lists of tests would not keep it as typed.\n" +
                                 kept;
        const QString text(QChar{code});
        all.push_back({std::string(named) + " typed", [text](QPlainTextEdit& e) { keytyping::TypeText(&e, text); },
                       told, true});
        all.push_back({std::string(named) + " pasted", [text](QPlainTextEdit& e) { Paste(&e, text); }, told, false});
    }
    for (const auto& r : all) {
        for (const bool caretAtEnd : {false, true}) {
            SCOPED_TRACE(r.what + (caretAtEnd ? ", caret at the selection's end" : ""));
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

// A box of several lines takes a line break however it comes, a carriage
// return or a line separator composed by an input method as one pasted, and
// holds it as a line feed; the characters beside the refused ranges go in
// as typed.
TEST(RefuseUnstorableTyping, ABoxOfSeveralLinesTakesALineBreakHoweverItComes)
{
    const struct {
        const char* what;
        std::function<void(QPlainTextEdit&)> put;
        QString left;
    } cases[] = {
        {"a carriage return composed", [](QPlainTextEdit& e) { Compose(&e, "\r"); }, "a\nb"},
        {"a carriage return and line feed composed", [](QPlainTextEdit& e) { Compose(&e, "\r\n"); }, "a\nb"},
        {"a line feed composed", [](QPlainTextEdit& e) { Compose(&e, "\n"); }, "a\nb"},
        {"a carriage return pasted", [](QPlainTextEdit& e) { Paste(&e, "\r"); }, "a\nb"},
        {"a line separator composed", [](QPlainTextEdit& e) { Compose(&e, QChar(0x2028)); }, "a\nb"},
        {"a line separator pasted", [](QPlainTextEdit& e) { Paste(&e, QChar(0x2028)); }, "a\nb"},
        {"a paragraph separator composed", [](QPlainTextEdit& e) { Compose(&e, QChar(0x2029)); }, "a\nb"},
        {"a paragraph separator typed", [](QPlainTextEdit& e) { keytyping::TypeText(&e, QChar(0x2029)); }, "a\nb"},
        {"Return", [](QPlainTextEdit& e) { QTest::keyClick(&e, Qt::Key_Return); }, "a\nb"},
        {"U+0020 and U+007E typed", [](QPlainTextEdit& e) { keytyping::TypeText(&e, " ~"); }, "a ~b"},
        {"U+0020 and U+007E pasted", [](QPlainTextEdit& e) { Paste(&e, " ~"); }, "a ~b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QPlainTextEdit edit;
        pelmora::RefuseUnstorableTyping(&edit, "test comments", "The comments were left as they were.");
        edit.show();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
        pelmora::SetEditText(&edit, QStringLiteral("ab"));
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(1);
        edit.setTextCursor(cursor);
        pelmora::MessageCapture boxes;
        c.put(edit);
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages()[0].text;
        EXPECT_EQ(edit.toPlainText(), c.left);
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

// Where the reason lies in its window, on the screen: a window of the
// given controls (edit "E", enabled button "B", disabled button "d", label
// "L", list "T", list of two entries "S", another edit "F", nothing "-") in
// a grid of cells 200 x 30 pixels; a letter repeated to its right or below it
// spans those cells.
struct ReasonWindow {
    QWidget window;
    QLineEdit* edit = nullptr;
    std::vector<QWidget*> controls;

    explicit ReasonWindow(const std::vector<std::string>& rows)
    {
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        const int height = static_cast<int>(rows.size());
        const int width = static_cast<int>(rows.front().size());
        std::vector<std::vector<bool>> taken(rows.size(), std::vector<bool>(rows.front().size()));
        const auto at = [&](int r, int c) { return rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; };
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                if (taken[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                    continue;
                const char kind = at(r, c);
                int across = 1, down = 1;
                while (c + across < width && at(r, c + across) == kind)
                    ++across;
                while (r + down < height && at(r + down, c) == kind)
                    ++down;
                for (int i = r; i < r + down; ++i)
                    for (int j = c; j < c + across; ++j)
                        taken[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = true;
                QWidget* control = nullptr;
                switch (kind) {
                case 'E': control = edit = new QLineEdit(&window); break;
                case 'B': control = new QPushButton(QStringLiteral("OK"), &window); break;
                case 'd':
                    control = new QPushButton(QStringLiteral("Add"), &window);
                    control->setEnabled(false);
                    break;
                case 'L': control = new QLabel(QStringLiteral("Related tests:"), &window); break;
                case 'T':
                case 'S': {
                    auto* list = new QListWidget(&window);
                    for (int i = 0; i < (kind == 'T' ? 20 : 2); ++i)
                        list->addItem(QStringLiteral("Value %1").arg(i));
                    control = list;
                    break;
                }
                case 'F': control = new QLineEdit(&window); break;
                default: break;
                }
                if (!control)
                    continue;
                control->setMinimumSize(10, 10);
                control->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
                grid->addWidget(control, r, c, down, across);
                controls.push_back(control);
            }
        for (int r = 0; r < height; ++r) {
            grid->setRowMinimumHeight(r, 30);
            grid->setRowStretch(r, 1);
        }
        for (int c = 0; c < width; ++c) {
            grid->setColumnMinimumWidth(c, 200);
            grid->setColumnStretch(c, 1);
        }
        window.resize(200 * width, 30 * height);
        window.move(0, 0);
    }

    QRect Global(const QWidget* w) const { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }
};

// The reason lies below the edit when nothing a click may be meant for nor
// an entry of a list is there; else above it, beside it, or where the window
// has room, nearest to the edit; a window with no such room has it beside the
// window, covering nothing of it. It always lies within the screen, over no
// enabled button, nor over the edit, nor over an entry a list shows.
TEST(SayBelowEdit, LiesWhereItCoversNoButtonWithinItsWindow)
{
    const QString reason = QStringLiteral("A speedway name has at most 39 characters:\na test file holds no more of it.");
    const struct {
        const char* name;
        std::vector<std::string> rows;
        // Where it lies against the edit: "below", "above", "right", "left",
        // "apart" (touching it nowhere), "in the window" (anywhere there) or
        // "beside the window".
        const char* where;
    } cases[] = {
        {"room below", {"EE", "LL", "--", "BB"}, "below"},
        {"a disabled button below", {"EE", "dd", "dd", "BB"}, "below"},
        {"a button below, room above", {"LL", "--", "EE", "BB"}, "above"},
        {"at the top, an edit on its left", {"FE", "FB", "FB", "FB"}, "left"},
        {"at the top, an edit on its right", {"EF", "BF", "BF", "BF"}, "right"},
        {"at the top, a short list on its left", {"SSE", "SSB", "SSB", "SSB"}, "in the window"},
        {"at the top, a list on its left", {"TE", "TB", "TB", "TB"}, "beside the window"},
        {"at the top, a list on its right", {"ET", "BT", "BT", "BT"}, "beside the window"},
        {"at the top, buttons below", {"EE", "BB", "LL", "LL", "--"}, "apart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReasonWindow w(c.rows);
        w.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
        pelmora::SayBelowEdit(w.edit, reason);
        const auto* said = w.edit->findChild<QLabel*>(QStringLiteral("pelmoraReasonBelowEdit"));
        ASSERT_NE(said, nullptr);
        ASSERT_TRUE(said->isVisible());
        const QRect at = said->geometry();
        const QRect edit = w.Global(w.edit);
        const std::string where = c.where;
        EXPECT_EQ(w.Global(&w.window).contains(at), where != "beside the window")
            << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        EXPECT_TRUE(w.window.screen()->availableGeometry().contains(at));
        EXPECT_FALSE(at.intersects(edit));
        for (const QWidget* control : w.controls) {
            if (const auto* button = qobject_cast<const QPushButton*>(control); button && button->isEnabled()) {
                EXPECT_FALSE(at.intersects(w.Global(button)));
            }
            if (const auto* list = qobject_cast<const QListWidget*>(control)) {
                for (int row = 0; row < list->count(); ++row) {
                    const QRect entry = list->visualItemRect(list->item(row)) & list->viewport()->rect();
                    if (!entry.isEmpty()) {
                        EXPECT_FALSE(at.intersects(QRect(list->viewport()->mapToGlobal(entry.topLeft()), entry.size())))
                            << row;
                    }
                }
            }
        }
        if (where == "below") {
            EXPECT_EQ(at.topLeft(), edit.bottomLeft() + QPoint(0, 1));
        } else if (where == "above") {
            EXPECT_EQ(at.bottom(), edit.top() - 1);
        } else if (where == "right") {
            EXPECT_EQ(at.left(), edit.right() + 1);
        } else if (where == "left") {
            EXPECT_EQ(at.right(), edit.left() - 1);
        } else if (where == "beside the window") {
            EXPECT_FALSE(at.intersects(w.Global(&w.window)));
        } else if (where == "apart") {
            EXPECT_FALSE(at.adjusted(-1, -1, 1, 1).intersects(edit));
        }
    }
}

// The reason's lines are as wide as its window lets them be, on a screen
// whatever its width: a reason that fits on one line in the window shows on
// one line, a longer one is broken within the window, a name longer than a
// line inside it; every line shows whole.
TEST(SayBelowEdit, ItsLinesAreBrokenWithinItsWindowAndShowWhole)
{
    const QString longName = QStringLiteral("Demo Series ") + QString(100, QLatin1Char('S'));
    const struct {
        const char* name;
        int windowWidth;
        QString text;
    } cases[] = {
        {"one line wider than two thirds of the screen", 780,
         QStringLiteral("The championship 'Demo Series 2026' cannot be added: the list holds it already, choose it.")},
        {"a name wider than the window", 400,
         QStringLiteral("The driver '\"") + longName + QStringLiteral("\"' cannot be added: the list holds it "
                                                                       "already as '\"") +
             longName + QStringLiteral("\"'.\nChoose it in the list, or type another name.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* edit = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addStretch(1);
        window.resize(c.windowWidth, 300);
        window.move(0, 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        pelmora::SayBelowEdit(edit, c.text);
        const auto* said = edit->findChild<QLabel*>(QStringLiteral("pelmoraReasonBelowEdit"));
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->text(), c.text);
        const QRect room(window.mapToGlobal(QPoint(0, 0)), window.size());
        EXPECT_TRUE(room.contains(said->geometry()));
        // What Qt itself needs to show the text whole, broken at blanks and
        // inside a word too long for a line, in the lines' room.
        const int inside = said->contentsRect().width() - 2 * said->margin() - said->indent();
        const QRect needed = said->fontMetrics().boundingRect(QRect(0, 0, inside, 100000),
                                                              Qt::TextWordWrap | Qt::TextWrapAnywhere, c.text);
        EXPECT_LE(needed.width(), inside);
        EXPECT_GE(said->contentsRect().height() - 2 * said->margin(), needed.height());
        if (said->fontMetrics().horizontalAdvance(c.text) < inside) {
            EXPECT_LT(said->height(), 2 * said->fontMetrics().lineSpacing()) << "on one line";
        }
    }
}

// A click on the control under the reason reaches it and puts the reason
// away; a click on a label (which takes no focus) puts it away too, and
// the reason goes by itself after its time.
TEST(SayBelowEdit, AClickOnTheControlUnderItReachesItAndPutsTheReasonAway)
{
    ReasonWindow w({"SSE", "SSB", "SSB", "SSL"});
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    auto* list = qobject_cast<QListWidget*>(w.controls.front());
    ASSERT_NE(list, nullptr);
    QLabel* label = nullptr;
    for (QWidget* control : w.controls)
        if (auto* l = qobject_cast<QLabel*>(control))
            label = l;
    ASSERT_NE(label, nullptr);
    pelmora::SayBelowEdit(w.edit, QStringLiteral("Lane <b>4</b> strip"));
    const auto* reason = w.edit->findChild<QLabel*>(QStringLiteral("pelmoraReasonBelowEdit"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(tooltip::ReasonBelow(w.edit), QStringLiteral("Lane <b>4</b> strip"));
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_TRUE(reason->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(reason->windowFlags().testFlag(Qt::WindowTransparentForInput));
    // It lies over the list, the one control beside the edit with room,
    // below the entries it shows: a click there reaches the list, which
    // drops its selection.
    list->setCurrentRow(1);
    ASSERT_EQ(list->selectedItems().size(), 1);
    const QRect over = reason->geometry() & w.Global(list->viewport());
    ASSERT_FALSE(over.isEmpty());
    const QPoint at = list->viewport()->mapFromGlobal(over.center());
    ASSERT_FALSE(list->indexAt(at).isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(tooltip::ReasonBelow(w.edit), QString());

    w.edit->setFocus();
    pelmora::SayBelowEdit(w.edit, QStringLiteral("Again."));
    ASSERT_EQ(tooltip::ReasonBelow(w.edit), QStringLiteral("Again."));
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(w.edit->hasFocus());
    EXPECT_EQ(tooltip::ReasonBelow(w.edit), QString());

    // A short reason stays ten seconds; the wait gives a loaded machine
    // room beyond them, and ends well within the test's own time limit.
    constexpr int kGoneWithinMs = 60000;
    pelmora::SayBelowEdit(w.edit, QStringLiteral("Once more."));
    ASSERT_EQ(tooltip::ReasonBelow(w.edit), QStringLiteral("Once more."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tooltip::ReasonBelow(w.edit).isEmpty(); }, kGoneWithinMs))
        << "the reason below the edit still showed " << kGoneWithinMs / 1000
        << " s after it was said: it never went by itself after its time";
}

}  // namespace
