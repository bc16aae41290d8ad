/*
 * Converts colours between RGB and hue, lightness and saturation in whole numbers, and makes
 * lighter shades by way of that conversion. LightenColor and LightenForCheckedButton both go
 * through RGBtoHLS, change the lightness alone and come back through HLStoRGB, which asks HueToRGB
 * for one channel at a time. PickColor stands apart: it runs the installed chooser when there is
 * one, else the Qt colour dialog. That chooser is the only state here, and the whole process
 * shares it.
 */
#include "_common_code/qel_picture_button/colorhelper.h"

#include <QColor>
#include <QColorDialog>

#include <algorithm>

namespace {

constexpr int kHlsMax = ZUZIRovezodoVudeve::kHlsMax;
constexpr int kRgbMax = ZUZIRovezodoVudeve::kRgbMax;
constexpr int kSixth = kHlsMax / 6;
constexpr int kThird = kHlsMax / 3;

// Built empty at the first call and handed out by reference, so SetColorChooser replaces the same
// object that PickColor tests.
ZUZIRovezodoVudeve::ColorChooser& Chooser()
{
    static ZUZIRovezodoVudeve::ColorChooser chooser;
    return chooser;
}

}  // namespace

// Pure red (255, 0, 0) gives lightness 120, saturation 240 and hue 0.
void ZUZIRovezodoVudeve::RGBtoHLS(COLORREF color, std::uint16_t& hue, std::uint16_t& lightness,
                                  std::uint16_t& saturation) const
{
    const int r = ColorRefRed(color);
    const int g = ColorRefGreen(color);
    const int b = ColorRefBlue(color);
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    const int l = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    lightness = static_cast<std::uint16_t>(l);
    // Equal channels have no hue, and diff would be a zero divisor below.
    if (cMax == cMin) {
        saturation = 0;
        hue = static_cast<std::uint16_t>(kUndefinedHue);
        return;
    }
    const int sum = cMax + cMin;
    const int diff = cMax - cMin;
    int s;
    // Neither divisor can be zero: unequal channels keep sum above 0 and below 510.
    if (l <= kHlsMax / 2)
        s = (diff * kHlsMax + sum / 2) / sum;
    else
        s = (diff * kHlsMax + (2 * kRgbMax - sum) / 2) / (2 * kRgbMax - sum);
    saturation = static_cast<std::uint16_t>(s);
    // How far each channel lies below the largest, scaled to 0..40.
    const int rd = ((cMax - r) * kSixth + diff / 2) / diff;
    const int gd = ((cMax - g) * kSixth + diff / 2) / diff;
    const int bd = ((cMax - b) * kSixth + diff / 2) / diff;
    int h;
    if (r == cMax)
        h = bd - gd;
    else if (g == cMax)
        h = kThird + rd - bd;
    else
        h = 2 * kThird + gd - rd;
    // Hues between magenta and red come out negative: (255, 0, 255) gives -40, which wraps to 200.
    if (h < 0)
        h += kHlsMax;
    if (h > kHlsMax)
        h -= kHlsMax;
    hue = static_cast<std::uint16_t>(h);
}

// One channel along the hue circle: it climbs from m1 to m2 over 0..40, stays at m2 up to 120,
// falls back by 160 and rests at m1. A single wrap is enough because HLStoRGB shifts the hue by no
// more than a third.
int ZUZIRovezodoVudeve::HueToRGB(int m1, int m2, int hue) const
{
    if (hue < 0)
        hue += kHlsMax;
    if (hue > kHlsMax)
        hue -= kHlsMax;
    if (hue < kSixth)
        return m1 + ((m2 - m1) * hue + kSixth / 2) / kSixth;
    if (hue < kHlsMax / 2)
        return m2;
    if (hue < 2 * kThird)
        return m1 + ((m2 - m1) * (2 * kThird - hue) + kSixth / 2) / kSixth;
    return m1;
}

COLORREF ZUZIRovezodoVudeve::HLStoRGB(std::uint16_t hue, std::uint16_t lightness,
                                      std::uint16_t saturation) const
{
    const int h = hue;
    const int l = lightness;
    const int s = saturation;
    // Grey ignores the hue, and the division drops the fraction: lightness 120 gives 127.
    if (s == 0) {
        const int v = (l * kRgbMax) / kHlsMax;
        return MakeColorRef(v, v, v);
    }
    std::uint16_t m2;
    if (l <= kHlsMax / 2)
        m2 = static_cast<std::uint16_t>((l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax);
    else
        m2 = static_cast<std::uint16_t>(l + s - (l * s + kHlsMax / 2) / kHlsMax);
    // m1 and m2 lie evenly around the lightness: 120 at saturation 240 gives 0 and 240.
    const auto m1 = static_cast<std::uint16_t>(2 * l - m2);
    const int r = (HueToRGB(m1, m2, h + kThird) * kRgbMax + kHlsMax / 2) / kHlsMax;
    const int g = (HueToRGB(m1, m2, h) * kRgbMax + kHlsMax / 2) / kHlsMax;
    const int b = (HueToRGB(m1, m2, h - kThird) * kRgbMax + kHlsMax / 2) / kHlsMax;
    return MakeColorRef(r, g, b);
}

COLORREF ZUZIRovezodoVudeve::LightenColor(COLORREF color, std::uint16_t amount, bool halve) const
{
    std::uint16_t h = 0, l = 0, s = 0;
    RGBtoHLS(color, h, l, s);
    // Compared as signed values: an amount beyond the whole scale fits below
    // no lightness, and the colour goes no further than white.
    if (l < kHlsMax - amount) {
        l = static_cast<std::uint16_t>(l + amount);
    } else if (halve) {
        std::uint16_t step = amount;
        bool fitted = false;
        // The test is strict, so a step that would land exactly on 240 is halved again. Lightness
        // 200 with amount 80 refuses 40 and takes 20, giving 220.
        for (int i = 0; i < 3 && !fitted; ++i) {
            step = static_cast<std::uint16_t>(step / 2);
            if (l < kHlsMax - step) {
                l = static_cast<std::uint16_t>(l + step);
                fitted = true;
            }
        }
        if (!fitted)
            l = kHlsMax;
    } else {
        l = kHlsMax;
    }
    return HLStoRGB(h, l, s);
}

COLORREF ZUZIRovezodoVudeve::LightenForCheckedButton(COLORREF color) const
{
    std::uint16_t h = 0, l = 0, s = 0;
    RGBtoHLS(color, h, l, s);
    // 169 becomes 239, and from 170 the sum would reach or pass the top of the scale.
    l = l < 170 ? static_cast<std::uint16_t>(l + 70) : static_cast<std::uint16_t>(kHlsMax);
    return HLStoRGB(h, l, s);
}

COLORREF ZUZIRovezodoVudeve::PickColor(COLORREF initial)
{
    COLORREF chosen = initial;
    if (Chooser())
        return Chooser()(initial, chosen) ? chosen : initial;
    const QColor start(ColorRefRed(initial), ColorRefGreen(initial), ColorRefBlue(initial));
    const QColor picked = QColorDialog::getColor(start, nullptr);
    // The dialog reports a cancel as an invalid colour.
    if (!picked.isValid())
        return initial;
    return MakeColorRef(picked.red(), picked.green(), picked.blue());
}

void ZUZIRovezodoVudeve::SetColorChooser(ColorChooser chooser)
{
    Chooser() = std::move(chooser);
}
