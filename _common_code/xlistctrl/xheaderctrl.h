#pragma once
// The list control's column header: a flat face, etched dividers, a 3-D frame
// around the columns, an image on the left of a column (the column check box),
// a bitmap on the right and the label, always centred and blue.
#include "_common_code/qel_picture_button/colorref.h"

#include <QColor>
#include <QHeaderView>
#include <QPixmap>
#include <vector>

class CXHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CXHeaderCtrl(QWidget* parent = nullptr);

    // Property types of SetProperty.
    enum Property { kSpacing = 1, kArrowSize = 2, kStaticBorder = 3, kNoDropCursor = 4 };
    bool SetProperty(int type, int value);
    int GetSpacing() const { return spacing_; }
    void SetVerticalLabels(bool vertical);
    bool GetVerticalLabels() const { return verticalLabels_; }
    void SetDoubleBuffer(bool on) { doubleBuffer_ = on; }
    // With the static border the header reaches two border widths past the
    // right edge its view gives it.
    bool GetStaticBorder() const { return staticBorder_; }
    static constexpr int kBorderWidth = 1;

    // Images of the header; image 0 stands for "no image" and is never drawn.
    void SetImageList(const std::vector<QPixmap>& images);
    const std::vector<QPixmap>& ImageList() const { return images_; }
    QSize ImageSize() const { return QSize(imageWidth_, imageHeight_); }

    // Per-column image index, bitmap and owner-draw flag.
    int GetItemImage(int column) const;
    bool SetItemImage(int column, int image);
    void SetItemBitmap(int column, const QPixmap& bitmap);
    void SetItemOwnerDraw(int column, bool ownerDraw);
    // Keeps the per-column records in step with the list's columns.
    void ColumnInserted(int column);
    void ColumnRemoved(int column);

    // Colours of the face, read again when the palette changes.
    QColor FaceColor() const { return face_; }

    // Draws one column that is not owner-drawn; a derived header may replace it.
    virtual void DrawHeaderItem(QPainter& painter, QRect rect, int logicalIndex, int position);
    // Owner-drawn columns: draws nothing here.
    virtual void DrawItem(QPainter& painter, QRect rect, int logicalIndex);

    // The label colour of every column.
    static QColor LabelColor() { return QColor(0, 0, 255); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Item {
        int image = 0;
        QPixmap bitmap;
        bool ownerDraw = false;
    };
    Item& ItemAt(int column);
    const Item* FindItem(int column) const;
    void ReadColors();
    void PaintHeader(QPainter& painter);

    bool doubleBuffer_ = true;
    bool verticalLabels_ = false;
    int spacing_ = 6;
    int imageWidth_ = 0;
    int imageHeight_ = 0;
    int arrowWidth_ = 8;
    int arrowHeight_ = 8;
    bool staticBorder_ = false;
    int noDropCursor_ = 0;
    QColor highlight_;
    QColor shadow_;
    QColor face_;
    QColor text_;
    std::vector<QPixmap> images_;
    std::vector<Item> items_;
};
