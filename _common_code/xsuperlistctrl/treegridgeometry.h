#pragma once
// Geometry of a tree grid row: where the expand box, the node image, the tree
// lines and the texts go. Plain arithmetic so it can be tested without a widget.
#include <functional>
#include <string>
#include <vector>

class CTreeItem;

namespace treegrid {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect&) const = default;
};

// A line from (x1, y1) towards (x2, y2), the end point left out.
struct Line {
    int x1, y1, x2, y2;
    bool operator==(const Line&) const = default;
};

// Halving as an arithmetic shift (rounds towards minus infinity).
constexpr int Half(int v) { return v >> 1; }

// Expand box of a node at `indent` in row bounds `b`, images w x h.
Rect ExpandBox(const Rect& b, int indent, int w, int h);
// Centre of the expand box.
int ExpandBoxCentreX(const Rect& b, int indent, int w);
int ExpandBoxCentreY(const Rect& b, int w, int h);
// The row's centre line for tree lines.
int RowCentreY(const Rect& b, int w, int h);
// Top of the images in row rectangle `r`.
int ImageTop(const Rect& r, int h);
// Plus or minus sign inside the box.
std::vector<Line> SignLines(const Rect& b, int indent, int w, int h, bool collapsed);

// The connecting lines of a shown node; `rowOf` gives a node's stored row.
std::vector<Line> TreeLines(const CTreeItem& node, int row, const Rect& b, int w, int h,
                            int column0Width);

// The text shortened with "..." to fit `width` after `offset`; `shortened`
// tells whether it was cut.
std::string FitTextToWidth(const std::string& text, int width, int offset,
                           const std::function<int(const std::string&)>& measure, bool& shortened);

}  // namespace treegrid
