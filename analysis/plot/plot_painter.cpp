#include "analysis/plot/plot_painter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "platform/text_codec.h"

namespace pelmora::plot {

namespace {

QColor ToQColor(PlotColor c)
{
    return QColor(c.r, c.g, c.b);
}

// A pen `width` device pixels wide (0 and 1 both give the thinnest line).
// On screen the pen is cosmetic. On paper it is as wide in page units as that
// many of the printer's pixels: the printer draws the same line, and a print
// preview, which scales the page to the screen, scales the line with it
// instead of drawing every trace one screen pixel per printer pixel.
QPen DevicePen(const QPainter& painter, QColor color, int width)
{
    QPen pen(color);
    const QTransform t = painter.deviceTransform();
    const qreal pixelsPerUnit = std::sqrt(std::abs(t.determinant()));
    if (t.isIdentity() || !(pixelsPerUnit > 0.0)) {
        pen.setCosmetic(true);
        pen.setWidth(width);
    } else {
        pen.setCosmetic(false);
        pen.setWidthF(std::max(1, width) / pixelsPerUnit);
    }
    return pen;
}

QPen ToQPen(const QPainter& painter, const PlotPen& p)
{
    // Widths count device pixels, on screen and on paper alike.
    QPen pen = DevicePen(painter, ToQColor(p.color), p.width);
    switch (p.style) {
    case PenStyle::Solid: pen.setStyle(Qt::SolidLine); break;
    case PenStyle::Dash: pen.setStyle(Qt::DashLine); break;
    case PenStyle::DashDot: pen.setStyle(Qt::DashDotLine); break;
    }
    if (p.width > 1) {
        pen.setCapStyle(p.squareCap ? Qt::SquareCap : Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

// Scene texts hold channel names as the test file keeps them, in
// Windows-1252: ’, – and the other characters of 0x80 to 0x9F are not the
// Latin-1 controls of the same bytes.
QString ToQString(std::string_view text)
{
    return QString::fromStdString(pelmora::Cp1252ToUtf8(text));
}

QPolygonF ToPolygon(const std::vector<PlotPoint>& points)
{
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(points.size()));
    for (const PlotPoint& p : points)
        poly.append(QPointF(p.x, p.y));
    return poly;
}

// Into a 32-bit image on its own pixel grid the strokes are written straight
// into the pixels: a one-pixel-wide rectangle costs the raster engine a call
// per row, the run-history plot has thousands of tall ones.
bool WriteColumnStrokes(QPainter& painter, const PlotItem& item, int w)
{
    QPaintDevice* device = painter.device();
    if (device == nullptr || device->devType() != QInternal::Image || painter.hasClipping() ||
        painter.opacity() != 1.0 || !painter.transform().isIdentity())
        return false;
    auto* image = static_cast<QImage*>(device);
    if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1.0)
        return false;
    const QRgb rgb = qRgb(item.pen.color.r, item.pen.color.g, item.pen.color.b);
    const int width = image->width(), height = image->height();
    // The painter draws into the same buffer: the image is not shared while
    // it is being painted, so bits() gives that buffer.
    uchar* bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const std::vector<PlotPoint>& pts = item.points;
    for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
        const int x0 = std::max(0, static_cast<int>(pts[i].x) - (w - 1) / 2);
        const int x1 = std::min(width - 1, static_cast<int>(pts[i].x) - (w - 1) / 2 + w - 1);
        const int y0 = std::max(0, static_cast<int>(std::min(pts[i].y, pts[i + 1].y)) - (w - 1) / 2);
        const int y1 = std::min(height - 1, static_cast<int>(std::max(pts[i].y, pts[i + 1].y)) - (w - 1) / 2 + w - 1);
        for (int y = y0; y <= y1; ++y) {
            auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
            for (int x = x0; x <= x1; ++x)
                row[x] = rgb;
        }
    }
    return true;
}

// A trace is a vertical stroke per column (two points each), neighbouring
// strokes meeting at a shared value. On a pixel grid each stroke is filled as
// a rectangle of the pen's width, much faster than stroking the polyline;
// scaled targets (paper) draw the polyline through the stroke ends.
void DrawColumnStrokes(QPainter& painter, const PlotItem& item)
{
    const std::vector<PlotPoint>& pts = item.points;
    const int w = std::max(1, item.pen.width);
    if (WriteColumnStrokes(painter, item, w))
        return;
    const QColor color = ToQColor(item.pen.color);
    for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
        const int x = static_cast<int>(pts[i].x) - (w - 1) / 2;
        const int y = static_cast<int>(std::min(pts[i].y, pts[i + 1].y)) - (w - 1) / 2;
        const int h = static_cast<int>(std::abs(pts[i + 1].y - pts[i].y)) + w;
        painter.fillRect(QRect(x, y, w, h), color);
    }
}

}  // namespace

