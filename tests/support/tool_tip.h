#pragma once
// The tooltip a widget shows where the user rests the mouse, and the reason
// an edit says below itself (pelmora::SayBelowEdit).
#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <string>
#include <vector>

#include "tests/support/event_turns.h"

namespace tooltip {

// The tooltip the widget shows for a point of it, or none.
inline QString ToolTipAt(QWidget* widget, const QPoint& at)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, eventturns::kBoundMs))
        return QStringLiteral("(a tooltip before stays shown)");
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// What the user reads of the tooltip shown now: its text as the tooltip's
// label renders it, markup taken as markup (a no-break space reads as a
// blank); none when no tooltip shows.
inline QString ShownText()
{
    if (!QToolTip::isVisible())
        return QString();
    const QString text = QToolTip::text();
    bool plain = !Qt::mightBeRichText(text);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (const auto* label = qobject_cast<const QLabel*>(widget);
            label && label->isVisible() && label->objectName() == QLatin1String("qtooltip_label") &&
            label->textFormat() != Qt::AutoText)
            plain = label->textFormat() == Qt::PlainText;
    QTextDocument document;
    if (plain)
        document.setPlainText(text);
    else
        document.setHtml(text);
    return document.toPlainText().replace(QChar(0x00A0), QLatin1Char(' '));
}

// The same for the tooltip the widget shows for a point of it.
inline QString ShownToolTipAt(QWidget* widget, const QPoint& at)
{
    const QString text = ToolTipAt(widget, at);
    return text.isEmpty() ? text : ShownText();
}

// The reason the edit says below itself now, or none; the program's
// refusals say it once the refused change is over: wait for the posted
// events first (eventturns::PostedEventsDelivered).
inline QString ReasonBelow(const QWidget* edit)
{
    const auto* reason = edit->findChild<QLabel*>(QStringLiteral("pelmoraReasonBelowEdit"), Qt::FindDirectChildrenOnly);
    return reason && reason->isVisible() ? reason->text() : QString();
}

// What is wrong with where the reason below the edit lies now: "outside"
// when it reaches beyond the edit's window or the screen, "the edit" when it
// covers the edit, and the text of every enabled button of the window it
// covers; "cut" when its lines need more height than it has. Nothing when
// it lies well or is not shown.
inline std::vector<std::string> ReasonMisplaced(const QWidget* edit)
{
    const auto* reason = edit->findChild<QLabel*>(QStringLiteral("pelmoraReasonBelowEdit"), Qt::FindDirectChildrenOnly);
    if (!reason || !reason->isVisible())
        return {};
    std::vector<std::string> out;
    const auto global = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    const QWidget* window = edit->window();
    const QRect at = reason->geometry();
    if (!global(window).contains(at) || !window->screen()->availableGeometry().contains(at))
        out.push_back("outside");
    if (at.intersects(global(edit)))
        out.push_back("the edit");
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->window() == window && button->isVisible() && button->isEnabled() &&
            at.intersects(global(button)))
            out.push_back(button->text().toStdString());
    // As high as Qt's own wrapping (at blanks, inside a word too long for a
    // line) needs at its width.
    const int inside = reason->contentsRect().width() - 2 * reason->margin() - reason->indent();
    const QRect needed = reason->fontMetrics().boundingRect(QRect(0, 0, inside, 100000),
                                                            Qt::TextWordWrap | Qt::TextWrapAnywhere, reason->text());
    if (reason->contentsRect().height() - 2 * reason->margin() < needed.height() || needed.width() > inside)
        out.push_back("cut");
    return out;
}

}  // namespace tooltip
