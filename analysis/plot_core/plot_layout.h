#pragma once
// Rectangles of the plot window for the three graph types. All formulas use
// integer divisions truncating towards zero, the same on screen and on paper,
// except that a small screen window keeps room for readable labels.
#include "analysis/plot_core/plot_scene.h"

namespace pelmora::plot {

// Axis positions: 0 inner left, 1 inner right, 2 outer left, 3 outer right.
constexpr int kAxisPositions = 4;
constexpr int kMaxGroups = 4;

// Height of the cursor read-out's font (the text under the plot).
constexpr int kReadOutFontHeight = 14;

// Axis columns on the left and on the right for n axes (0, 0 outside 1..4).
void AxisColumns(int axes, int* left, int* right);

// Smallest height of the label fonts on screen: a short window would make
// its share of the height unreadable. Paper keeps its share at any size.
constexpr int kMinScreenLabelHeight = 12;

// Height of the scale and time labels' font of an outer rectangle H high.
int LabelFontHeight(int H, bool printing);
// Height of the marker flags' and tags' font.
int MarkerFontHeight(int H, bool printing);

// Height under the plot of an outer rectangle H high for the time axis.
int TimeAxisGap(int H, bool printing = false);
// Narrowest axis column on screen: a scale label and the axis name of the
// floor-sized font side by side.
constexpr int kMinScreenAxisColumn = 52;
// Width of `columns` axis columns on one side of a plot W wide: W/17 each,
// but on screen not narrower than kMinScreenAxisColumn while a side takes at
// most a quarter of the width.
int AxisArea(int W, int columns, bool printing = false);

// Height above the plot, where the marker flags write their labels.
int PlotTopGap(int H, bool printing = false);

class CTimeGraphLayout {
public:
    explicit CTimeGraphLayout(const PlotRect& outer = {}, bool printing = false) : outer(outer), printing(printing) {}

    // axisCount: channels flagged for an overlapped axis (over every loaded
    // test, at most 4 counted).
    void LayoutOverlapped(int axisCount);
    // Group g of groupCount, all groups sharing the axis columns of
    // axesPerGroup; flaggedInGroup: the group's channels with a mixed axis.
    void LayoutMixed(int groupCount, int group, int axesPerGroup, int flaggedInGroup);
    // Band b of bandCount, one axis column on the left.
    void LayoutTiled(int bandCount, int band);

    PlotRect outer;
    bool printing = false;
    PlotRect band;
    PlotRect plot;
    PlotRect timeAxis;
    PlotRect leftAxis;
    PlotRect rightAxis;
    int axisUsed[kAxisPositions] = {};                         // overlapped layout
    int axisPositionFlags[kAxisPositions][kMaxGroups] = {};    // [position][group], mixed layout

private:
    void PlotArea(int nL, int nR);
    void StackedBand(int count, int index);
};

}  // namespace pelmora::plot
