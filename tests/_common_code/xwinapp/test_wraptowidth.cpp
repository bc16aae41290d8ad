// The lines a text wraps to within a width, as the printed pages and the
// reason below an edit show them.
#include "_common_code/xwinapp/qelguiutility.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>

#include <string>
#include <vector>

namespace {

// The lines as a test's message shows them, a carriage return and a tab
// written out.
std::string Shown(const std::vector<QString>& lines)
{
    std::string out;
    for (QString line : lines) {
        line.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\t'), QLatin1String("\\t"));
        out += "\"" + line.toStdString() + "\" ";
    }
    return out;
}

// A line break of the text, whether a line feed alone or a carriage return
// and a line feed as a text from Windows has it, begins a new line and
// leaves nothing of itself in either line; the blanks a line ends in, at a
// line break of the text or where the width breaks it, are not part of it.
// Blanks before the first word of a line are the text's own and stay.
TEST(WrapToWidth, LinesKeepNoCarriageReturnAndNoBlanksAtTheirEnd)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(14);
    const QFontMetricsF metrics(font);
    const qreal wide = 100000;
    // Room for "Lane left" and a little more, not for "Lane left gusty".
    const qreal narrow = metrics.horizontalAdvance(QStringLiteral("Lane left")) + 2;
    ASSERT_LT(narrow, metrics.horizontalAdvance(QStringLiteral("Lane left gusty")));
    const struct {
        const char* name;
        QString text;
        qreal width;
        std::vector<QString> lines;
    } cases[] = {
        {"carriage return and line feed", QStringLiteral("Lane left\r\nTail wind"), wide,
         {QStringLiteral("Lane left"), QStringLiteral("Tail wind")}},
        {"line feed alone", QStringLiteral("Lane left\nTail wind"), wide,
         {QStringLiteral("Lane left"), QStringLiteral("Tail wind")}},
        {"empty lines of both kinds", QStringLiteral("Lane left\r\n\r\n\nTail wind\r\n"), wide,
         {QStringLiteral("Lane left"), QString(), QString(), QStringLiteral("Tail wind"), QString()}},
        {"blanks before a line break", QStringLiteral("Lane left  \t\r\nTail wind \n"), wide,
         {QStringLiteral("Lane left"), QStringLiteral("Tail wind"), QString()}},
        {"blanks at the text's end", QStringLiteral("Lane left   "), wide, {QStringLiteral("Lane left")}},
        {"blanks before the first word stay", QStringLiteral("   Lane left"), wide, {QStringLiteral("   Lane left")}},
        {"blanks between words stay", QStringLiteral("Lane  left"), wide, {QStringLiteral("Lane  left")}},
        {"the blank where the width breaks", QStringLiteral("Lane left gusty"), narrow,
         {QStringLiteral("Lane left"), QStringLiteral("gusty")}},
        {"several blanks where the width breaks, then a line break",
         QStringLiteral("Lane left    gusty   \r\nTail wind"), narrow,
         {QStringLiteral("Lane left"), QStringLiteral("gusty"), QStringLiteral("Tail wind")}},
    };
    for (const auto& c : cases) {
        const std::vector<QString> lines = pelmora::WrapToWidth(c.text, font, c.width, nullptr);
        EXPECT_EQ(lines, c.lines) << c.name << ": " << Shown(lines);
    }
}

}  // namespace
