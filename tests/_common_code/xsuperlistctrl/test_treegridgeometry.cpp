#include "_common_code/xsuperlistctrl/treegridgeometry.h"

#include "_common_code/xsuperlistctrl/treegridmodel.h"

#include <gtest/gtest.h>

namespace {

using treegrid::Line;
using treegrid::Rect;

TEST(TreeGridGeometry, RootBoxIsElevenSquareThreeInAndFourDown)
{
    const Rect row{40, 100, 400, 118};  // 18 pixels high
    const Rect box = treegrid::ExpandBox(row, 1, 16, 16);
    EXPECT_EQ(box, (Rect{43, 104, 54, 115}));
    // The plus reaches two pixels left and up, three right and down of the centre.
    const auto plus = treegrid::SignLines(row, 1, 16, 16, true);
    ASSERT_EQ(plus.size(), 2u);
    EXPECT_EQ(plus[0], (Line{48, 107, 48, 112}));
    EXPECT_EQ(plus[1], (Line{46, 109, 51, 109}));
    EXPECT_EQ(treegrid::SignLines(row, 1, 16, 16, false).size(), 1u);
}

TEST(TreeGridGeometry, ImageTopCentresTheImage)
{
    EXPECT_EQ(treegrid::ImageTop(Rect{0, 100, 10, 118}, 16), 101);
    EXPECT_EQ(treegrid::ImageTop(Rect{0, 100, 10, 119}, 16), 102);
}

int Width(const std::string& s)
{
    return static_cast<int>(s.size()) * 10;  // every character 10 pixels wide
}

struct FitCase {
    std::string text;
    int width, offset;
    std::string fitted;
    bool shortened;
};

class FitText : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitText, ShortensWithDots)
{
    const FitCase& c = GetParam();
    bool shortened = false;
    EXPECT_EQ(treegrid::FitTextToWidth(c.text, c.width, c.offset, Width, shortened), c.fitted);
    EXPECT_EQ(shortened, c.shortened);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitText,
                         ::testing::Values(
                             // Fits exactly: offset + width = column width.
                             FitCase{"abcd", 46, 6, "abcd", false},
                             FitCase{"abcdef", 60, 6, "ab...", true},
                             // One character that does not fit keeps that character.
                             FitCase{"W", 5, 6, "W...", true},
                             FitCase{"", 0, 6, "", false},
                             // UTF-8 characters are dropped whole.
                             FitCase{"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 70, 6, "\xc3\xa9...", true}));

TEST(TreeGridGeometry, TreeLinesOfRootsChildrenAndLastChild)
{
    CXSuperGridModel model;
    auto info = [](const char* t) {
        auto i = std::make_unique<CItemInfo>();
        i->SetText(t);
        return i;
    };
    CTreeItem* root = model.InsertRootItem(info("root"));
    CTreeItem* a = model.InsertItem(root, info("a"), true);
    CTreeItem* b = model.InsertItem(root, info("b"), true);
    const int w = 16, h = 16;
    const Rect rowA{0, 18, 300, 36};
    const Rect rowB{0, 36, 300, 54};
    EXPECT_TRUE(treegrid::TreeLines(*root, 0, Rect{0, 0, 300, 18}, w, h, 150).empty());
    // An earlier child: a tee and a full vertical line at the parent's box centre (x 24).
    const int ycA = treegrid::RowCentreY(rowA, w, h);
    EXPECT_EQ(treegrid::TreeLines(*a, 1, rowA, w, h, 150),
              (std::vector<Line>{{24, ycA, 32, ycA}, {24, 18, 24, 36}}));
    // The last child: a corner.
    const int ycB = treegrid::RowCentreY(rowB, w, h);
    EXPECT_EQ(treegrid::TreeLines(*b, 2, rowB, w, h, 150), (std::vector<Line>{{24, 36, 24, ycB}, {24, ycB, 32, ycB}}));
}

}  // namespace
