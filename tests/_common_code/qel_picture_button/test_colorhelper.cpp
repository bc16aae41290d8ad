#include "_common_code/qel_picture_button/colorhelper.h"

#include <gtest/gtest.h>

namespace {

struct HlsCase {
    COLORREF rgb;
    int h, l, s;
    COLORREF back;  // the colour HLStoRGB gives back
};

class RgbToHls : public ::testing::TestWithParam<HlsCase> {};

TEST_P(RgbToHls, ConvertsAndBack)
{
    const HlsCase& c = GetParam();
    ZUZIRovezodoVudeve helper;
    std::uint16_t h = 0, l = 0, s = 0;
    helper.RGBtoHLS(c.rgb, h, l, s);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(helper.HLStoRGB(h, l, s), c.back);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RgbToHls,
    ::testing::Values(HlsCase{MakeColorRef(255, 0, 0), 0, 120, 240, MakeColorRef(255, 0, 0)},
                      HlsCase{MakeColorRef(0, 255, 0), 80, 120, 240, MakeColorRef(0, 255, 0)},
                      HlsCase{MakeColorRef(0, 0, 255), 160, 120, 240, MakeColorRef(0, 0, 255)},
                      HlsCase{MakeColorRef(255, 255, 0), 40, 120, 240, MakeColorRef(255, 255, 0)},
                      HlsCase{MakeColorRef(128, 128, 128), 160, 120, 0, MakeColorRef(127, 127, 127)},
                      HlsCase{MakeColorRef(255, 255, 255), 160, 240, 0, MakeColorRef(255, 255, 255)},
                      HlsCase{MakeColorRef(0, 0, 0), 160, 0, 0, MakeColorRef(0, 0, 0)},
                      // A negative intermediate hue wraps round to 238.
                      HlsCase{MakeColorRef(255, 0, 10), 238, 120, 240, MakeColorRef(255, 0, 13)},
                      HlsCase{MakeColorRef(200, 100, 150), 220, 141, 114, MakeColorRef(200, 100, 150)}));

TEST(ColorHelper, HlsToRgbOfALightYellow)
{
    EXPECT_EQ(ZUZIRovezodoVudeve().HLStoRGB(40, 180, 240), MakeColorRef(255, 255, 128));
}

TEST(ColorHelper, CheckedButtonShadeIsALighterPinkNotAGrey)
{
    EXPECT_EQ(ZUZIRovezodoVudeve().LightenForCheckedButton(MakeColorRef(200, 100, 150)), MakeColorRef(239, 209, 224));
}

TEST(ColorHelper, CheckedButtonShadeOfALightColourIsWhite)
{
    // Lightness 170 and above goes to full lightness.
    EXPECT_EQ(ZUZIRovezodoVudeve().LightenForCheckedButton(MakeColorRef(230, 230, 230)), MakeColorRef(255, 255, 255));
}

TEST(ColorHelper, LightenColorHalvesTheStepOrGoesToWhite)
{
    ZUZIRovezodoVudeve helper;
    // A colour of lightness 230: the result must be the same hue and
    // saturation at the lightness the rule chooses.
    const COLORREF start = MakeColorRef(255, 233, 244);
    std::uint16_t h, l, s;
    helper.RGBtoHLS(start, h, l, s);
    ASSERT_EQ(l, 230);
    // Steps 20 and 10 do not fit below 240, 5 does.
    EXPECT_EQ(helper.LightenColor(start, 40, true), helper.HLStoRGB(h, 235, s));
    EXPECT_EQ(helper.LightenColor(start, 40, false), helper.HLStoRGB(h, 240, s));
    // A step that fits is added whole.
    EXPECT_EQ(helper.LightenColor(start, 5, true), helper.HLStoRGB(h, 235, s));
    EXPECT_NE(helper.LightenColor(start, 5, true), helper.HLStoRGB(h, 240, s));
}

// An amount beyond the whole lightness scale lightens no further than white:
// it is no step that fits, and its halves are tried as for any other.
TEST(ColorHelper, LightenColorByMoreThanTheScaleStopsAtWhite)
{
    ZUZIRovezodoVudeve helper;
    const COLORREF red = MakeColorRef(255, 0, 0);  // H 0, L 120, S 240
    EXPECT_EQ(helper.LightenColor(red, 300, false), helper.HLStoRGB(0, 240, 240));
    EXPECT_EQ(helper.LightenColor(red, 65535, false), helper.HLStoRGB(0, 240, 240));
    // Halves of 250: 125 does not fit below 240, 62 does.
    EXPECT_EQ(helper.LightenColor(red, 250, true), helper.HLStoRGB(0, 182, 240));
    EXPECT_EQ(helper.LightenColor(red, 240, false), helper.HLStoRGB(0, 240, 240));
}

TEST(ColorHelper, PickColorUsesTheChooserAndKeepsTheColourOnCancel)
{
    ZUZIRovezodoVudeve::SetColorChooser([](COLORREF, COLORREF& chosen) {
        chosen = MakeColorRef(1, 2, 3);
        return true;
    });
    EXPECT_EQ(ZUZIRovezodoVudeve::PickColor(MakeColorRef(9, 9, 9)), MakeColorRef(1, 2, 3));
    ZUZIRovezodoVudeve::SetColorChooser([](COLORREF, COLORREF&) { return false; });
    EXPECT_EQ(ZUZIRovezodoVudeve::PickColor(MakeColorRef(9, 9, 9)), MakeColorRef(9, 9, 9));
    ZUZIRovezodoVudeve::SetColorChooser({});
}

}  // namespace
