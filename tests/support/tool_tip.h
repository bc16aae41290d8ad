#pragma once
// The tooltip a widget shows where the user rests the mouse.
#include <QApplication>
#include <QHelpEvent>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QToolTip>
#include <QWidget>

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

}  // namespace tooltip
