#pragma once
// The part of a docked panel's view that scrolls when the panel is smaller
// than it: the view keeps its buttons outside this part, so they stay in view
// whatever the panel's size, and nothing has to be scrolled sideways to reach
// them. It asks for its content's whole size, so a panel sized from it shows
// the content without scrolling.
#include <QScrollArea>

#include <functional>

class QBoxLayout;

class CPanelBody : public QScrollArea {
    Q_OBJECT
public:
    // Takes `content` as the part that scrolls.
    CPanelBody(QWidget* content, QWidget* parent);
    QSize sizeHint() const override;

    // A panel narrower than the parts of `parts` (the content's own box
    // layout, left to right) side by side shows them one above the other,
    // so that its fields scroll up and down only. `stacked` is told each
    // change first, so that the view can let its long texts wrap.
    void StackWhenNarrow(QBoxLayout* parts, std::function<void(bool)> stacked = {});
    bool IsStacked() const { return m_stacked; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FitParts();

    QBoxLayout* m_parts = nullptr;
    std::function<void(bool)> m_onStacked;
    bool m_stacked = false;
    int m_sideBySideWidth = 0;  // what the parts need side by side
};
