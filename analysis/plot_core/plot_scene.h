#pragma once
// What a plot pass draws, as a list of simple items in the logical
// coordinates of the target (pixels on screen, 0.01 mm on paper, y down in
// both). The window only replays the list with a painter, so every position,
// colour and text of the plot can be checked without a window.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::plot {

struct PlotColor {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const PlotColor&, const PlotColor&) = default;
};

constexpr PlotColor Rgb(int r, int g, int b)
{
    return PlotColor{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

// Colours kept as 0x00BBGGRR values in the settings.
constexpr PlotColor FromColorRef(std::uint32_t v)
{
    return Rgb(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// Integer rectangle; width and height may be negative while a layout is
// being computed, Contains() treats it as normalised.
struct PlotRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Left and top edges inside, right and bottom edges outside.
    bool Contains(int x, int y) const;
    friend bool operator==(const PlotRect&, const PlotRect&) = default;
};

struct PlotPoint {
    double x = 0.0, y = 0.0;
    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

struct PlotSize {
    int cx = 0, cy = 0;
};

enum class PenStyle { Solid, Dash, DashDot };

// Width 0 is a hairline of one device pixel whatever the scale.
struct PlotPen {
    PlotColor color;
    int width = 0;
    PenStyle style = PenStyle::Solid;
    bool squareCap = false;
    friend bool operator==(const PlotPen&, const PlotPen&) = default;
};

enum class FontKind { Label, AxisName, MarkerLabel, ReadOut };

// "Arial" at a height in logical units; vertical text reads bottom to top.
struct PlotFont {
    int height = 0;
    int weight = 400;
    bool vertical = false;
    friend bool operator==(const PlotFont&, const PlotFont&) = default;
};

// Text extents as the painter will measure them (QFontMetrics in the window,
// a fixed-pitch fake in tests). For vertical text cx runs along the text.
class ITextMeasure {
public:
    virtual ~ITextMeasure() = default;
    virtual PlotSize Measure(const PlotFont& font, std::string_view text) const = 0;
};

enum class ItemKind { FillRect, Line, Polyline, Polygon, Text };

struct PlotItem {
    ItemKind kind = ItemKind::Line;
    PlotRect rect;                     // FillRect
    PlotColor color;                   // FillRect, Polygon fill, Text colour
    PlotPen pen;                       // Line, Polyline
    bool columnStrokes = false;        // Polyline: pairs of points, one vertical stroke per column
    std::vector<PlotPoint> points;     // Line (two points), Polyline, Polygon
    std::string text;                  // Text, Windows-1252 as the test file keeps channel names
    FontKind font = FontKind::Label;   // Text
    int x = 0, y = 0;                  // Text: top-left corner of the text box
};

class PlotScene {
public:
    void FillRect(const PlotRect& r, PlotColor c);
    void Line(int x1, int y1, int x2, int y2, const PlotPen& pen);
    void Polyline(std::vector<PlotPoint> points, const PlotPen& pen, bool columnStrokes = false);
    void Polygon(std::vector<PlotPoint> points, PlotColor fill);
    void Text(int x, int y, std::string text, FontKind font, PlotColor color);

    std::vector<PlotItem> items;
    PlotFont fonts[4];                 // by FontKind
    PlotColor background;              // what the outer rectangle was filled with
    PlotRect plotRect;                 // the plot rectangle of the pass (mouse hits)

    const PlotFont& Font(FontKind k) const { return fonts[static_cast<int>(k)]; }
    // Texts in drawing order (tests).
    std::vector<std::string> Texts() const;
};

}  // namespace pelmora::plot
