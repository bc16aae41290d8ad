#pragma once
// The part of a docked panel's view that scrolls when the panel is smaller
// than it: the view keeps its buttons outside this part, so they stay in view
// whatever the panel's size, and nothing has to be scrolled sideways to reach
// them. It asks for its content's whole size, so a panel sized from it shows
// the content without scrolling.
#include <QScrollArea>

class CPanelBody : public QScrollArea {
    Q_OBJECT
public:
    // Takes `content` as the part that scrolls.
    CPanelBody(QWidget* content, QWidget* parent);
    QSize sizeHint() const override;
};
