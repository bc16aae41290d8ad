#include "analysis/time_plot/panelbody.h"

#include <QBoxLayout>
#include <QScrollBar>
#include <QStyle>

#include <utility>

CPanelBody::CPanelBody(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(content);
}

QSize CPanelBody::sizeHint() const
{
    // The scroll area's own hint is bounded to a few dozen lines of text,
    // which would cut a tall form short.
    const int frame = 2 * frameWidth();
    return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
}

void CPanelBody::StackWhenNarrow(QBoxLayout* parts, std::function<void(bool)> stacked)
{
    m_parts = parts;
    m_onStacked = std::move(stacked);
    FitParts();
}

void CPanelBody::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    FitParts();
}

void CPanelBody::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    FitParts();
}

void CPanelBody::FitParts()
{
    // Until it is shown the body has no width of its own; the panel is sized
    // from what its parts ask for side by side.
    if (m_parts == nullptr || widget() == nullptr || !isVisible())
        return;
    // The width left beside a vertical scroll bar, whether one shows or not,
    // so that its coming and going never turns the layout back and forth.
    const int room = width() - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (!m_stacked)
        m_sideBySideWidth = widget()->minimumSizeHint().width();
    const bool stack = m_sideBySideWidth > room;
    if (stack == m_stacked)
        return;
    m_stacked = stack;
    if (m_onStacked)
        m_onStacked(stack);
    m_parts->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}
