#pragma once
// The extended report list: every cell carries its own colours, bold text, a
// border, an image, a tooltip and optionally a kind (check box, push button,
// combo box with a drop-down list, progress bar or value bar). The control
// paints every cell itself and tells its parent about clicks through signals.
#include "_common_code/qel_picture_button/colorref.h"
#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xheaderctrl.h"
#include "_common_code/xlistctrl/xlistgeometry.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class QPainter;
class QStandardItemModel;
class XListItemModel;

// Display attributes of one cell; one record per column of a row.
struct XListCtrlCell {
    bool rowEnabled = true;        // read from the row's first cell only
    bool bold = false;
    bool border = false;
    int image = -1;
    QString toolTip;
    bool combo = false;
    bool comboPressed = false;
    const QStringList* comboItems = nullptr;  // belongs to the caller, must outlive the cell
    int comboListRows = 10;
    int comboInitialIndex = 0;
    COLORREF textColor = 0;
    COLORREF backColor = 0;
    COLORREF checkedTextColor = 0;
    COLORREF checkedBackColor = 0;
    COLORREF barTextColor = kNoColor;
    COLORREF progressColor = 0;
    bool progress = false;
    int progressPercent = 0;
    QString progressFormat;
    bool progressShowText = true;
    bool valueBar = false;
    float value = 0.0f;
    QString valueFormat;
    bool valueShowText = true;
    float valueMin = -1.0f;
    float valueMax = 1.0f;
    int checkState = -1;           // -1 none, 0 unchecked, 1 checked, 2 indeterminate
    bool checkAsButton = false;
    bool button = false;
    int buttonUp = 1;
    bool checkClickable = true;
    std::uint32_t userData = 0;    // read from the row's first cell only
    bool mergedRow = false;        // read from the row's first cell only
};

// A header text of the spreadsheet export, at its sheet row and column.
struct XListExportHeader {
    int row = 0;
    int column = 0;
    QString text;
};

// The list item record of InsertItemFromRecord and SetItem.
struct XListItemRecord {
    int row = 0;
    int column = 0;
    std::optional<QString> text;
    int image = -1;
};

class CXListCtrl : public QTreeView {
    Q_OBJECT
public:
    explicit CXListCtrl(std::uint8_t charset = 0, QWidget* parent = nullptr);
    ~CXListCtrl() override;

    // The creation step a derived list calls first from its own: the header
    // is attached by the constructor, so nothing can fail here. Returns 0.
    virtual int OnCreate();

    // Columns: every column exists before the first row is inserted.
    // `format` is the alignment of the column's cells (Qt::AlignLeft, AlignHCenter, AlignRight).
    int InsertColumn(int column, const QString& heading, Qt::Alignment format = Qt::AlignLeft,
                     int width = 80);
    bool DeleteColumn(int column);
    int GetColumns() const;
    void SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    Qt::Alignment GetColumnFormat(int column) const;

    // Styles of the list view that change the drawing and the selection.
    void SetFullRowSelect(bool on);
    bool GetFullRowSelect() const { return fullRowSelect_; }
    void SetShowSelAlways(bool on) { showSelAlways_ = on; viewport()->update(); }
    bool GetShowSelAlways() const { return showSelAlways_; }
    void SetSingleSelection(bool on);
    // Small image list of the cells (images drawn at the left of a plain cell).
    void SetImageList(const std::vector<QPixmap>& images);
    const std::vector<QPixmap>& GetImageList() const { return images_; }
    // Images of the header; the column check box uses 1 (unchecked) and 2 (checked).
    void SetHeaderImageList(const std::vector<QPixmap>& images);

    // Rows.
    int InsertItem(int row, const QString& text);
    int InsertItemWithColors(int row, const QString& text, COLORREF textColor, COLORREF backColor);
    int InsertItemEx(int row, const QString& text, COLORREF textColor, COLORREF backColor, bool merged);
    int InsertItemFromRecord(const XListItemRecord& record);
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const;
    // Exchanges two rows whole: texts and cells (images, item data, check
    // boxes, colours) and whether each is selected and current.
    bool SwapRows(int a, int b);
    std::uint32_t GetItemData(int row) const;
    bool SetItemData(int row, std::uint32_t value);
    bool SetEnabled(int row, bool enabled);
    bool GetEnabled(int row) const;
    bool SetCurSel(int row);
    int GetCurSel() const;
    // Cell rectangle in viewport coordinates; column 0 ends where column 1 begins.
    bool GetSubItemRect(int row, int column, QRect& rect) const;
    void UpdateSubItem(int row, int column);
    void AutoSizeColumn(int column);
    void SetHeaderVerticalLabels(bool vertical);
    CXHeaderCtrl* GetHeaderCtrl() const { return header_; }

