#pragma once
// A tab row whose tabs can be enabled or disabled, can carry a page widget
// that is shown while the tab is selected, and can be closable: a closable tab
// shows a small close glyph at its right end that lights up under the mouse
// and, when clicked, asks the owner to close that tab.
#include <QColor>
#include <QIcon>
#include <QPoint>
#include <QTabBar>

#include <vector>

class CXTabCtrl : public QTabBar {
    Q_OBJECT
public:
    // Blanks appended to a closable tab's label: room for the glyph.
    static constexpr const char* kClosePadding = "    ";
    // Width of the close zone at the right end of a tab.
    static constexpr int kCloseZoneWidth = 18;
    // Distance of the glyph's origin from the tab's right edge: the glyph
    // (10 wide) keeps clear of the tab's frame and of the next tab.
    static constexpr int kGlyphOffset = 16;
    // Height of the glyph from its origin's row.
    static constexpr int kGlyphHeight = 8;
    // Pages sit this far below the top of the control after a resize.
    static constexpr int kPageTop = 24;

    explicit CXTabCtrl(QWidget* parent = nullptr);
    CXTabCtrl(bool closeButtons, QWidget* parent);
    ~CXTabCtrl() override;

    void EnableCloseButtons(bool on) { m_closeButtons = on; update(); }
    bool CloseButtonsEnabled() const { return m_closeButtons; }

    // Inserts a tab and its flags at index; returns its index, -1 on failure.
    int InsertItem(int index, const QString& label, bool closable);
    int InsertItem(int index, const QString& label, const QIcon& image, bool closable);
    // New label for a tab (padded like an inserted one). False for a bad index.
    bool SetItem(int index, const QString& label);
    // The label as given, without the padding for the glyph.
    QString ItemLabel(int index) const;
    // Removes the tab, its flags and its page (deleted).
    bool DeleteItem(int index);
    void DeleteAllItems();

    // Appends a tab; a page is moved to the page origin and shown only when it
    // became tab 0.
    int AddTab(QWidget* page, const QString& caption, const QIcon& image = {}, bool closable = true);
    // Replaces a tab's label, image and page, enables it and shows the page of
    // the selected tab.
    bool ChangeTab(int index, QWidget* page, const QString& caption, const QIcon& image = {});
    bool DeleteTab(int index) { return DeleteItem(index); }
    void DeleteAllTabs() { DeleteAllItems(); }
    QWidget* Page(int index) const;

    void EnableTab(int index, bool enable);
    bool IsTabEnabled(int index) const;
    bool IsTabClosable(int index) const;
    // True when the tab is selected afterwards; a disabled tab is refused.
    // No notification is sent.
    bool SelectTab(int index);
    bool SelectTabByName(const QString& caption);
    // Steps to the next enabled tab in the direction, without wrapping.
    bool SelectNextTab(bool forward);

    void SetTopLeftCorner(QPoint origin) { m_pageOrigin = origin; }
    void SetSelectedColor(const QColor& color);
    void SetDisabledColor(const QColor& color);
    void SetNormalColor(const QColor& color);
    void SetMouseOverColor(const QColor& color);

    int HoveredTab() const { return m_hoveredTab; }
    int HoveredCloseGlyph() const { return m_hoveredClose; }

    // Geometry of one tab: the close zone and the glyph's origin.
    static QRect CloseZone(const QRect& tabRect);
    static QPoint GlyphOrigin(const QRect& tabRect);
    // The glyph's outline and inner line as connected points from its origin.
    static QList<QPoint> GlyphOutline(QPoint origin);
    static QList<QPoint> GlyphInner(QPoint origin);

    // Text colour of a tab (see the .cpp for the rules).
    struct Colors {
        QColor selected, normal, disabled, mouseOver;
        bool mouseOverSet = false;
    };
    static QColor TextColor(const Colors& colors, bool enabled, bool selected, bool hovered, bool closeHot);

signals:
    // Queued: the close glyph of the tab was clicked.
    void closeTabRequested(int index);
    // After every selection change, with the index now selected.
    void tabChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    void Init();
    void UpdateHover(const QPoint& position);
    void OnCurrentChanged(int index);
    QString Padded(const QString& label, bool closable) const;
    void PlacePage(QWidget* page, bool atOrigin);
    Colors CurrentColors() const;

    bool m_closeButtons = true;
    std::vector<int> m_enabled;
    std::vector<bool> m_closable;
    std::vector<QWidget*> m_pages;
    int m_previousSelection = 0;
    bool m_reverting = false;
    bool m_silent = false;
    QPoint m_pageOrigin{4, 28};
    QColor m_selectedColor, m_disabledColor, m_normalColor, m_mouseOverColor;
    bool m_selectedSet = false, m_disabledSet = false, m_normalSet = false, m_mouseOverSet = false;
    int m_hoveredTab = -1;
    int m_hoveredClose = -1;
    int m_pressedClose = -1;
};
