/*
 * Computes where the parts of a tree grid row go, from the row bounds, the node's indent and the
 * image size. The expand box, its sign and the connecting lines share the same centre formulas, so
 * a change to one must be made in the others or lines and boxes drift apart. TreeLines also reads
 * the stored rows of the model, which must be up to date when it is called.
 */
#include "_common_code/xsuperlistctrl/treegridgeometry.h"

#include "_common_code/xsuperlistctrl/treegridmodel.h"

#include <algorithm>

namespace treegrid {

int ExpandBoxCentreX(const Rect& b, int indent, int w)
{
    // The middle of the node's own indent step: with w 16 and left 0, indent 1 gives 8 and indent
    // 2 gives 24.
    return indent * w + b.left - Half(w);
}

int ExpandBoxCentreY(const Rect& b, int w, int h)
{
    return b.top + Half(b.Height() - h) + Half(w);
}

Rect ExpandBox(const Rect& b, int indent, int w, int h)
{
    // A width of 16 gives a box of 11 pixels; around centre 8 it covers pixels 3 to 13, five on
    // either side.
    const int bw = Half(w) + 3;
    const int bh = Half(h) + 3;
    const int xc = ExpandBoxCentreX(b, indent, w);
    const int yb = ExpandBoxCentreY(b, w, h);
    Rect box;
    box.left = xc - Half(bw);
    box.top = yb - Half(bh);
    box.right = box.left + bw;
    box.bottom = box.top + bh;
    return box;
}

int RowCentreY(const Rect& b, int w, int h)
{
    return b.top + Half(w) + Half(b.Height() - h);
}

int ImageTop(const Rect& r, int h)
{
    // Centres the image, with an odd spare pixel going above it: height 19 and h 16 leave 2 pixels
    // above and 1 below.
    return r.bottom - h - (r.Height() - h) / 2;
}

std::vector<Line> SignLines(const Rect& b, int indent, int w, int h, bool collapsed)
{
    const int xc = ExpandBoxCentreX(b, indent, w);
    const int yb = ExpandBoxCentreY(b, w, h);
    std::vector<Line> lines;
    // The end point is not drawn, so each stroke covers five pixels, from -2 to +2 around the
    // centre. The upright stroke turns the minus into a plus.
    if (collapsed)
        lines.push_back({xc, yb - 2, xc, yb + 3});
    lines.push_back({xc - 2, yb, xc + 3, yb});
    return lines;
}

std::vector<Line> TreeLines(const CTreeItem& node, int row, const Rect& b, int w, int h, int column0Width)
{
    std::vector<Line> lines;
    const int myIndent = node.GetIndent();
    const int half = Half(w);
    const int yc = RowCentreY(b, w, h);
    const CTreeItem* current = &node;
    // Each turn handles one level, from the node up to its root, and a root itself gets no lines.
    // Siblings are scanned from the last, and the first that matches a case decides: one below
    // this row means the upright line runs through, the node itself being last means it stops at
    // the row's centre, and an ancestor with none after it draws nothing.
    while (const CTreeItem* parent = current->GetParent()) {
        const auto& children = parent->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const CTreeItem& s = **it;
            const int r = s.GetStoredRow();
            const int j = s.GetIndent();
            const int x = j * w + b.left;
            const int xl = x - half;
            if (r < row && j < myIndent)
                break;
            if (r == row && j == myIndent) {
                lines.push_back({xl, b.top, xl, yc});
                lines.push_back({xl, yc, std::min(xl + half, column0Width), yc});
                break;
            }
            if (r > row && j == myIndent) {
                lines.push_back({xl, yc, std::min(x, column0Width), yc});
                lines.push_back({xl, b.top, xl, b.bottom});
                break;
            }
            if (r > row && j < myIndent) {
                lines.push_back({xl, b.top, xl, b.bottom});
                break;
            }
        }
        current = parent;
    }
    return lines;
}

namespace {

// Removes the last UTF-8 character of `text`.
void DropLastCharacter(std::string& text)
{
    if (text.empty())
        return;
    std::size_t i = text.size() - 1;
    // Steps back over UTF-8 continuation bytes to the lead byte, so a two-byte letter goes as a
    // whole.
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        --i;
    text.erase(i);
}

std::size_t CharacterCount(const std::string& text)
{
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

}  // namespace

std::string FitTextToWidth(const std::string& text, int width, int offset,
                           const std::function<int(const std::string&)>& measure, bool& shortened)
{
    shortened = false;
    if (text.empty() || offset + measure(text) <= width)
        return text;
    shortened = true;
    const int dots = measure("...");
    std::string copy = text;
    // Keeps at least the first character, even when that does not fit. With 10 pixels per
    // character, width 80 and offset 0, a text of ten is cut to four plus the dots: 40 + 30 is
    // below 80, while 50 + 30 is not.
    for (std::size_t k = CharacterCount(text) - 1; k >= 1; --k) {
        DropLastCharacter(copy);
        if (offset + measure(copy) + dots < width)
            break;
    }
    return copy + "...";
}

}  // namespace treegrid
