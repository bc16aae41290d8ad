#pragma once
// Whether a window shows all its controls whole: every visible control lies
// inside the window and inside its parent (unless a scroll area holds it),
// is at least as large as its own minimum size hint (so no text is cut),
// and overlaps none of its visible siblings. Also saves what the user sees
// when PELMORA_SCREENSHOT_DIR names a folder.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/event_turns.h"

namespace windowfit {

// The screen the program must still be usable on.
constexpr int kSmallScreenWidth = 800;
constexpr int kSmallScreenHeight = 600;

inline std::string Name(const QWidget* w)
{
    QString text;
    if (const auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    return std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "' \"" +
           text.left(30).toStdString() + "\"";
}

inline bool IsControl(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w);
}

// True when a scroll area's viewport lies between w and the window: the user
// reaches such a control by scrolling.
inline bool InScrollArea(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()))
            if (area->viewport() == p)
                return true;
    return false;
}

inline bool Visible(const QWidget* w, const QWidget* window)
{
    return w->isVisibleTo(window) && w->width() > 0 && w->height() > 0;
}

// The least size at which the control's text shows whole: a button its
// text (not the style's preferred width), a wrapping label all its lines at
// its present width, another control its own minimum height.
inline QSize Needed(const QWidget* w)
{
    const QFontMetrics metrics = w->fontMetrics();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (b->text().isEmpty())
            return {0, 0};
        QString text = b->text();
        text.remove(QLatin1Char('&'));
        const QSize lines = metrics.size(0, text);
        const int check = qobject_cast<const QPushButton*>(w) ? 6 : metrics.height() + 4;
        return {lines.width() + check, lines.height()};
    }
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText)
            return {0, 0};
        if (l->wordWrap())
            return {0, l->heightForWidth(l->width())};
        return l->minimumSizeHint();
    }
    return {0, w->minimumSizeHint().height()};
}

// Why the control cuts its text ("<name> is WxH, needs WxH"), or empty when
// it is large enough to show it whole.
inline std::string TooSmall(const QWidget* w)
{
    const QSize need = Needed(w);
    if (w->width() >= need.width() && w->height() >= need.height())
        return {};
    return Name(w) + " is " + std::to_string(w->width()) + "x" + std::to_string(w->height()) + ", needs " +
           std::to_string(need.width()) + "x" + std::to_string(need.height());
}

// What is wrong with the window as it is now shown.
inline std::vector<std::string> Problems(QWidget& window)
{
    std::vector<std::string> out;
    const QRect inside = window.rect();
    std::vector<QWidget*> controls;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!IsControl(w) || !Visible(w, &window) || w->isWindow() || InScrollArea(w, &window))
            continue;
        // A control inside a combo box or a spin box is that control's own business.
        if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
            continue;
        controls.push_back(w);
        const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
        if (!inside.contains(r))
            out.push_back(Name(w) + " reaches outside the window");
        else if (w->parentWidget() && w->parentWidget() != &window &&
                 !w->parentWidget()->rect().contains(w->geometry()))
            out.push_back(Name(w) + " is cut by its parent");
        if (std::string small = TooSmall(w); !small.empty())
            out.push_back(std::move(small));
    }
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->parentWidget() != b->parentWidget())
                continue;
            if (a->geometry().intersects(b->geometry()))
                out.push_back(Name(a) + " overlaps " + Name(b));
        }
    return out;
}

inline void Save(QWidget& window, const std::string& name)
{
    const char* folder = std::getenv("PELMORA_SCREENSHOT_DIR");
    if (!folder)
        return;
    QApplication::processEvents();
    window.grab().save(QString::fromLocal8Bit(folder) + "/" + QString::fromStdString(name) + ".png");
}

inline std::string Join(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// Shows the window at its default size and at its minimum size; both must
// show every control whole, and the minimum must fit a small screen.
inline void ExpectFitsAtDefaultAndMinimum(QWidget& window, const std::string& name)
{
    window.show();
    QApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, eventturns::kBoundMs)) << name;
    QApplication::processEvents();
    EXPECT_EQ(Join(Problems(window)), "") << name << " at its default size " << window.width() << "x"
                                           << window.height();
    Save(window, name + "_default");

    QSize minimum = window.minimumSize();
    if (minimum.isEmpty())
        minimum = window.minimumSizeHint();
    EXPECT_LE(minimum.width(), kSmallScreenWidth) << name;
    EXPECT_LE(minimum.height(), kSmallScreenHeight - 40) << name << ": taller than a small screen";
    window.resize(minimum.expandedTo(QSize(1, 1)));
    QApplication::processEvents();
    EXPECT_EQ(Join(Problems(window)), "") << name << " at its minimum size " << window.width() << "x"
                                           << window.height();
    Save(window, name + "_minimum");
}

}  // namespace windowfit
