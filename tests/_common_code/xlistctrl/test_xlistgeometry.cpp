/*
 * Checks the pixel, paging and text arithmetic of the xlist functions against numbers worked out
 * by hand, passing plain values and needing no window. Rectangles read left, top, right, bottom,
 * and widths are right minus left. Value bars and page origins run as tables of cases, one test
 * per row; the rest are single tests. The locale test alone changes process-wide state, so it
 * restores what it found.
 */
#include "_common_code/xlistctrl/xlistgeometry.h"

#include <gtest/gtest.h>

namespace {

using xlist::Rect;

TEST(ListGeometry, CheckboxSitsNinePixelsInOrCentredWithoutText)
{
    const Rect cell{100, 20, 180, 38};
    // The box is 17 pixels square: 100 + 9 = 109 and 109 + 17 = 126. The cell is 18 high, so the
    // spare pixel stays below the box.
    EXPECT_EQ(xlist::CheckboxRect(cell, false), (Rect{109, 20, 126, 37}));
    // Centred: left = 100 + 80/2 - 17/2 - 1 = 131.
    EXPECT_EQ(xlist::CheckboxRect(cell, true), (Rect{131, 20, 148, 37}));
    // Text starts 4 pixels after the box, 126 + 4 = 130, and keeps the cell's other three edges.
    EXPECT_EQ(xlist::CheckboxTextRect(cell, xlist::CheckboxRect(cell, false)), (Rect{130, 20, 180, 38}));
}

TEST(ListGeometry, CheckMarkIsSevenStrokesDownThenUp)
{
    const auto strokes = xlist::CheckMarkStrokes(Rect{10, 0, 27, 17});
    // Must be an ASSERT: the indexing below would run past the end of a shorter result.
    ASSERT_EQ(strokes.size(), 7u);
    // Strokes are 3 pixels tall and run from right to left: x falls from 19 to 13 while the top
    // goes 3, 4, 5, 6, 7, then back to 6 and 5.
    EXPECT_EQ(strokes[0], (xlist::Line{19, 3, 19, 6}));
    EXPECT_EQ(strokes[3], (xlist::Line{16, 6, 16, 9}));
    EXPECT_EQ(strokes[4], (xlist::Line{15, 7, 15, 10}));
    EXPECT_EQ(strokes[6], (xlist::Line{13, 5, 13, 8}));
    // A box too narrow for the mark gets none.
    EXPECT_TRUE(xlist::CheckMarkStrokes(Rect{10, 0, 19, 9}).empty());
}

TEST(ListGeometry, ProgressFillFollowsThePercent)
{
    const Rect outline = xlist::BarOutline(Rect{0, 0, 104, 20});
    EXPECT_EQ(outline, (Rect{1, 0, 102, 19}));
    EXPECT_TRUE(xlist::ProgressFill(outline, 0).IsEmpty());
    // W = 102 - 1 - 2 = 99; 50 % = 49 pixels.
    EXPECT_EQ(xlist::ProgressFill(outline, 50), (Rect{3, 2, 52, 19}));
}

struct BarCase {
    float value, lo, hi;
    // When false, no fill is expected and left and right are ignored.
    bool drawn;
    int left, right;
};

class ValueBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(ValueBar, SpansFromZeroOrFromTheLeftEnd)
{
    const BarCase& c = GetParam();
    const auto fill = xlist::ValueBarFill(Rect{0, 0, 100, 10}, c.value, c.lo, c.hi);
    // Stops the test on a mismatch, so the optional is dereferenced below only when it holds a
    // fill.
    ASSERT_EQ(fill.has_value(), c.drawn);
    if (c.drawn) {
        EXPECT_EQ(fill->left, c.left);
        EXPECT_EQ(fill->right, c.right);
        EXPECT_EQ(fill->top, 0);
        EXPECT_EQ(fill->bottom, 10);
    }
}

// In a 100-pixel cell, 0.5 within -1..1 lies at 1.5 / 2 * 100 = 75 and zero at 50. A value outside
// the range, such as 1.5, gives no fill instead of being clamped.
INSTANTIATE_TEST_SUITE_P(Cases, ValueBar,
                         ::testing::Values(BarCase{0.5f, -1.0f, 1.0f, true, 50, 75},
                                           BarCase{-0.5f, -1.0f, 1.0f, true, 25, 50},
                                           // Exactly zero across zero: a line of one pixel.
                                           BarCase{0.0f, -1.0f, 1.0f, true, 50, 51},
                                           // A range on one side of zero starts at the left end.
                                           BarCase{3.0f, 2.0f, 6.0f, true, 0, 25},
                                           BarCase{1.5f, -1.0f, 1.0f, false, 0, 0},
                                           // An empty range cannot be scaled: outline only.
                                           BarCase{1.0f, 1.0f, 1.0f, false, 0, 0}));

TEST(ListGeometry, ComboButtonIsTheSquareAtTheRightEnd)
{
    const Rect adjusted{11, 20, 98, 39};  // height 19
    // The side is 19 - 2 * 2 = 15, with one pixel left free on the right: 98 - 1 = 97 and 97 - 15
    // = 82.
    EXPECT_EQ(xlist::ComboButtonRect(adjusted), (Rect{82, 22, 97, 37}));
    // The hit area takes the unadjusted cell and is as wide as the cell is high: 100 - 18 = 82.
    EXPECT_EQ(xlist::ComboHitRect(Rect{10, 20, 100, 38}), (Rect{82, 20, 100, 38}));
}

TEST(ListGeometry, TextsOfBarsUseTheirFormatOrTheDefault)
{
    EXPECT_EQ(xlist::FormatValueText("", 0.25), "0.250");
    // 0.25 is exact in binary, so this tie rounds to the even digit, giving 0.2 and not 0.3.
    EXPECT_EQ(xlist::FormatValueText("%.1f V", 0.25), "0.2 V");
    EXPECT_EQ(xlist::FormatProgressText("", 42), "42%");
    EXPECT_EQ(xlist::FormatProgressText("%d of 100", 42), "42 of 100");
    // Formats that would read a missing or wrong argument fall back to the default.
    for (const char* bad : {"%s", "%d %d", "%n", "%*d", "%ld", "no conversion"})
        EXPECT_EQ(xlist::FormatProgressText(bad, 7), "7%") << bad;
    for (const char* bad : {"%d", "%s", "%f%f"})
        EXPECT_EQ(xlist::FormatValueText(bad, 1.0), "1.000") << bad;
}

struct PageCase {
    // Pages count from 1, rows and columns from 0.
    int page;
    int firstRow, firstColumn;
};

class PageGrid : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageGrid, SevenColumnsThreePerPageTenRowsPerPage)
{
    const PageCase& c = GetParam();
    const auto origin = xlist::PageStart(c.page, 7, 3, 10);
    EXPECT_EQ(origin.firstRow, c.firstRow);
    EXPECT_EQ(origin.firstColumn, c.firstColumn);
}

// Seven columns at three per page make 3 column pages, which are used up before the rows advance;
// page 4 is therefore the first to start at row 10.
INSTANTIATE_TEST_SUITE_P(Cases, PageGrid,
                         ::testing::Values(PageCase{1, 0, 0}, PageCase{2, 0, 3}, PageCase{3, 0, 6},
                                           PageCase{4, 10, 0}, PageCase{6, 10, 6}));

TEST(ListGeometry, PageCountIsColumnPagesTimesRowPages)
{
    EXPECT_EQ(xlist::PageCount(20, 7, 3, 10), 6);
    // One row beyond 20 opens a third row page, adding a full set of 3 column pages.
    EXPECT_EQ(xlist::PageCount(21, 7, 3, 10), 9);
    EXPECT_EQ(xlist::PageCount(0, 7, 3, 10), 0);
}

}  // namespace

#include <clocale>

namespace {

TEST(ListGeometry, BarTextsIgnoreACommaDecimalLocale)
{
    // Copied into a string because the next setlocale call may overwrite the buffer returned here.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // EXPECT lets a failure continue to the restore below; an ASSERT would return first and leave
    // later tests in the German locale.
    EXPECT_EQ(xlist::FormatValueText("", 0.25), "0.250");
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
