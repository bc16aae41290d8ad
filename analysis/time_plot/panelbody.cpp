#include "analysis/time_plot/panelbody.h"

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
