#pragma once
// The tree grid: a report list that shows a tree. The tree and its shown rows
// live in CXSuperGridModel; this view paints the rows (tree lines, expand box,
// images, texts) and turns clicks into expanding, collapsing, checking,
// editing and dragging. Derived grids fill the tree and override the virtual
// operations below.
#include "_common_code/qel_picture_button/colorref.h"
#include "_common_code/xsuperlistctrl/treegridgeometry.h"
#include "_common_code/xsuperlistctrl/treegridmodel.h"

#include <QColor>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

#include <optional>
#include <vector>

class TreeGridItemModel;

class CXSuperGridCtrl : public QTreeView, public CXSuperGridModel {
    Q_OBJECT
public:
    using CTreeItem = ::CTreeItem;
    using CItemInfo = ::CItemInfo;

    // The result of a hit test: row and column under a point (-1 when none).
    struct HitInfo {
        QPoint point;
        int row = -1;
        int column = -1;
    };

    // What the in-place editors share: the cell they edit, the keys that end
    // them (Escape cancels, Return and Enter accept) and their single end.
    template <class Widget>
    class InPlaceEditor : public Widget {
    public:
        int Row() const { return row_; }
        int Column() const { return column_; }
        virtual void Finish() = 0;

    protected:
        InPlaceEditor(CXSuperGridCtrl* grid, int row, int column)
            : Widget(grid->viewport()), grid_(grid), row_(row), column_(column)
        {
            this->setFont(grid->font());
        }
        void keyPressEvent(QKeyEvent* event) override
        {
            const int key = event->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                escape_ = key == Qt::Key_Escape;
                Finish();
                return;
            }
            Widget::keyPressEvent(event);
        }
        // The edit ends cancelled: the grid gets no text.
        void SetEscape() { escape_ = true; }
        // The keys that end the edit, and those TakesKey names, reach the
        // editor even where the window binds them to a shortcut.
        bool event(QEvent* event) override
        {
            if (event->type() == QEvent::ShortcutOverride) {
                const auto* key = static_cast<QKeyEvent*>(event);
                const int k = key->key();
                if (k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter || TakesKey(*key)) {
                    event->accept();
                    return true;
                }
            }
            return Widget::event(event);
        }
        virtual bool TakesKey(const QKeyEvent&) const { return false; }
        // Ends the edit once: when report is set, the grid gets the text (none
        // when cancelled); then the grid takes the focus back and the editor
        // goes away.
        void End(bool report, const QString& text)
        {
            if (finished_)
                return;
            finished_ = true;
            if (report)
                grid_->OnEndlabeledit(row_, column_, escape_ ? std::nullopt : std::optional<QString>(text));
            grid_->setFocus(Qt::OtherFocusReason);
            this->hide();
            this->deleteLater();
        }

