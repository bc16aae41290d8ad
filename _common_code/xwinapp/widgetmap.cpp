/*
 * A timer looks for a request file and, when it finds one, has a tab-separated snapshot written.
 * The writer goes through the visible top-level windows and their widgets, asks OnScreen which
 * region of each is left uncovered, and skips those with none; tab bars, menu bars, menus and item
 * views add lines for their parts. One OnScreen serves one snapshot, because its cached regions go
 * stale as soon as a widget moves. The request is removed after the write, so its disappearance
 * marks the end of the attempt.
 */
#include "_common_code/xwinapp/widgetmap.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegion>
#include <QSaveFile>
#include <QTabBar>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace pelmora {
namespace {

// One line: kind, class, object name, screen rectangle, state, text.
// `local` is in `widget`'s coordinates; the line names `named` (the widget
// itself unless given).
void Line(QTextStream& out, const char* kind, const QWidget* widget, const QRect& local, const QString& state,
          const QString& text, const QWidget* named = nullptr)
{
    // Only the corner is mapped; the size is written as it stands in `local`. A rectangle at (5,
    // 20) in a widget whose corner is at (100, 200) on the screen gives 105 and 220.
    const QPoint at = widget->mapToGlobal(local.topLeft());
    if (named == nullptr)
        named = widget;
    // Tabs part the fields and a line break ends the record, so either one inside the text would
    // shift or split the line.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    out << kind << '\t' << named->metaObject()->className() << '\t' << named->objectName() << '\t' << at.x()
        << '\t' << at.y() << '\t' << local.width() << '\t' << local.height() << '\t' << state << '\t' << flat
        << '\n';
}

// The window title comes last, so a label or button that is itself a window still gives its own
// text. An editable QTextEdit that is no window gives an empty text.
QString WidgetText(const QWidget* widget)
{
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    // A box's text (it wraps a long path inside its words).
    if (auto* text = qobject_cast<const QTextEdit*>(widget); text != nullptr && text->isReadOnly())
        return text->toPlainText();
    if (widget->isWindow())
        return widget->windowTitle();
    return {};
}

QString WidgetState(const QWidget* widget)
{
    // The parts are joined by commas in a fixed order, as in "enabled,checked,focus"; a button
    // that cannot be checked says nothing about a check.
    QString state = widget->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
    if (auto* button = qobject_cast<const QAbstractButton*>(widget); button && button->isCheckable())
        state += button->isChecked() ? QStringLiteral(",checked") : QStringLiteral(",unchecked");
    if (widget->hasFocus())
        state += QStringLiteral(",focus");
    return state;
}

// The part of a widget on the screen, in global coordinates: its rectangle
// clipped by its parents inside its window, less every widget stacked above it
// or above one of its parents among their siblings (a workspace page above
// the one behind it). Children never count against their parent.
class OnScreen {
public:
    // Works from the widget up to its window by recursion: whatever hides or clips a parent also
    // takes that part from the child. The result is a copy, since later calls insert into the hash
    // and may move its entries.
    QRegion Of(const QWidget* widget)
    {
        // Siblings share their parent's region, so without the cache the whole chain of parents
        // would be worked out again for each of them.
        if (auto found = regions_.constFind(widget); found != regions_.constEnd())
            return *found;
        QRegion region(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
        if (!widget->isWindow() && widget->parentWidget() != nullptr) {
            const QWidget* parent = widget->parentWidget();
            region &= Of(parent);
            const QObjectList& siblings = parent->children();
            // Qt keeps child widgets in stacking order, the topmost last, so only the entries
            // after this widget can cover it. A widget 100 wide whose right 40 lie under a later
            // sibling keeps the left 60.
            for (qsizetype i = siblings.indexOf(widget) + 1; i < siblings.size() && !region.isEmpty(); ++i) {
                auto* above = qobject_cast<const QWidget*>(siblings[i]);
                if (above != nullptr && !above->isWindow() && above->isVisible())
                    region -= QRect(above->mapToGlobal(QPoint(0, 0)), above->size());
            }
        }
        regions_.insert(widget, region);
        return region;
    }

private:
    QHash<const QWidget*, QRegion> regions_;
};

// Goes through the model depth first from `parent`. `onScreen` is in global coordinates, while the
// view gives its rectangles in those of the viewport.
void Cells(QTextStream& out, const QAbstractItemView* view, const QModelIndex& parent, const QRegion& onScreen)
{
    const QAbstractItemModel* model = view->model();
    if (model == nullptr)
        return;
    const QWidget* viewport = view->viewport();
    const QRect visible = viewport->rect();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            const QRect rect = view->visualRect(index);
            // An item the view does not lay out has an invalid rectangle; one scrolled away misses
            // the viewport; one behind another widget misses the uncovered region.
            if (!rect.isValid() || !visible.intersects(rect) ||
                !onScreen.intersects(rect.translated(viewport->mapToGlobal(QPoint(0, 0)))))
                continue;
            QString state = QStringLiteral("row=%1,column=%2").arg(QString::number(row), QString::number(column));
            // The number is a Qt::CheckState: 0 unchecked, 1 partly checked, 2 checked. Items
            // without a check box give no valid value.
            const QVariant check = index.data(Qt::CheckStateRole);
            if (check.isValid())
                state += QStringLiteral(",check=%1").arg(check.toInt());
            if (view->selectionModel() && view->selectionModel()->isSelected(index))
                state += QStringLiteral(",selected");
            // The viewport maps the position, but the line names the view. A cell 24 high that
            // starts at -10 is written as starting at 0 with a height of 14.
            Line(out, "cell", view->viewport(), rect.intersected(visible), state, index.data(Qt::DisplayRole).toString(),
                 view);
        }
        // By Qt's convention children hang from column 0. They are visited even when their parent
        // row was skipped, since a parent scrolled out at the top can have children in sight.
        const QModelIndex first = model->index(row, 0, parent);
        if (model->hasChildren(first))
            Cells(out, view, first, onScreen);
    }
}