    // Cell attributes.
    bool SetItemText(int row, int column, const QString& text, COLORREF textColor = kNoColor,
                     COLORREF backColor = kNoColor, COLORREF checkedTextColor = kNoColor,
                     COLORREF checkedBackColor = kNoColor);
    // Only the four colours, the text stays.
    bool SetItemText(int row, int column, std::nullopt_t, COLORREF textColor = kNoColor,
                     COLORREF backColor = kNoColor, COLORREF checkedTextColor = kNoColor,
                     COLORREF checkedBackColor = kNoColor);
    bool SetCellText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    bool SetItem(const XListItemRecord& record);
    bool SetItemImage(int row, int column, int image);
    bool SetBold(int row, int column, bool bold);
    bool GetBold(int row, int column) const;
    bool SetCellBorder(int row, int column, bool border);
    bool GetCellBorder(int row, int column) const;
    COLORREF GetItemTextColor(int row, int column) const;
    COLORREF GetItemBkColor(int row, int column) const;
    COLORREF GetProgressColor(int row, int column) const;

    // Check boxes, buttons and bars.
    bool SetCheckbox(int row, int column, int state, bool asButton = false, bool clickable = true);
    int GetCheckbox(int row, int column) const;
    int GetHeaderCheckedState(int column) const;
    bool SetHeaderCheckedState(int column, int state);
    int CountCheckedItems(int column) const;
    bool SetButton(int row, int column, bool button, int up = 1);
    bool GetButton(int row, int column) const;
    int GetButtonState(int row, int column) const;
    bool SetProgress(int row, int column, bool showText = true, const QString& format = QString(),
                     COLORREF barColor = kNoColor, COLORREF backColor = kNoColor,
                     COLORREF textColor = kNoColor);
    void UpdateProgress(int row, int column, int percent);
    void DeleteProgress(int row, int column);
    bool GetProgress(int row, int column, bool* showText = nullptr, QString* format = nullptr,
                     COLORREF* textColor = nullptr, COLORREF* backColor = nullptr,
                     int* percent = nullptr) const;
    bool SetValueBar(int row, int column, float minimum, float maximum, bool showText = true,
                     const QString& format = QString(), COLORREF positiveColor = kNoColor,
                     COLORREF negativeColor = kNoColor, COLORREF backColor = kNoColor,
                     COLORREF textColor = kNoColor);
    void UpdateValueBar(int row, int column, float value);
    void DeleteValueBar(int row, int column);
    bool GetValueBar(int row, int column, float* minimum, float* maximum, bool* showText,
                     QString* format, COLORREF* positiveColor, COLORREF* negativeColor,
                     COLORREF* backColor, float* value) const;

    // Combo cells, tooltips and the last press.
    bool SetComboBox(int row, int column, bool enable, const QStringList* items, int listRows = 10,
                     int initialIndex = 0);
    QString GetComboText(int row, int column) const;
    bool SetItemToolTipText(int row, int column, const QString& text);
    QString GetItemToolTipText(int row, int column) const;
    void DeleteAllToolTips();
    int GetLastItem() const { return lastItem_; }
    int GetLastSubItem() const { return lastSubItem_; }
    void SetLastItem(int row) { lastItem_ = row; }
    void SetLastSubItem(int column) { lastSubItem_ = column; }
    CXComboList* GetComboList() const { return comboList_; }

    // Tooltips: the tool of a cell is row * 1000 + column + 1, -1 off any cell.
    int OnToolHitTest(const QPoint& point) const;
    // The tooltip text at a viewport point, cut to 79 characters; empty for none.
    virtual QString OnNeedToolTipText(const QPoint& point) const;

    // Paper and spreadsheet.
    enum class PageUnits { Pixels, HiMetric };
    void PrintPage(QPainter& painter, const QRect& area, int page, int fontHeight,
                   std::uint16_t columnsPerPage, std::uint16_t rowsPerPage,
                   PageUnits units = PageUnits::Pixels) const;
    // Writes every text of the list into a BIFF2 worksheet. FALSE, with a
    // message that says why (also into *why, when given), when the file
    // cannot be written or cannot keep the list whole: more rows or columns
    // than a sheet has, a text longer than a cell keeps, letters outside
    // Windows-1252. Nothing is written then; no partial file stays behind.
    bool ExportToSpreadsheet(const QString& fileName, const XListExportHeader* headers,
                             unsigned count, QString* why = nullptr) const;
    QString GetExportText(int row, int column) const;

    // The cells of a row (for derived lists and tests); null for a bad row.
    const XListCtrlCell* GetCell(int row, int column) const;

    // The system colours the control draws with.
    struct SystemColors {
        QColor shadow, face, outline, grayText, highlight, highlightText, window, windowText;
    };
    const SystemColors& Colors() const { return colors_; }