    private:
        CXSuperGridCtrl* grid_;
        int row_, column_;
        bool escape_ = false;
        bool finished_ = false;
    };

    // In-place editor of a cell; ends through OnEndlabeledit.
    class CListEditCtrl : public InPlaceEditor<QLineEdit> {
    public:
        CListEditCtrl(CXSuperGridCtrl* grid, int row, int column, const QString& text);
        void Finish() override;

    protected:
        void focusOutEvent(QFocusEvent* event) override;
        // Delete and every key typed with Control held belong to the text.
        bool TakesKey(const QKeyEvent& key) const override;
    };

    // In-place drop-down list of a cell; ends through OnEndlabeledit, also
    // when its list is closed (Escape there cancels).
    class CComboInListView : public InPlaceEditor<QComboBox> {
    public:
        CComboInListView(CXSuperGridCtrl* grid, int row, int column,
                         const std::vector<std::string>& entries);
        void Finish() override;
        void hidePopup() override;

    protected:
        void focusOutEvent(QFocusEvent* event) override;
        bool eventFilter(QObject* watched, QEvent* event) override;
    };

    explicit CXSuperGridCtrl(QWidget* parent = nullptr);
    ~CXSuperGridCtrl() override;

    // Columns.
    int InsertColumn(int column, const QString& heading, Qt::Alignment format = Qt::AlignLeft,
                     int width = 100);
    bool DeleteColumn(int column);
    int GetColumnCount() const;
    Qt::Alignment GetColumnFormat(int column) const;
    void SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    // Widths from the contents and the headings.
    void AutoSizeColumnsUseHeader();

    // Images: the small image list (node images; sets the image size) and the
    // cell image list.
    void SetImageList(const std::vector<QPixmap>& images);
    int LoadCellImages(const std::vector<QPixmap>* images);
    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return imageHeight_; }
    // Check boxes in the rows (the list's check-box style).
    void SetCheckBoxes(bool on);
    bool HasCheckBoxes() const { return checkBoxes_; }
    void SetSingleSelection(bool on);
    // Grid lines between rows and columns (the list's grid-line style).
    void SetGridLines(bool on);
    bool HasGridLines() const { return gridLines_; }

    // Rows and selection.
    int GetSelectedRow() const;
    std::vector<int> GetSelectedRows() const;
    void SelectRow(int row, bool clearOthers = true);
    int GetFocusColumn() const { return focusColumn_; }
    int GetDragItem() const { return dragRow_; }
    int GetDropRow() const { return dropRow_; }
    bool IsDragging() const { return dragging_; }
    void RedrawRow(int row);
    int RevealAndSelect(CTreeItem* node);
    HitInfo SubItemHitTest(const QPoint& point) const;
    // Bounds of a row and of a cell, in viewport coordinates (right/bottom exclusive).
    treegrid::Rect RowBounds(int row) const;
    QRect CellRect(int row, int column) const;
    int ColumnToOrder(int column) const;
    void ScrollColumnIntoView(int column);

    // Clicks (also called by the mouse handlers): 0 when the click expanded or
    // collapsed a node through its expand box, 1 otherwise.
    int OnItemClick(const QPoint& point, HitInfo& hit);

    // Editing.
    CListEditCtrl* EditSubItem(int row, int column);
    CListEditCtrl* EditFirstColumn(int row);
    // The end of an in-place edit: text none when cancelled.
    void OnEndlabeledit(int row, int column, const std::optional<QString>& text);
    // A drop-down list over a cell, about ten rows deep, its list as wide as
    // the widest entry (ComboTextWidth), the entry that starts with the
    // cell's text chosen; none when the row cannot be shown.
    CComboInListView* OpenCellCombo(int row, int column, const std::vector<std::string>& list);
    // The widest entry in the drop-down list's font, plus 6 pixels; 0 without a list.
    int ComboTextWidth(const QComboBox* combo, const std::vector<std::string>& list) const;

    // Drawing hooks.
    virtual int GetItemIcon(CTreeItem* node);
    virtual COLORREF GetFocusCellColour();
    // Editing and clicking hooks.
    virtual void OnUpdateItemText(CTreeItem* node, int row, int column, const QString& text);
    virtual void OnCellClick(Qt::KeyboardModifiers flags, const QPoint& point, const HitInfo& hit);
    virtual void OnCellDblClick(Qt::KeyboardModifiers flags, const QPoint& point, const HitInfo& hit);
    // The image a drag shows; a null pixmap means "this row cannot be dragged".
    virtual QPixmap CreateDragImage(int row);
    virtual int BeforeExpand(CTreeItem* node, int row);
    virtual int AfterExpand(CTreeItem* node, int row);
    virtual int BeforeCollapse(CTreeItem* node);
    virtual int AfterCollapse(CTreeItem* node);
    // Four spare per-node hooks for derived grids (1 by default); the control
    // itself never calls them.
    virtual int ItemHook1(CTreeItem* node, int row);
    virtual int ItemHook2(CTreeItem* node, int row);
    virtual int ItemHook3(CTreeItem* node, int row);
    virtual int ItemHook4(CTreeItem* node, int row);
    virtual int OnReturnKey();
    virtual int OnItemLButtonDown(const HitInfo& hit);

    // Paints one row (called for every row the list paints).
    void DrawItem(QPainter& painter, int row, const QRect& rowRect, bool selected);
    // The whole text of the node whose first-column text lies under the
    // point, when the row shows it shortened; else an empty text. `place`,
    // when given, gets where that text lies.
    QString ShortenedLabelAt(const QPoint& point, QRect* place = nullptr) const;

    // Drag handling; derived grids may replace it. A drag starts when the
    // pointer moves with the left button held from a row (OnBegindrag).
    virtual void OnBegindrag(int row, const QPoint& point);
    virtual void OnMouseMove(Qt::MouseButtons buttons, const QPoint& point);
    virtual void OnLButtonUp(Qt::KeyboardModifiers flags, const QPoint& point);
    // Timer 1: scrolling and expanding while a row is dragged.
    virtual void OnTimer(int id);
    // The reflected double-click notification: expands or collapses the selected node.
    virtual void OnDblclk(const QPoint& point);

signals:
    // The row's check box was toggled by a click.
    void rowCheckToggled(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

    void SetDragRow(int row) { dragRow_ = row; }
    void SetDropRow(int row) { dropRow_ = row; }
    void SetDragging(bool on) { dragging_ = on; }
    void SetDragImage(const QPixmap& image) { dragImage_ = image; }
    QTimer& DragTimer() { return dragTimer_; }
    // What the Return key's operation does in the grids that offer it: the
    // focus cell of the selected row opens its list when it is a drop-down
    // cell (1), otherwise nothing (0).
    int OpenFocusCellCombo();
    // A left press that reached the list's own handling, or hit no row: the
    // click notification follows on release.
    bool ClickNotified() const { return clickNotified_; }

private:
    // Where a node's first-column text goes in row bounds `b`: right of its
    // images (and check box), to the end of the first column.
    treegrid::Rect LabelBounds(const CTreeItem& node, const treegrid::Rect& b) const;
    // The first-column text as the label's room shows it.
    static std::string FitLabel(const std::string& text, const treegrid::Rect& label, const QFontMetrics& fm,
                                bool& shortened);
    void ToggleExpand(CTreeItem* node, int row, bool& changed, int& lastRow);
    void DrawTreeLines(QPainter& painter, CTreeItem* node, int row, const treegrid::Rect& b);
    void PaintFocusCell(QPainter& painter, int row, int column, int offset);
    void DrawComboButton(QPainter& painter, CTreeItem* node, int row, int column);

    TreeGridItemModel* itemModel_ = nullptr;
    std::vector<QPixmap> images_;
    std::vector<QPixmap> cellImages_;
    std::vector<Qt::Alignment> formats_;
    int imageWidth_ = 0;
    int imageHeight_ = 0;
    int focusColumn_ = 0;
    bool checkBoxes_ = false;
    bool gridLines_ = false;
    int dragRow_ = -1;
    int dropRow_ = -1;
    bool dragging_ = false;
    QPoint dragPoint_;
    QTimer dragTimer_;
    QPixmap dragImage_;
    QPointer<QWidget> editor_;
    int pressRow_ = -1;
    QPoint pressPoint_;
    bool clickNotified_ = false;
    bool pressDragged_ = false;   // a drag started since the last press
};
