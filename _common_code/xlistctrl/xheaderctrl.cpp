/*
 * Paints a column header by hand, while QHeaderView keeps the sections, their order, sizes and
 * clicks. Each paint fills the face, draws the visible sections in visual order with etched
 * dividers between them, and frames their total width. Image number, bitmap and owner-draw flag of
 * a column sit in a vector indexed by logical column, which grows on demand and may be shorter
 * than the column count; readers treat a missing record as the default. The owner has to report
 * inserted and removed columns, or the records slip to the wrong ones.
 */
#include "_common_code/xlistctrl/xheaderctrl.h"

#include "_common_code/xlistctrl/xlistpainting.h"
#include "platform/notifier.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The header reads its labels into a buffer of 80 characters.
constexpr int kLabelChars = 79;

using xlist::LineTo;

}  // namespace

CXHeaderCtrl::CXHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    ReadColors();
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

// An unknown type changes nothing and returns false. Otherwise the parent view's updateGeometries
// slot is called by name and has finished before this returns.
bool CXHeaderCtrl::SetProperty(int type, int value)
{
    switch (type) {
    case kSpacing:
        spacing_ = value;
        break;
    case kArrowSize:
        // Both sizes share one integer, width in the low 16 bits and height in the high 16:
        // 0x000A0008 means 8 wide and 10 high.
        arrowWidth_ = value & 0xFFFF;
        arrowHeight_ = (value >> 16) & 0xFFFF;
        break;
    case kStaticBorder:
        staticBorder_ = value != 0;
        break;
    case kNoDropCursor:
        noDropCursor_ = value;
        break;
    default:
        return false;
    }
    // The view lays its header out again (the static border changes its width).
    if (parentWidget())
        QMetaObject::invokeMethod(parentWidget(), "updateGeometries", Qt::DirectConnection);
    viewport()->update();
    return true;
}

void CXHeaderCtrl::SetVerticalLabels(bool vertical)
{
    verticalLabels_ = vertical;
    viewport()->update();
}

void CXHeaderCtrl::SetImageList(const std::vector<QPixmap>& images)
{
    images_ = images;
    // The first image gives the size used for every image. An empty list or a null first image
    // leaves the previous size in place.
    if (!images_.empty() && !images_[0].isNull()) {
        imageWidth_ = images_[0].width();
        imageHeight_ = images_[0].height();
    }
    viewport()->update();
}

CXHeaderCtrl::Item& CXHeaderCtrl::ItemAt(int column)
{
    // Callers must rule out negative columns, which the cast would turn into a huge size. The
    // returned reference lasts only until the vector grows, or has a record inserted or removed.
    if (static_cast<std::size_t>(column) >= items_.size())
        items_.resize(static_cast<std::size_t>(column) + 1);
    return items_[static_cast<std::size_t>(column)];
}

const CXHeaderCtrl::Item* CXHeaderCtrl::FindItem(int column) const
{
    // No record is a normal case, not an error: nothing was set for that column yet.
    if (column < 0 || static_cast<std::size_t>(column) >= items_.size())
        return nullptr;
    return &items_[static_cast<std::size_t>(column)];
}

int CXHeaderCtrl::GetItemImage(int column) const
{
    const Item* item = FindItem(column);
    return item ? item->image : 0;
}

bool CXHeaderCtrl::SetItemImage(int column, int image)
{
    if (column < 0 || column >= count())
        return false;
    ItemAt(column).image = image;
    viewport()->update();
    return true;
}

void CXHeaderCtrl::SetItemBitmap(int column, const QPixmap& bitmap)
{
    if (column < 0)
        return;
    ItemAt(column).bitmap = bitmap;
    viewport()->update();
}

void CXHeaderCtrl::SetItemOwnerDraw(int column, bool ownerDraw)
{
    if (column < 0)
        return;
    ItemAt(column).ownerDraw = ownerDraw;
    viewport()->update();
}

void CXHeaderCtrl::ColumnInserted(int column)
{
    if (column < 0)
        return;
    // Beyond the end there is nothing to shift: with records for 2 columns, a column inserted at 5
    // needs none until something is set for it.
    if (static_cast<std::size_t>(column) <= items_.size())
        items_.insert(items_.begin() + column, Item{});
}

void CXHeaderCtrl::ColumnRemoved(int column)
{
    if (column >= 0 && static_cast<std::size_t>(column) < items_.size())
        items_.erase(items_.begin() + column);
}

void CXHeaderCtrl::ReadColors()
{
    const QPalette pal = palette();
    highlight_ = pal.color(QPalette::Light);
    shadow_ = pal.color(QPalette::Dark);
    face_ = pal.color(QPalette::Button);
    text_ = pal.color(QPalette::ButtonText);
}

void CXHeaderCtrl::changeEvent(QEvent* event)
{
    QHeaderView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The colours are cached, so they have to be read before the repaint.
        ReadColors();
        pelmora::Trace("in CXHeaderCtrl::OnSysColorChange\n");
        viewport()->update();
    }
}

void CXHeaderCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setClipRect(event->rect());
    PaintHeader(painter);
}

