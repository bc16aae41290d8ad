#pragma once
// Colour conversions between RGB and hue-lightness-saturation on a 0..240
// scale, in integer arithmetic, and lighter shades of a colour.
#include "_common_code/qel_picture_button/colorref.h"

#include <cstdint>
#include <functional>

class ZUZIRovezodoVudeve {
public:
    static constexpr int kHlsMax = 240;
    static constexpr int kRgbMax = 255;
    static constexpr int kUndefinedHue = kHlsMax * 2 / 3;

    virtual ~ZUZIRovezodoVudeve() = default;

    void RGBtoHLS(COLORREF color, std::uint16_t& hue, std::uint16_t& lightness,
                  std::uint16_t& saturation) const;
    COLORREF HLStoRGB(std::uint16_t hue, std::uint16_t lightness, std::uint16_t saturation) const;
    int HueToRGB(int m1, int m2, int hue) const;

    // Lighter shade: lightness + amount, or (halve) the largest of amount/2,
    // amount/4, amount/8 that still fits, or full lightness.
    COLORREF LightenColor(COLORREF color, std::uint16_t amount, bool halve) const;

    // The shade the list control gives a checked button whose face colour
    // equals its background: lightness + 70, or full lightness from 170 on.
    COLORREF LightenForCheckedButton(COLORREF color) const;

    // Asks the user for a colour; the initial colour when the user cancels.
    using ColorChooser = std::function<bool(COLORREF initial, COLORREF& chosen)>;
    static COLORREF PickColor(COLORREF initial);
    // Tests install a scripted chooser; an empty one restores the colour dialog.
    static void SetColorChooser(ColorChooser chooser);
};
