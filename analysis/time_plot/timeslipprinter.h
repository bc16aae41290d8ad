#pragma once
// The printed time slip and the page frame around it: the header band with
// the page title, the two pictures and one or two run blocks (run lines and
// the channel values at the split points), the body band the caller fills
// (plot or report grid) and the footer band with the team block.
//
// Page coordinates: one y-down system in 0.01 mm units. A painter prepared
// with BeginPageCoordinates draws in it; every rectangle here is in it, so
// "down" always means a larger y and every height is positive.
#include <QFont>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <vector>

#include "analysis/core/qelutilityruninfo.h"

class QPainter;
class QPaintDevice;
struct RUNINFO;
struct PARGAR;
struct PARGAR2;

// Left, top, right, bottom in 0.01 mm; right and bottom are exclusive like
// the edges of a frame, so width = right - left.
struct PageRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PageRect&) const = default;
};

// Rows 0..6 of one run's values table: the column heads, then the values at
// the run start and at 60, 330, 660 (500), 1000 and 1320 ft; columns are
// separated by tabs.
struct tagSLIP_TEXT {
    std::array<QString, 7> text;
};

// The page record the printing view fills.
struct tagPRINT_TIMESLIP {
    QPainter* pDC = nullptr;        // nothing is drawn when null
    PageRect area;                  // the page's header band
    QString captionA;               // caption of run A's test
    QString captionB;
    const RUNINFO* pRunA = nullptr; // null: no run A
    const RUNINFO* pRunB = nullptr; // null unless two runs are compared
    const PARGAR* pParA = nullptr;
    const PARGAR2* pPar2A = nullptr;
    const PARGAR* pParB = nullptr;
    const PARGAR2* pPar2B = nullptr;
    QString leftPicture;            // picture file at the top left of the band
    QString rightPicture;           // picture file at the top right
    QString title1;
    QString title2;
    QString spareText;              // not read
    tagSLIP_TEXT valuesA;
    tagSLIP_TEXT valuesB;
    int vehicleType = 0;            // 0 junior dragster, 1 full-scale dragster, 2 snowmobile
};

// One run's block, built by DrawSlip for DrawRunText.
struct tagSLIP_RUN {
    QPainter* pDC = nullptr;
    PageRect block;
    QString caption;
    QString spare;                  // not read
    const RUNINFO* pRun = nullptr;
    const PARGAR* pPar = nullptr;
    const PARGAR2* pPar2 = nullptr;
    const QFont* normalFont = nullptr;
    const QFont* boldFont = nullptr;
    tagSLIP_TEXT values;
};

// The footer record: the team block.
struct tagPRINT_HEADER {
    QPainter* pDC = nullptr;        // nothing is drawn when null
    PageRect area;                  // the footer band
    QString logo;                   // team logo picture file
    QString information;            // team information, line breaks kept
    QString name;                   // team name
};

// The left column of one run block as lines of text (an empty line is a
// blank step), and on which of those lines each row of the values table
// stands (-1: the row is not printed).
struct SlipRunLines {
    std::vector<QString> lines;          // tabs kept
    std::array<int, 7> tableRowLine{};   // line index of rows 0..6
};

// One text of a run block as it is printed: the rectangle is the text's
// advance width by its font's line height, measured on the page's device.
struct SlipTextItem {
    QRectF rect;
    qreal baseline = 0;
    QString text;
    QFont font;
    int line = -1;                       // line of the block; -1 for the run title
};

// Where everything of one run block stands: its texts (the run title first)
// and its frame. Labels, values and the columns of the values table are
// placed by their measured widths, so no two texts of a line meet and every
// text but the title lies inside the frame; a title or value too long for
// the block goes on in rows below its first (same line number), and the
// lines after it move down.
struct SlipRunLayout {
    std::vector<SlipTextItem> items;
    PageRect frame;
};

class CTimeSlipPrinter : public CQELUtilityRunInfo {
public:
    // Run length codes as the application keeps them.
    enum RunLength { kLength660 = 0, kLength1320 = 1, kLength330 = 2, kLength500 = 3 };

    CTimeSlipPrinter() : CQELUtilityRunInfo(nullptr) {}

    // Splits the page into header, body and footer bands. Mode 0: the tall
    // header of the run summary; any other mode the short one of the report.
    static void CalcLayout(const PageRect& page, PageRect& header, PageRect& body, PageRect& footer,
                           int mode);
    // The rectangle's outline with a black pen 5 units wide; the painter's
    // pen is restored.
    static void DrawFrame(QPainter* painter, int left, int top, int right, int bottom);
    // Title, pictures and, in slip mode 0, the run blocks. Returns the area,
    // with its bottom lowered when the run blocks reach below it. usedBottom,
    // when given, receives the lowest edge of what was drawn (title,
    // pictures, run frames with their shadows), so a caller may also give
    // back room a short slip leaves unused.
    PageRect DrawSlip(const tagPRINT_TIMESLIP& page, int runLength, int slipMode, int* usedBottom = nullptr);
    // The run blocks DrawSlip prints for the page in slip mode 0, measured on
    // `device` (the page's); empty in any other mode.
    static std::vector<SlipRunLayout> LayoutRuns(const tagPRINT_TIMESLIP& page, int runLength, int slipMode,
                                                 const QPaintDevice* device);
    // The team block in the footer band.
    void DrawHeader(const tagPRINT_HEADER& header);
    // The lines of the team block as DrawHeader prints them, measured on
    // `device`: the name, then the information, each wrapped within the band
    // right of the logo and centred there; a block too tall for the band
    // prints in a smaller font.
    static std::vector<SlipTextItem> LayoutTeamText(const tagPRINT_HEADER& header, const QPaintDevice* device);

    // The lines of one run block, independent of any painter.
    static SlipRunLines RunLines(const RUNINFO& run, const PARGAR* par, const PARGAR2* par2, int runLength,
                                 int vehicleType);
    // The run title line "Run %d - %s (%s)" (UTF-8).
    static QString RunTitle(const RUNINFO& run, const QString& caption);

    // Draws one run's lines and values table on the block's painter and gives
    // back the rectangle of the run's frame (the caller draws the frame).
    static void DrawRunText(const tagSLIP_RUN& run, int runLength, int vehicleType, PageRect& frame);

private:
    // Places one run's lines and table.
    static SlipRunLayout LayoutRunText(const tagSLIP_RUN& run, int runLength, int vehicleType,
                                       const QPaintDevice* device);
    // Builds the block of run A and then of run B, each when its run record is
    // given, and hands it to `visit`; the fonts live only during the call.
    static void ForEachRunBlock(const tagPRINT_TIMESLIP& page, const QPaintDevice* device,
                                const std::function<void(const tagSLIP_RUN&)>& visit);
};

// The device's whole area in 0.01 mm, y down, origin at its top left.
PageRect PageArea(const QPaintDevice& device);
// Prepares `painter`, active on `device`, to draw in those units; returns
// the device's whole area.
PageRect BeginPageCoordinates(QPainter& painter, const QPaintDevice& device);