void CXHeaderCtrl::PaintHeader(QPainter& painter)
{
    painter.fillRect(viewport()->rect(), face_);
    painter.setFont(font());
    painter.setBackground(face_);
    painter.setPen(text_);
    const int n = count();
    int total = 0;
    // Hidden sections may stand at the end, so the last visible position is looked up first; after
    // it no divider is drawn.
    int lastShown = -1;
    for (int pos = 0; pos < n; ++pos)
        if (!isSectionHidden(logicalIndex(pos)))
            lastShown = pos;
    for (int pos = 0; pos < n; ++pos) {
        // The loop runs over visual positions, but the records and the model use logical columns,
        // which differ once sections are moved.
        const int logical = logicalIndex(pos);
        if (isSectionHidden(logical))
            continue;
        const int left = sectionViewportPosition(logical);
        const int width = sectionSize(logical);
        const QRect itemRect(left, 0, width, viewport()->height());
        const Item* item = FindItem(logical);
        if (item && item->ownerDraw) {
            // An owner-drawn column gets its full width and the painter unsaved, so any state it
            // changes carries over to the next columns.
            DrawItem(painter, itemRect, logical);
        } else {
            // A column 100 wide with spacing 6 leaves 88 for image, label and bitmap.
            QRect inner = itemRect.adjusted(spacing_, 0, -spacing_, 0);
            // The vertical label moves and rotates the painter, which would displace all that
            // follows without the restore.
            painter.save();
            DrawHeaderItem(painter, inner, logical, pos);
            painter.restore();
        }
        if (pos != lastShown) {
            // The dark line is the last pixel of this column, the light one the first pixel of the
            // next.
            const int right = left + width;
            painter.setPen(shadow_);
            LineTo(painter, right - 1, 2, right - 1, viewport()->height() - 2);
            painter.setPen(highlight_);
            LineTo(painter, right, 2, right, viewport()->height() - 2);
        }
        total += width;
    }
    if (total > 0) {
        // Starts at the negative scroll offset, so the frame moves with the columns.
        const int x = -offset();
        const int h = viewport()->height();
        painter.setPen(highlight_);
        LineTo(painter, x, 0, x + total - 1, 0);
        LineTo(painter, x, 0, x, h - 1);
        painter.setPen(shadow_);
        LineTo(painter, x + total - 1, 0, x + total - 1, h);
        LineTo(painter, x, h - 1, x + total, h - 1);
    }
}

void CXHeaderCtrl::DrawItem(QPainter&, QRect, int)
{
}

void CXHeaderCtrl::DrawHeaderItem(QPainter& painter, QRect rect, int logicalIndex, int /*position*/)
{
    QString label = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    if (label.size() > kLabelChars)
        label.truncate(kLabelChars);

    if (verticalLabels_) {
        // The column's own rectangle, not narrowed by the spacing.
        const QRect full = rect.adjusted(-spacing_, 0, spacing_, 0);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(12);
        f.setWeight(QFont::Thin);
        QFontMetrics fm(f);
        // A label as long as the header is high, or longer, drops from 12 to 8 pixels.
        if (fm.horizontalAdvance(label) >= full.height()) {
            f.setPixelSize(8);
            fm = QFontMetrics(f);
        }
        const int cx = fm.horizontalAdvance(label);
        const int cy = fm.height();
        // Turned by 90 degrees, the text's height runs along x and its length up along y. For a
        // column at 100, 40 wide, in a header 80 high, a text 50 long and 14 high starts at x 113
        // and y 65 and ends at y 15.
        const int x = (full.left() + full.left() + full.width()) / 2 - cy / 2;
        const int y = (full.top() + full.top() + full.height()) / 2 + cx / 2;
        painter.setFont(f);
        painter.setPen(text_);
        painter.translate(x, y);
        painter.rotate(-90);
        painter.drawText(QPoint(0, fm.ascent()), label);
        return;
    }

    const Item* item = FindItem(logicalIndex);
    int left = rect.left();
    int right = rect.left() + rect.width();
    const int centreY = rect.top() + rect.height() / 2;
    // Image at the left (the column check box).
    if (item && item->image != 0 && !images_.empty() && rect.width() > 0 &&
        item->image >= 0 && static_cast<std::size_t>(item->image) < images_.size()) {
        const QPixmap& image = images_[static_cast<std::size_t>(item->image)];
        // A narrow column clips the image, but the label still moves by the full image width and
        // may be left without room.
        const int drawnWidth = std::min(rect.width(), imageWidth_);
        painter.fillRect(QRect(left, centreY - (imageHeight_ >> 1), drawnWidth, imageHeight_), face_);
        painter.drawPixmap(QPoint(left, centreY - (imageHeight_ >> 1)), image, QRect(0, 0, drawnWidth, imageHeight_));
        if (imageWidth_ > 0)
            left += imageWidth_ + spacing_;
    }
    // Bitmap at the right, only when the column is wide enough for it.
    if (item && !item->bitmap.isNull() && rect.width() >= 1 && rect.width() >= item->bitmap.width()) {
        const int bw = item->bitmap.width();
        painter.drawPixmap(QPoint(right - bw, centreY - (item->bitmap.height() >> 1)), item->bitmap);
        if (bw > 0)
            right -= bw + spacing_;
    }
    painter.setPen(LabelColor());
    // The label is centred in what image and bitmap leave free, not in the whole column. If
    // nothing is left, it is dropped.
    const QRect labelRect(left, rect.top(), right - left, rect.height());
    if (labelRect.width() > 0 && !label.isEmpty()) {
        const QString shown = painter.fontMetrics().elidedText(label, Qt::ElideRight, labelRect.width());
        painter.drawText(labelRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
    }
}