void WriteMap(const QString& path)
{
    // QSaveFile replaces the target only on commit, so a reader of `path` never meets a
    // half-written map.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    const QWidget* active = QApplication::activeWindow();
    const QWidget* modal = QApplication::activeModalWidget();
    out << "active\t" << (active ? active->windowTitle() : QString()) << '\t'
        << (modal ? modal->windowTitle() : QString()) << '\n';
    OnScreen onScreen;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        QList<QWidget*> widgets = top->findChildren<QWidget*>();
        // findChildren returns the descendants without the window itself.
        widgets.prepend(top);
        for (QWidget* widget : widgets) {
            // A dialog or a floating panel is a window of its own, listed
            // with its own widgets, not again under the window it belongs to.
            if (widget->window() != top || !widget->isVisible() || widget->width() <= 0)
                continue;
            const QRegion shown = onScreen.Of(widget);
            if (shown.isEmpty())
                continue;
            const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
            Line(out, "widget", widget, widget->rect(), WidgetState(widget), WidgetText(widget));
            if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
                // Tab rectangles are relative to the bar, so they are moved by its global origin
                // before the test against `shown`.
                for (int i = 0; i < tabs->count(); ++i)
                    if (shown.intersects(tabs->tabRect(i).translated(origin)))
                        Line(out, "tab", tabs, tabs->tabRect(i),
                             i == tabs->currentIndex() ? QStringLiteral("current") : QString(), tabs->tabText(i));
            } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
                for (QAction* action : bar->actions())
                    if (action->isVisible() && !action->isSeparator())
                        Line(out, "action", bar, bar->actionGeometry(action),
                             action->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                             action->text());
            } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
                // An open menu is a popup window, so it comes here as a top-level widget of its
                // own.
                for (QAction* action : menu->actions()) {
                    if (!action->isVisible() || action->isSeparator())
                        continue;
                    QString state = action->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled");
                    if (action->isCheckable())
                        state += action->isChecked() ? QStringLiteral(",checked") : QStringLiteral(",unchecked");
                    Line(out, "action", menu, menu->actionGeometry(action), state, action->text());
                }
            } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
                Cells(out, view, view->rootIndex(), shown);
            }
        }
    }
    // The stream buffers its text; what had not reached the file before the commit would be
    // missing from the map.
    out.flush();
    file.commit();
}

}  // namespace

void StartWidgetMapOnRequest(QObject* owner)
{
    const QString path = qEnvironmentVariable("PELMORA_WIDGET_MAP");
    if (path.isEmpty())
        return;
    // The timer is also the connection's context, so the polling ends when `owner` deletes it. The
    // lambda holds its own copy of the path, which outlives this call.
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, timer, [path] {
        const QString request = path + QStringLiteral(".want");
        if (!QFile::exists(request))
            return;
        WriteMap(path);
        QFile::remove(request);
    });
    // Also while a modal dialog or a menu runs its own event loop.
    timer->start(100);
}

}  // namespace pelmora