QFont MakeQFont(const PlotFont& font)
{
    QFont f(QStringLiteral("Arial"));
    // A font's height is the height of its text box (line height), as the
    // layouts expect, not its em size.
    static const double kLineToEm = [] {
        QFont probe(QStringLiteral("Arial"));
        probe.setPixelSize(1000);
        const double line = QFontMetricsF(probe).height();
        return line > 0.0 ? 1000.0 / line : 1.0;
    }();
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.height * kLineToEm))));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 100, 900)));
    return f;
}

PlotSize QtTextMeasure::Measure(const PlotFont& font, std::string_view text) const
{
    if (font.height <= 0)
        return PlotSize{};
    auto it = std::find_if(cache_.begin(), cache_.end(), [&font](const Entry& e) { return e.font == font; });
    if (it == cache_.end()) {
        if (cache_.size() >= 8)
            cache_.clear();
        cache_.push_back(Entry{font, QFontMetricsF(MakeQFont(font))});
        it = cache_.end() - 1;
    }
    const QFontMetricsF& m = it->metrics;
    const QString s = ToQString(text);
    return PlotSize{static_cast<int>(std::ceil(m.horizontalAdvance(s))), static_cast<int>(std::ceil(m.height()))};
}

void PaintScene(QPainter& painter, const PlotScene& scene)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QFont fonts[4];
    qreal ascents[4] = {};
    for (int k = 0; k < 4; ++k) {
        fonts[k] = MakeQFont(scene.fonts[k]);
        ascents[k] = QFontMetricsF(fonts[k]).ascent();
    }
    for (const PlotItem& item : scene.items) {
        switch (item.kind) {
        case ItemKind::FillRect: {
            const PlotRect& r = item.rect;
            painter.fillRect(QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                                   QSize(std::abs(r.Width()), std::abs(r.Height()))),
                             ToQColor(item.color));
            break;
        }
        case ItemKind::Line:
            painter.setPen(ToQPen(painter, item.pen));
            painter.drawLine(QPointF(item.points[0].x, item.points[0].y), QPointF(item.points[1].x, item.points[1].y));
            break;
        case ItemKind::Polyline:
            painter.setPen(ToQPen(painter, item.pen));
            if (item.columnStrokes && painter.transform().isIdentity())
                DrawColumnStrokes(painter, item);
            else
                painter.drawPolyline(ToPolygon(item.points));
            break;
        case ItemKind::Polygon:
            painter.setPen(DevicePen(painter, ToQColor(item.color), 0));
            painter.setBrush(ToQColor(item.color));
            painter.drawPolygon(ToPolygon(item.points), Qt::WindingFill);
            painter.setBrush(Qt::NoBrush);
            break;
        case ItemKind::Text: {
            const int k = static_cast<int>(item.font);
            if (scene.fonts[k].height <= 0)
                break;
            painter.setFont(fonts[k]);
            painter.setPen(ToQColor(item.color));
            if (scene.fonts[k].vertical) {
                // Reads bottom to top from (x, y), its top towards the left.
                painter.save();
                painter.translate(item.x, item.y);
                painter.rotate(-90.0);
                painter.drawText(QPointF(0.0, ascents[k]), ToQString(item.text));
                painter.restore();
            } else {
                painter.drawText(QPointF(item.x, item.y + ascents[k]), ToQString(item.text));
            }
            break;
        }
        }
    }
    painter.restore();
}

}  // namespace pelmora::plot
