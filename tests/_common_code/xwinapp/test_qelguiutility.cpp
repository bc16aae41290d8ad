#include "_common_code/xwinapp/qelguiutility.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <functional>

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
        pelmora::LimitTyping(&edit, 5);
        pelmora::SetEditText(&edit, c.shown);
        c.change(edit);
        EXPECT_EQ(edit.toPlainText(), c.left) << c.what;
        if (c.caret >= 0) {
            EXPECT_EQ(edit.textCursor().position(), c.caret) << c.what;
        }
    }
}

}  // namespace
