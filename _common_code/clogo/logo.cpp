/*
 * Shows a clickable picture at the right end of a main window's top toolbar row. RecalcPosition
 * measures the row and its docked toolbars, has ComputePlacement turn them into a position and a
 * visible flag, and applies both to the widget. ComputePlacement works on plain rectangles and
 * touches no widget. Painting loads the picture anew, so SetPicturePath only stores the path and
 * asks for a repaint.
 */
#include "_common_code/clogo/logo.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolBar>

#include "_common_code/qel_picture_button/qelpicture.h"

CBitmapButtonLogo::CBitmapButtonLogo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QString::number(kControlId));
    setCursor(Qt::PointingHandCursor);
}

CBitmapButtonLogo::~CBitmapButtonLogo() = default;

void CBitmapButtonLogo::SetPicturePath(const QString& path)
{
    m_picturePath = path;
    update();
}

QMainWindow* CBitmapButtonLogo::GetParentDockBar() const { return qobject_cast<QMainWindow*>(parentWidget()); }

CBitmapButtonLogo::Placement CBitmapButtonLogo::ComputePlacement(const QRect& row, QSize buttonSize, int edge,
                                                                 const QList<QRect>& bars)
{
    Placement out;
    // For a row from 0, 800 wide, a button 100 wide and an edge of 2, x is 698: the button ends at
    // column 797, and 798 and 799 stay free.
    const int x = row.left() + row.width() - (buttonSize.width() + edge);
    out.rect = QRect(QPoint(x, row.top()), buttonSize);
    QRect covered;
    // The bars merge into one bounding rectangle, so a gap between two bars counts as covered too.
    // Without a valid bar it stays null, which intersects nothing, and the button shows.
    for (const QRect& bar : bars)
        if (bar.isValid())
            covered = covered.united(bar);
    out.visible = !covered.intersects(out.rect);
    return out;
}

QRect CBitmapButtonLogo::ToolBarExtent(const QToolBar& bar)
{
    // The last toolbar of a row is stretched to the row's end; what it covers
    // is its buttons, as wide as it wants to be.
    const QSize wanted = bar.sizeHint();
    return QRect(bar.pos(), QSize(std::min(wanted.width(), bar.width()), bar.height()));
}

QRect CBitmapButtonLogo::TopRowOf(const QMainWindow& window, int minimumHeight)
{
    int top = 0;
    if (QWidget* menu = window.menuWidget(); menu && menu->isVisible())
        top = menu->geometry().bottom() + 1;
    int height = minimumHeight;
    // QRect::bottom() is the last row inside, hence the + 1: with top at 22, a bar at y 22 and 30
    // high has bottom 51 and gives 30.
    for (QToolBar* bar : window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (bar->isVisible() && !bar->isFloating() && window.toolBarArea(bar) == Qt::TopToolBarArea)
            height = std::max(height, bar->geometry().bottom() + 1 - top);
    return QRect(0, top, window.width(), height);
}

void CBitmapButtonLogo::RecalcPosition()
{
    QMainWindow* window = GetParentDockBar();
    if (!window)
        return;
    const int edge = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    QList<QRect> bars;
    for (QToolBar* bar : window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (bar->isVisible() && !bar->isFloating() && window->toolBarArea(bar) == Qt::TopToolBarArea)
            bars.append(ToolBarExtent(*bar));
    const Placement placement = ComputePlacement(TopRowOf(*window, height()), size(), edge, bars);
    if (placement.rect.topLeft() != pos())
        move(placement.rect.topLeft());
    // isHidden() tells the button's own state, while isVisible() would also be false as long as
    // the window is not shown. Raising puts the button above its sibling toolbars.
    if (placement.visible && isHidden()) {
        show();
        raise();
    } else if (!placement.visible && !isHidden()) {
        hide();
    }
}

void CBitmapButtonLogo::paintEvent(QPaintEvent*)
{
    // Only the picture: a missing file leaves the area as the parent drew it.
    CQELPicture picture;
    if (!picture.LoadFromFile(m_picturePath) || picture.IsEmpty())
        return;
    QPainter painter(this);
    picture.RenderFitted(painter, rect());
}

void CBitmapButtonLogo::mousePressEvent(QMouseEvent* event)
{
    // Reported at the press; the button never shows a pressed state.
    if (event->button() == Qt::LeftButton) {
        emit logoClicked();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
