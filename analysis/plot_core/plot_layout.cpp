#include "analysis/plot_core/plot_layout.h"

#include <algorithm>

namespace pelmora::plot {

void AxisColumns(int axes, int* left, int* right)
{
    static constexpr int kLeft[5] = {0, 1, 1, 2, 2};
    static constexpr int kRight[5] = {0, 0, 1, 1, 2};
    const bool valid = axes >= 1 && axes <= 4;
    *left = valid ? kLeft[axes] : 0;
    *right = valid ? kRight[axes] : 0;
}

int LabelFontHeight(int H, bool printing)
{
    return printing ? H / 65 : std::max(H / 55, kMinScreenLabelHeight);
}

int MarkerFontHeight(int H, bool printing)
{
    return printing ? H / 50 : std::max(H / 50, kMinScreenLabelHeight);
}

// Height left under the plot for the time axis. Its strip carries the
// cursor read-out (3 below its top) above the time labels (1 above its
// bottom); H/25 holds both only on a tall window, so a short one gets what
// the two lines need rather than labels hidden under the read-out. Paper
// keeps the strip it always had, sized for the screen's share.
int TimeAxisGap(int H, bool printing)
{
    const int labels = printing ? H / 55 : LabelFontHeight(H, false);
    return std::max(H / 25, 3 + kReadOutFontHeight + labels + 1 + 2 * (H / 800));
}

int AxisArea(int W, int columns, bool printing)
{
    // A window too narrow for the floor keeps the shares: the plot between
    // the two sides must not vanish.
    if (printing || W / 17 >= kMinScreenAxisColumn || columns * kMinScreenAxisColumn > W / 4)
        return (W * columns) / 17;
    return columns * kMinScreenAxisColumn;
}

int PlotTopGap(int H, bool printing)
{
    return printing ? H / 50 : MarkerFontHeight(H, false);
}

void CTimeGraphLayout::PlotArea(int nL, int nR)
{
    const int W = outer.Width(), H = outer.Height();
    plot.left = outer.left + W / 250 + AxisArea(W, nL, printing);
    plot.top = outer.top + PlotTopGap(H, printing);
    plot.right = outer.right - AxisArea(W, nR, printing) - W / 250;
    plot.bottom = outer.bottom - TimeAxisGap(H, printing);
}

void CTimeGraphLayout::LayoutOverlapped(int axisCount)
{
    const int W = outer.Width(), H = outer.Height();
    const int n = (axisCount >= 0 && axisCount <= 4) ? axisCount : 0;
    for (int k = 0; k < kAxisPositions; ++k)
        axisUsed[k] = k < n ? 1 : 0;
    int nL = 0, nR = 0;
    AxisColumns(n, &nL, &nR);
    PlotArea(nL, nR);
    band = plot;
    leftAxis = PlotRect{outer.left, outer.top, band.left - W / 1250, outer.bottom - H / 800};
    rightAxis = PlotRect{band.right + W / 1250, outer.top, band.right + AxisArea(W, nR, printing),
                         outer.bottom - H / 800};
    timeAxis = PlotRect{band.left, band.bottom + H / 800, band.right, outer.bottom - H / 800};
}

// Band `index` of `count` stacked bands of the plot rectangle, with the left
// axis area beside it and the time axis under the whole plot.
void CTimeGraphLayout::StackedBand(int count, int index)
{
    const int W = outer.Width(), H = outer.Height();
    const int a = count > 0 ? count : 1;  // a pass with nothing to stack still gets one band
    band.left = plot.left;
    band.right = plot.right;
    band.top = plot.top + H / 420 - (index * (plot.top - plot.bottom)) / a;
    band.bottom = plot.top - ((plot.top - plot.bottom) * (index + 1)) / a - H / 420;
    leftAxis = PlotRect{outer.left, band.top, band.left - W / 1250, band.bottom};
    timeAxis = PlotRect{plot.left, plot.bottom + H / 800, plot.right, outer.bottom - H / 800};
}

void CTimeGraphLayout::LayoutMixed(int groupCount, int group, int axesPerGroup, int flaggedInGroup)
{
    const int W = outer.Width();
    int nL = 0, nR = 0;
    AxisColumns(axesPerGroup, &nL, &nR);
    if (group >= 0 && group < kMaxGroups)
        for (int k = 0; k < kAxisPositions; ++k)
            axisPositionFlags[k][group] = k < flaggedInGroup ? 1 : 0;
    PlotArea(nL, nR);
    StackedBand(groupCount, group);
    // The right area's bottom edge is not used by any drawing.
    rightAxis.left = band.right + W / 1250;
    rightAxis.top = band.top;
    rightAxis.right = band.right + AxisArea(W, nR, printing);
}

void CTimeGraphLayout::LayoutTiled(int bandCount, int bandIndex)
{
    const int W = outer.Width(), H = outer.Height();
    plot.left = outer.left + W / 250 + AxisArea(W, 1, printing);
    plot.top = outer.top + PlotTopGap(H, printing);
    plot.right = outer.right - W / 250;
    plot.bottom = outer.bottom - TimeAxisGap(H, printing);
    StackedBand(bandCount, bandIndex);
}

}  // namespace pelmora::plot
