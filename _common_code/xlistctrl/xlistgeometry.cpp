/*
 * Computes where the parts of a list cell go and what its bars print, from plain rectangles and
 * numbers, without painting anything or keeping state between calls. The results chain: the square
 * from CheckboxRect is the box that CheckMarkStrokes and CheckboxTextRect expect, and the
 * rectangle from BarOutline is the outline that ProgressFill insets. The text helpers check a
 * printf format before using it, and the page helpers split the list into numbered pages.
 */
#include "_common_code/xlistctrl/xlistgeometry.h"

#include "platform/number_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cmath>

namespace xlist {

namespace {

// A printf format fit for one argument of the given kind: exactly one
// conversion, no '*' widths, no length modifiers for integers. Anything else
// would read arguments that were never passed.
bool IsSingleConversion(const std::string& format, bool integer)
{
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        ++i;
        // A doubled percent sign prints a literal one and takes no argument, so it is not counted.
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr)
            ++i;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
                ++i;
        }
        // An l before a floating conversion changes nothing in printf, so "%.2lf" passes; before
        // an integer it would demand a long, so "%ld" is refused.
        if (!integer && i < format.size() && format[i] == 'l')
            ++i;
        if (i >= format.size())
            return false;
        const char c = format[i];
        const bool ok = integer ? (c == 'd' || c == 'i') : std::strchr("fFeEgGaA", c) != nullptr;
        if (!ok)
            return false;
        ++conversions;
    }
    return conversions == 1;
}

}  // namespace

Rect CheckboxRect(const Rect& r, bool textEmpty)
{
    Rect b;
    b.top = r.top;
    // Top and bottom must be set before left and right, which use the height to centre the box and
    // make it square.
    b.bottom = r.bottom - 1;
    b.left = r.left + 9;
    if (textEmpty)
        b.left = r.left + r.Width() / 2 - b.Height() / 2 - 1;
    b.right = b.left + b.Height();
    return b;
}

std::vector<Line> CheckMarkStrokes(const Rect& box)
{
    std::vector<Line> strokes;
    // The mark is built from right to left as seven vertical strokes: four step down to the lowest
    // point at left + 5, top + 7, then the rest climb to left + 3.
    int x = box.left + 9;
    int y = box.top + 3;
    if (x >= box.right)
        return strokes;
    for (int i = 0; i < 4; ++i) {
        strokes.push_back({x, y, x, y + 3});
        --x;
        ++y;
    }
    for (int i = 0; i < 3; ++i) {
        strokes.push_back({x, y, x, y + 3});
        --x;
        --y;
    }
    return strokes;
}

Rect CheckboxTextRect(const Rect& r, const Rect& box)
{
    return {box.right + 4, r.top, r.right, r.bottom};
}

Rect BarOutline(const Rect& r)
{
    return {r.left + 1, r.top, r.right - 2, r.bottom - 1};
}

Rect ProgressFill(const Rect& outline, int percent)
{
    // Zero or less gives an empty rectangle.
    if (percent <= 0)
        return {};
    const int w = outline.right - outline.left - 2;
    // The division truncates: an outline from 1 to 98 has w = 95, so 50 percent fills 47 pixels,
    // from 3 to 50.
    return {outline.left + 2, outline.top + 2, outline.left + 2 + w * percent / 100, outline.bottom};
}

std::optional<Rect> ValueBarFill(const Rect& area, float value, float lo, float hi, bool rangeTest)
{
    // Written as a negated test so that a NaN value, which fails every comparison, is rejected
    // too.
    if (rangeTest && !(lo <= value && value <= hi))
        return std::nullopt;
    // An empty range has no scale: the cell shows its outline only.
    if (lo == hi)
        return std::nullopt;
    const double w = area.Width();
    const double range = static_cast<double>(hi) - lo;
    auto at = [&](double t) { return area.left + static_cast<int>(std::trunc(w * (t - lo) / range)); };
    // Where value 0 falls on the scale: with an area from 0 to 100 and a range of -1 to 1 it is
    // 50, so 0.5 fills 50 to 75 and -0.5 fills 25 to 50.
    const int zero = area.left - static_cast<int>(std::trunc(w * lo / range));
    Rect bar{0, area.top, 0, area.bottom};
    // Both limits have the same sign, so zero is off the scale and the bar grows from the left
    // edge.
    if (static_cast<double>(lo) * hi > 0) {
        bar.left = area.left;
        bar.right = at(value);
    } else if (value > 0) {
        bar.left = zero;
        bar.right = at(value);
    } else if (value < 0) {
        bar.left = at(value);
        bar.right = zero;
    } else {
        // A value of zero still shows, as a line one pixel wide.
        bar.left = zero;
        bar.right = zero + 1;
    }
    return bar;
}

Rect ComboButtonRect(const Rect& adjusted)
{
    const int h = adjusted.Height();
    Rect s{adjusted.right + 1 - h, adjusted.top, adjusted.right + 1, adjusted.bottom};
    return {s.left + 2, s.top + 2, s.right - 2, s.bottom - 2};
}

Rect ComboHitRect(const Rect& cell)
{
    return {cell.right - cell.Height(), cell.top, cell.right, cell.bottom};
}

std::string FormatProgressText(const std::string& format, int percent)
{
    // An unfit format falls back to the default, which prints 42 as "42%".
    const std::string f = IsSingleConversion(format, true) ? format : std::string("%d%%");
    return pelmora::FormatC(f.c_str(), percent);
}

std::string FormatValueText(const std::string& format, double value)
{
    const std::string f = IsSingleConversion(format, false) ? format : std::string("%.3f");
    return pelmora::FormatC(f.c_str(), value);
}

PageOrigin PageStart(int page, int columnCount, int columnsPerPage, int rowsPerPage)
{
    PageOrigin origin;
    if (columnsPerPage < 1 || rowsPerPage < 1)
        return origin;
    // Pages count from 1 and run across the columns before moving down. With 7 columns, 3 per
    // page, there are 3 column pages, so page 5 starts at column 3 of the second block of rows.
    const int columnPages = (columnCount + columnsPerPage - 1) / columnsPerPage;
    if (columnPages != 0) {
        origin.firstRow = ((page - 1) / columnPages) * rowsPerPage;
        origin.firstColumn = ((page - 1) % columnPages) * columnsPerPage;
    }
    return origin;
}

int PageCount(int rowCount, int columnCount, int columnsPerPage, int rowsPerPage)
{
    if (columnsPerPage < 1 || rowsPerPage < 1)
        return 0;
    // Both quotients round up, so a partly filled page counts; no rows or no columns give 0.
    return ((columnCount + columnsPerPage - 1) / columnsPerPage) *
           ((rowCount + rowsPerPage - 1) / rowsPerPage);
}

int HeaderLabelWidth(int textWidth, int rectWidth)
{
    // The outer max keeps the width from going negative when the rectangle is narrower than
    // nothing.
    return std::max(0, std::min(textWidth, rectWidth));
}

}  // namespace xlist