    // Row and column under a viewport point (-1 when none).
    int HitTestRow(const QPoint& point) const;
    int HitTestColumn(int row, const QPoint& point) const;

    // Paints one cell (called by the item delegate).
    void PaintCell(QPainter& painter, const QRect& rect, int row, int column, bool selected) const;

signals:
    // A choice of a combo cell has been committed to the cell.
    void comboSelection(int row, int column);
    // A click has toggled a cell's check box.
    void checkboxClicked(int row, int column);
    // Every press on a cell of an enabled row, and once more after a push button.
    void btnLButtonDown(int row, int column);
    // Every click of the list, with the row and column hit (-1 when none).
    void clickSelected(int row, int column);
    // A column heading was clicked (after the column check boxes were set).
    void columnClicked(int column);

protected:
    // Base handlers a derived list calls first from its own.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void updateGeometries() override;
    void OnLButtonDown(QMouseEvent* event);
    void OnColumnClick(int column);

private:
    friend class XListItemModel;
    struct Row {
        std::vector<QString> texts;
        std::vector<XListCtrlCell> cells;
    };
    XListCtrlCell* CellAt(int row, int column);
    const XListCtrlCell* CellAt(int row, int column) const;
    Row* RowAt(int row);
    const Row* RowAt(int row) const;
    XListCtrlCell NewCell() const;
    // The steps of every per-cell setter: FALSE when the row or column does
    // not exist; otherwise the change, then the cell is repainted.
    template <typename Change>
    bool ChangeCell(int row, int column, Change change)
    {
        XListCtrlCell* cell = CellAt(row, column);
        if (!cell)
            return false;
        change(*cell);
        UpdateSubItem(row, column);
        return true;
    }
    // A member of a cell, or the fallback when the cell does not exist.
    template <typename T>
    T CellMember(int row, int column, T XListCtrlCell::*member, std::type_identity_t<T> fallback) const
    {
        const XListCtrlCell* cell = CellAt(row, column);
        return cell ? cell->*member : fallback;
    }
    int InsertRow(int row, const QString& text, COLORREF textColor, COLORREF backColor,
                  bool merged, int image);
    void ReadSystemColors();
    void UpdateHeaderCheckbox(int column);
    void UnpressComboButton();
    void OpenComboList(int row, int column);
    void CloseComboList();
    void OnComboEscape();
    void OnComboReturn();
    void OnComboKeyDown();
    void OnComboLButtonUp();
    void OnTimer1();
    void OnTimer2();
    void OnTimer3();
    void OnTimer4();

    // Drawing of the kinds.
    void GetDrawColors(int row, int column, bool selected, QColor& text, QColor& back) const;
    int DrawImage(QPainter& p, const xlist::Rect& r, int row, int column, bool selected,
                  QColor& text, QColor& back) const;
    void DrawText(QPainter& p, const xlist::Rect& r, int row, int column, bool selected,
                  QColor text, QColor back, bool withBorder = true) const;
    // The sunken frame of a progress or value bar; the bar's outline rectangle.
    xlist::Rect DrawBarFrame(QPainter& p, const xlist::Rect& cellRect, QColor back) const;
    void DrawProgress(QPainter& p, const xlist::Rect& r, const XListCtrlCell& cell, QColor text,
                      QColor back, QColor bar) const;
    void DrawValueBar(QPainter& p, const xlist::Rect& r, const XListCtrlCell& cell, QColor text,
                      QColor back, bool rowEnabled) const;
    void DrawCheckbox(QPainter& p, const xlist::Rect& r, int row, int column, bool selected,
                      QColor text, QColor back) const;
    void DrawButton(QPainter& p, const xlist::Rect& r, int row, int column, QColor text,
                    QColor back) const;
    void DrawComboBox(QPainter& p, const xlist::Rect& r, int row, int column) const;
    void DrawKind(QPainter& p, const xlist::Rect& r, int row, int column, int cellColumn,
                  bool selected) const;

    std::uint8_t charset_;
    int lastSubItem_ = -1;
    int lastItem_ = -1;
    CXHeaderCtrl* header_ = nullptr;
    XListItemModel* model_ = nullptr;
    SystemColors colors_;
    bool fullRowSelect_ = true;
    bool showSelAlways_ = false;
    bool comboButtonPressed_ = false;
    int comboItem_ = 0;
    int comboSubItem_ = 0;
    QRect comboButtonRect_;
    QRect comboListRect_;
    QPointer<CXComboList> comboList_;
    QFont listFont_;
    bool listFontCreated_ = false;
    QString initialComboText_;
    bool pressPassedOn_ = false;
    bool layingOutHeader_ = false;
    std::vector<Row> rows_;
    std::vector<Qt::Alignment> formats_;
    std::vector<QPixmap> images_;
    QTimer timer1_, timer2_, timer3_, timer4_;
};
