#pragma once
// Arithmetic of the list control's cells, pages and header, apart from any
// widget so it can be tested on its own. Rectangles follow the convention of
// the drawing code: right and bottom are one past the last pixel.
#include <optional>
#include <string>
#include <vector>

namespace xlist {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const Rect&) const = default;
};

// A line from (x1, y1) towards (x2, y2); the end point itself is not drawn.
struct Line {
    int x1, y1, x2, y2;
    bool operator==(const Line&) const = default;
};

// The box of a check-box cell in cell rectangle R; centred when the cell has no text.
Rect CheckboxRect(const Rect& r, bool textEmpty);
// The strokes of the check mark inside box B (none when it does not fit).
std::vector<Line> CheckMarkStrokes(const Rect& box);
// Where the text beside a check box starts.
Rect CheckboxTextRect(const Rect& r, const Rect& box);

// Outline rectangle of a progress or value bar (R with bottom-1, left+1, right-2).
Rect BarOutline(const Rect& r);
// The filled part of a progress bar at `percent`; empty at 0 percent.
Rect ProgressFill(const Rect& outline, int percent);
// The filled part of a value bar inside area A; none when the value lies
// outside [lo, hi] or the range is empty (lo == hi: only the outline is drawn).
std::optional<Rect> ValueBarFill(const Rect& area, float value, float lo, float hi,
                                 bool rangeTest = true);

// The drop button of a combo cell whose adjusted rectangle is R.
Rect ComboButtonRect(const Rect& adjusted);
// The drop button as the mouse sees it: the square at the right end of the cell.
Rect ComboHitRect(const Rect& cell);

// Text of a progress cell: `format` with one integer, "%d%%" when empty.
std::string FormatProgressText(const std::string& format, int percent);
// Text of a value bar: `format` with one double, "%.3f" when empty.
std::string FormatValueText(const std::string& format, double value);

// The page grid of the printed list.
struct PageOrigin {
    int firstRow = 0;
    int firstColumn = 0;
};
PageOrigin PageStart(int page, int columnCount, int columnsPerPage, int rowsPerPage);
int PageCount(int rowCount, int columnCount, int columnsPerPage, int rowsPerPage);

// The header's label area and widths taken by an image on the left and a
// bitmap on the right.
int HeaderLabelWidth(int textWidth, int rectWidth);

}  // namespace xlist
