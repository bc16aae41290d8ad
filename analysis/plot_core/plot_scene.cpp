/*
 * Records each drawing call as one item appended to the list, so the order of calls is the order
 * of replay. Nothing is drawn or clipped here; an item's kind tells which of its fields were
 * filled, and the others keep their defaults.
 */
#include "analysis/plot_core/plot_scene.h"

#include <algorithm>
#include <utility>

namespace pelmora::plot {

// Sorting the edges first makes a flipped rectangle work: left 10 and right 4 accept x from 4 to
// 9. If two opposite edges are equal, no point is inside.
bool PlotRect::Contains(int x, int y) const
{
    const int l = std::min(left, right), r = std::max(left, right);
    const int t = std::min(top, bottom), b = std::max(top, bottom);
    return x >= l && x < r && y >= t && y < b;
}

void PlotScene::FillRect(const PlotRect& r, PlotColor c)
{
    PlotItem item;
    item.kind = ItemKind::FillRect;
    item.rect = r;
    item.color = c;
    items.push_back(std::move(item));
}

void PlotScene::Line(int x1, int y1, int x2, int y2, const PlotPen& pen)
{
    PlotItem item;
    item.kind = ItemKind::Line;
    item.pen = pen;
    item.points = {PlotPoint{static_cast<double>(x1), static_cast<double>(y1)},
                   PlotPoint{static_cast<double>(x2), static_cast<double>(y2)}};
    items.push_back(std::move(item));
}

void PlotScene::Polyline(std::vector<PlotPoint> points, const PlotPen& pen, bool columnStrokes)
{
    // An empty trace adds no item, whereas Polygon stores its points without this check.
    if (points.empty())
        return;
    PlotItem item;
    item.kind = ItemKind::Polyline;
    item.pen = pen;
    item.columnStrokes = columnStrokes;
    item.points = std::move(points);
    items.push_back(std::move(item));
}

void PlotScene::Polygon(std::vector<PlotPoint> points, PlotColor fill)
{
    PlotItem item;
    item.kind = ItemKind::Polygon;
    item.color = fill;
    item.points = std::move(points);
    items.push_back(std::move(item));
}

void PlotScene::Text(int x, int y, std::string text, FontKind font, PlotColor color)
{
    PlotItem item;
    item.kind = ItemKind::Text;
    item.x = x;
    item.y = y;
    item.text = std::move(text);
    item.font = font;
    item.color = color;
    items.push_back(std::move(item));
}

std::vector<std::string> PlotScene::Texts() const
{
    std::vector<std::string> out;
    for (const PlotItem& i : items)
        if (i.kind == ItemKind::Text)
            out.push_back(i.text);
    return out;
}

}  // namespace pelmora::plot
