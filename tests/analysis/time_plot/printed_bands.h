#pragma once
// Where a printed page's three framed bands lie, and what pdftotext reads
// inside them: for tests that check printed words against the frames.
#include <QPageLayout>
#include <QRectF>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <vector>

#include "analysis/time_plot/timeslipprinter.h"
#include "tests/support/pdf_tool.h"

namespace printedbands {

// The slip (header), body and team (footer) bands of a page printed with
// `layout`, in points from the page's top left; mode 0 for the Run Summary,
// 1 for the run report. The slip band may grow down into the body when its
// run blocks need it, so what is not team lies in slip + body.
struct Bands {
    QRectF slip, body, team;
    QRectF SlipAndBody() const { return slip.united(body); }
};

// The printable area of `layout` in page units (0.01 mm), as the printing
// code sees it.
inline PageRect PrintableArea(const QPageLayout& layout)
{
    const QRectF paint = layout.paintRect(QPageLayout::Point);
    return {0, 0, static_cast<int>(paint.width() * 2540.0 / 72.0), static_cast<int>(paint.height() * 2540.0 / 72.0)};
}

// A rectangle of the printable area in points from the page's top left.
inline QRectF InPoints(const QPageLayout& layout, const PageRect& r)
{
    const QRectF paint = layout.paintRect(QPageLayout::Point);
    constexpr double kPointsPerUnit = 72.0 / 2540.0;
    return QRectF(paint.left() + r.left * kPointsPerUnit, paint.top() + r.top * kPointsPerUnit,
                  r.Width() * kPointsPerUnit, r.Height() * kPointsPerUnit);
}

inline Bands Of(const QPageLayout& layout, int mode)
{
    PageRect header, body, footer;
    CTimeSlipPrinter::CalcLayout(PrintableArea(layout), header, body, footer, mode);
    return {InPoints(layout, header), InPoints(layout, body), InPoints(layout, footer)};
}

// Whether a word's box lies inside the frame, allowing for the rounding of
// the positions pdftotext gives.
inline bool Inside(const QRectF& frame, const QRectF& box)
{
    return frame.adjusted(-0.05, -0.05, 0.05, 0.05).contains(box);
}

// The words of `words` inside `area`, top line first and left to right on a
// line, joined without blanks: a text wrapped over several lines, or broken
// inside a word, reads whole again.
inline QString JoinedIn(const std::vector<pdftool::Word>& words, const QRectF& area)
{
    std::vector<pdftool::Word> in;
    for (const pdftool::Word& w : words)
        if (area.contains(w.box.center()))
            in.push_back(w);
    // Lines by where the words stand, then each line from its left.
    std::sort(in.begin(), in.end(),
              [](const pdftool::Word& a, const pdftool::Word& b) { return a.box.bottom() < b.box.bottom(); });
    std::vector<std::vector<pdftool::Word>> lines;
    for (const pdftool::Word& w : in) {
        if (lines.empty() || w.box.bottom() - lines.back().front().box.bottom() > w.box.height() / 2)
            lines.emplace_back();
        lines.back().push_back(w);
    }
    in.clear();
    for (auto& line : lines) {
        std::sort(line.begin(), line.end(),
                  [](const pdftool::Word& a, const pdftool::Word& b) { return a.box.left() < b.box.left(); });
        in.insert(in.end(), line.begin(), line.end());
    }
    QString joined;
    for (const pdftool::Word& w : in)
        joined += w.text;
    return joined;
}

inline QString WithoutBlanks(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s"));
    return text.remove(blanks);
}

}  // namespace printedbands
