#include "analysis/plot_core/plot_scale.h"

#include <algorithm>
#include <cmath>

#include "platform/number_text.h"

namespace pelmora::plot {

namespace {

int Trunc(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -1.0e9, 1.0e9));
}

}  // namespace

TimeAxisScale::TimeAxisScale(int left, int width, Ms start, Ms length)
    : left_(left), k_(length != 0 ? static_cast<double>(width) / static_cast<double>(length) : 0.0), start_(start)
{
}

int TimeAxisScale::X(Ms t) const
{
    return left_ + Trunc((static_cast<double>(t - start_) + 0.5) * k_);
}

Ms ColumnTime(int x, int plotLeft, int plotWidth, Ms start, Ms length)
{
    if (plotWidth == 0)
        return start;
    return start + static_cast<Ms>(x - plotLeft) * length / plotWidth;
}

int TimeColumn(Ms t, int bandLeft, int plotWidth, Ms start, Ms length)
{
    if (length == 0)
        return bandLeft;
    return bandLeft + static_cast<int>(std::clamp<Ms>(static_cast<Ms>(plotWidth) * (t - start) / length,
                                                      -1000000000, 1000000000));
}

ValueScale::ValueScale(const PlotRect& band, double minimum, double maximum)
    : top_(band.top), bottom_(band.bottom), min_(minimum),
      f_(maximum != minimum ? static_cast<double>(band.Height()) / (maximum - minimum) : 0.0)
{
}

double ValueScale::Y(double v) const
{
    if (!std::isfinite(v))
        return bottom_;
    const int y = bottom_ - Trunc((v - min_) * f_ + 0.5);
    const int lo = std::min(top_, bottom_), hi = std::max(top_, bottom_);
    return std::clamp(y, lo, hi);
}

int CursorMarkY(const PlotRect& band, double minimum, double maximum, double v)
{
    const double scale = maximum != minimum ? static_cast<double>(band.top - band.bottom) / (maximum - minimum) : 0.0;
    const int y = std::isfinite(v) ? band.bottom + Trunc((v - minimum) * scale + 0.5) : band.bottom;
    return std::clamp(y, std::min(band.top, band.bottom), std::max(band.top, band.bottom));
}

std::vector<TimeTick> TimeTicks(Ms mark, Ms start, Ms length)
{
    std::vector<TimeTick> ticks;
    const Ms end = start + length;
    auto add = [&](Ms t) { ticks.push_back(TimeTick{t, FormatC("%d", static_cast<int>((t - mark) / 1000))}); };
    // Forward: the first whole second from the mark that is not before the window.
    Ms t = mark;
    if (t < start)
        t += (start - t + 999) / 1000 * 1000;
    for (; t <= end; t += 1000)
        add(t);
    // Backward: whole seconds before the mark, from the last one not after the
    // window end (a mark after the window still gets its ticks at whole seconds).
    // Only a mark past one second has them: a mark at 1000 ms shows no "-1"
    // on the run's 0 s.
    if (mark <= 1000)
        return ticks;
    t = mark - 1000;
    if (t > end)
        t -= (t - end + 999) / 1000 * 1000;
    for (; t >= start; t -= 1000)
        add(t);
    return ticks;
}

const char* ScaleLabelFormat(double r)
{
    if (r >= 100.0)
        return "%.0f";
    if (r >= 10.0)
        return "%.1f";
    if (r >= 1.0)
        return "%.2f";
    if (r > -1.0)
        return "%.3f";
    if (r > -10.0)
        return "%.2f";
    if (r > -100.0)
        return "%.1f";
    return "%.0f";
}

std::string ScaleLabel(double minimum, double maximum, int m, int n)
{
    const double value = n != 0 ? minimum + (maximum - minimum) * m / n : minimum;
    return FormatC(ScaleLabelFormat(maximum - minimum), value);
}

}  // namespace pelmora::plot
