/*
 * Does the time plot's arithmetic in free functions that keep no state between calls;
 * MoveShownCursorsByKey is the one that changes the document. For a cursor key, KeyStep supplies
 * the step, CursorKeyTarget computes the new time and MoveShownCursorsByKey applies it. StripX
 * carries the time-to-pixel mapping that StripFrame builds on, and StripStartFromFrameLeft
 * reverses it for dragging. The remaining functions place the child widgets and build the rows,
 * units and value texts of the lists and the weather card.
 */
#include "analysis/time_plot/time_plot_logic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"

#include "analysis/core/pelmoradoc.h"
#include "analysis/core/qelutilityruninfo.h"
#include "analysis/plot_core/plot_frame.h"
#include "platform/number_text.h"

namespace pelmora::timeplot {

Ms ZoomOutLength(Ms current)
{
    // Stops one short of the end so that i + 1 stays valid: 6000 gives 8000, while 20000 and an
    // unlisted 5000 come back unchanged.
    for (std::size_t i = 0; i + 1 < kWindowLengths.size(); ++i)
        if (kWindowLengths[i] == current)
            return kWindowLengths[i + 1];
    return current;
}

Ms ZoomInLength(Ms current)
{
    // Starts at 1 so that i - 1 stays valid; 2000 matches nothing and comes back unchanged.
    for (std::size_t i = 1; i < kWindowLengths.size(); ++i)
        if (kWindowLengths[i] == current)
            return kWindowLengths[i - 1];
    return current;
}

Ms KeyStepOf(const std::vector<int>& selectedPeriods)
{
    // The start value is both the upper limit and the answer when nothing is usable: periods 100,
    // 20 and 0 give 20, an empty list gives 1000.
    Ms step = 1000;
    for (int p : selectedPeriods)
        if (p > 0 && p < step)
            step = p;
    return step;
}

Ms KeyStep(const CPelmoraDoc& doc)
{
    std::vector<int> periods;
    for (int slot = 0; slot < CPelmoraDoc::kSlotCount; ++slot) {
        const CQELGestioneDRKdragster* test = doc.GetTest(slot);
        if (test == nullptr || test->IsLoaded() == 0)
            continue;
        // Descriptions and states are matched by channel index, so the shorter vector limits the
        // loop.
        const std::size_t n = std::min(test->m_descMisure.size(), test->m_measureState.size());
        for (std::size_t c = 0; c < n; ++c)
            if (test->m_descMisure[c].selected != 0)
                periods.push_back(test->m_measureState[c].periodMs);
    }
    return KeyStepOf(periods);
}

Ms CursorKeyTarget(CursorKey key, Ms cursor, Ms step, Ms windowStart, Ms windowLength)
{
    // Keeps the division below from dividing by zero.
    if (step <= 0)
        step = 1000;
    // Snaps down before stepping. Cursor 1234 with step 100 becomes 1200, so Left gives 1100,
    // Right 1300, PageUp 200 and PageDown 2200. Home and End use the window edges unsnapped.
    const Ms q = (std::max<Ms>(cursor, 0) / step) * step;
    Ms target = q;
    switch (key) {
    case CursorKey::Left: target = q - step; break;
    case CursorKey::Right: target = q + step; break;
    case CursorKey::PageUp: target = q - 10 * step; break;
    case CursorKey::PageDown: target = q + 10 * step; break;
    case CursorKey::Home: target = windowStart; break;
    case CursorKey::End: target = windowStart + windowLength; break;
    }
    return std::max<Ms>(target, 0);
}

void MoveShownCursorsByKey(CPelmoraDoc& doc, Ms target)
{
    if (doc.GetCurrentSlot() == -1) {
        int slotA = -1, runA = -1, slotB = -1, runB = -1;
        doc.GetCompareRuns(slotA, runA, slotB, runB);
        const CQELGestioneDRKdragster* test =
            slotB >= 0 && slotB < CPelmoraDoc::kSlotCount ? doc.GetTest(slotB) : nullptr;
        if (test != nullptr && runB >= 0 && runB < static_cast<int>(test->m_runInfo.size())) {
            const Ms time = std::clamp<Ms>(target, 0, CPelmoraDoc::kLatestTime);
            // Same distance from the window start in the other window: time 5000 with starts at
            // 4000 and 4500 gives 5500.
            const Ms time2 = time - doc.GetWindowStart(0) + doc.GetWindowStart(1);
            const int runNumber = test->m_runInfo[static_cast<std::size_t>(runB)].NUMERO_RUN;
            if (time2 > pelmora::plot::RunLength(*test, runNumber)) {
                // Past run 2's end the move goes through SetCursor and returns, in place of the
                // SetCursorOfShownRuns call below.
                doc.SetCursor(time, 0, 1);
                return;
            }
        }
    }
    doc.SetCursorOfShownRuns(target, 1);
}

// The result holds at least the run's start. RUN_START 1000 with placed splits of 1100 and 0 gives
// 1000 and 2100, as a split of 0 is skipped. Code 1 shares the default list with unknown codes.
std::vector<Ms> SplitMarks(const RUNINFO& run, int runLengthCode)
{
    std::vector<int> splits;
    switch (runLengthCode) {
    case 2: splits = {60, 330}; break;
    case 0: splits = {60, 330, 660}; break;
    case 3: splits = {60, 500}; break;
    default: splits = {60, 330, 660, 1000, 1320}; break;
    }
    const Ms s = run.RUN_START;
    std::vector<Ms> marks{s};
    for (int feet : splits)
        if (const Ms split = pelmora::plot::PlacedSplitTime(run, feet); split > 0)
            marks.push_back(s + split);
    return marks;
}

namespace {
// Truncates to 32 bits, so a negative time compares as a very late one.
std::uint32_t U32(Ms v) { return static_cast<std::uint32_t>(v); }
}  // namespace

Ms NextMark(const std::vector<Ms>& marks, Ms cursor)
{
    if (marks.empty())
        return cursor;
    const std::uint32_t c = U32(cursor);
    // Takes the first later mark and wraps after the last: with marks 1000, 2100 and 4000, cursor
    // 2100 goes to 4000 and cursor 4000 to 1000.
    for (Ms m : marks)
        if (c < U32(m))
            return m;
    return marks.front();
}

Ms PreviousMark(const std::vector<Ms>& marks, Ms cursor)
{
    if (marks.empty())
        return cursor;
    const std::uint32_t c = U32(cursor);
    // Wraps to the last mark from the first one or before it, and also steps back to it from
    // beyond the end. With marks 1000, 2100 and 4000, both 1000 and 5000 give 4000.
    if (c <= U32(marks.front()) || c > U32(marks.back()))
        return marks.back();
    // Each interval excludes its lower mark and includes its upper one, so a cursor standing on
    // 2100 goes back to 1000 instead of staying.
    for (std::size_t k = marks.size() - 1; k > 0; --k)
        if (c > U32(marks[k - 1]) && c <= U32(marks[k]))
            return marks[k - 1];
    return marks.back();
}

int LeftColumnWidth(int graphType)
{
    return graphType == 1 ? 241 : graphType == 2 ? 256 : 226;
}

int SlipListHeight(int runLengthCode, bool etPredictionOn)
{
    // Codes other than 0, 2 and 3 get the tallest list; with the prediction row that is 267 + 18 =
    // 285.
    const int base = (runLengthCode == 2 || runLengthCode == 3) ? 173 : runLengthCode == 0 ? 210 : 267;
    return base + (etPredictionOn ? 18 : 0);
}

ViewLayout ComputeLayout(const Box& c, int graphType, bool compareMode, int runLengthCode, bool etPredictionOn)
{
    const int w = LeftColumnWidth(graphType);
    const int h = compareMode ? 344 : 173;
    const int s = SlipListHeight(runLengthCode, etPredictionOn);
    ViewLayout l;
    l.runTab = {c.left - 1, c.top - 1, c.right + 1, c.bottom + 1};
    // The strip and its buttons are 127 pixels high under the plot. In a low
    // view the plot keeps two thirds of the room the two share and the strip
    // gives way, down to a height that still shows the run's curves.
    constexpr int kStripHeight = 127, kLeastStripHeight = 48;
    // Takes off the 22 pixels above the plot, the 2 between plot and strip and the 1 below the
    // strip. A client height of 325 leaves 300, split into 100 for the strip and 200 for the plot;
    // at 625 the strip stops growing at 127.
    const int shared = c.Height() - 22 - 3;
    const int strip = std::clamp(shared / 3, kLeastStripHeight, kStripHeight);
    const int stripTop = c.bottom - 1 - strip;
    l.plot = {c.left + w + 4, c.top + 22, c.right - 2, stripTop - 2};
    // The strip sits between the two 30-pixel shift buttons with a gap of 2 pixels on each side.
    l.strip = {c.left + w + 36, stripTop, c.right - 34, c.bottom - 1};
    l.shiftBack = {c.left + w + 4, stripTop, c.left + w + 34, c.bottom - 1};
    l.shiftForward = {c.right - 32, stripTop, c.right - 2, c.bottom - 1};
    l.channelList = {c.left + 2, c.top + 22, c.left + w + 2, c.top + h + 22};
    // In a low window the time-slip list gives up height (it scrolls) so the
    // weather card under it stays whole.
    constexpr int kCardHeight = 130, kLeastSlipList = 40;
    int slipBottom = c.top + h + 24 + s;
    const int room = c.bottom - 2 - kCardHeight;
    // With c.top 0, c.bottom 500, h 173 and s 210, the list would end at 407 but room is 368, so
    // it ends there and the card fills 369 to 499. The 40-pixel minimum wins over the card's room
    // in a still lower window.
    if (slipBottom > room)
        slipBottom = std::max(room, c.top + h + 24 + kLeastSlipList);
    l.slipList = {c.left + 2, c.top + h + 24, c.left + w + 2, slipBottom};
    l.slipCard = {c.left + 2, l.slipList.bottom + 1, c.left + w + 2, l.slipList.bottom + 1 + kCardHeight};
    // The combos start at the slip list's top, so they cover the same place as the list.
    l.combo1 = {c.left + 2, c.top + h + 24, c.left + w + 2, c.top + h + 24 + 125};
    l.combo2 = {c.left + 2, c.top + h + 49, c.left + w + 2, c.top + h + 49 + 125};
    return l;
}

EtCommandState EtPredictionCommand(bool singleRun, bool runCapable, int vehicleType, int runLengthCode,
                                   bool switchOn)
{
    EtCommandState st;
    // Vehicle type 2 and run-length code 3 rule the prediction out even for a capable single run.
    // In the result, checked and turnOff are never both set.
    if (singleRun && runCapable && vehicleType != 2 && runLengthCode != 3) {
        st.enabled = true;
        st.checked = switchOn;
        return st;
    }
    // A prediction that cannot be shown any longer is switched off, so the
    // item never reads unchecked while the curve is still drawn.
    st.turnOff = switchOn;
    return st;
}

Box StripDrawingArea(const Box& r)
{
    return {r.left + 5, r.top + 3, r.right - 5, r.bottom - 3};
}

int StripX(const Box& area, Ms t, Ms runLength)
{
    if (runLength <= 0)
        return area.left;
    // An area 800 pixels wide and a run of 10000 ms put time 2500 at 200 pixels from area.left;
    // fractions are cut off.
    const double x = static_cast<double>(area.Width()) * static_cast<double>(static_cast<std::uint32_t>(t)) /
                     static_cast<double>(static_cast<std::uint32_t>(runLength));
    return area.left + static_cast<int>(std::trunc(x));
}

FrameEdges StripFrame(const Box& area, Ms windowStart, Ms windowEnd, Ms runLength)
{
    // Edges past the area are pulled back to its last pixel column: for a run of 10000 ms, a
    // window of 8000 to 12000 ends at area.right - 1.
    FrameEdges f{StripX(area, windowStart, runLength), StripX(area, windowEnd, runLength)};
    if (f.left > area.right)
        f.left = area.right - 1;
    if (f.right > area.right)
        f.right = area.right - 1;
    return f;
}

Ms StripStartFromFrameLeft(const Box& area, int frameLeft, Ms runLength)
{
    if (area.Width() <= 0 || runLength <= 0)
        return 0;
    // With a width of 800 and a run of 10000 ms, pixel 33 is 412.5 ms. Rounded up to 413 it maps
    // back to 33, whereas 412 would map to 32 and the frame would creep left.
    const double t = static_cast<double>(frameLeft - area.left) * static_cast<double>(runLength) /
                     static_cast<double>(area.Width());
    // Round up so that mapping the start forward again lands on frameLeft.
    return std::max<Ms>(0, static_cast<Ms>(std::ceil(t)));
}

std::string ChannelUnitText(CQELGestioneSensori& sensors, const DESCMISURE& d, const unsigned char* flags)
{
    // strnlen bounds the read, so a unit that fills its field without a terminating zero is still
    // read correctly.
    const std::string raw(d.unit, strnlen(d.unit, sizeof d.unit));
    std::string unit;
    if (sensors.GetChannelUnit(raw, d.sensorType, flags[0], flags[1], flags[2], unit, nullptr, nullptr) == 1)
        return unit;
    unit = raw;
    // The two calls take the flags in different orders: GetChannelUnit gets 0, 1, 2 and
    // GetUnitText gets 1, 0, 2.
    GetUnitText(d.sensorType, unit, flags[1], flags[0], flags[2]);
    return unit.substr(0, unit.find('\t'));
}

std::string FitValueText(double value, int decimals, int maxChars)
{
    std::string text;
    // Drops one decimal per pass. For 1234.567 with 2 decimals and 6 characters, "1234.57" is too
    // long and "1234.6" fits. If the whole number is still too wide, it is returned at full
    // length.
    for (int d = std::max(decimals, 0); d >= 0; --d) {
        text = pelmora::FormatC("%.*f", d, value);
        if (static_cast<int>(text.size()) <= maxChars)
            return text;
    }
    return text;
}

// The same item number carries different labels: 107 reads 500', 660' or 1/8th depending on the
// code, with 108 as the matching speed. The two captions have negative numbers.
std::vector<SlipRow> TimeSlipRows(int runLengthCode, bool showEtPrediction)
{
    std::vector<SlipRow> rows = {{-1, "Time Slip"}, {100, "Time of day"}, {101, "Lane"},
                                 {102, "Dial-In"},  {103, "Reaction"},    {104, "60'"}};
    switch (runLengthCode) {
    case 2: rows.insert(rows.end(), {{105, "330'"}, {106, "330' speed"}}); break;
    case 3: rows.insert(rows.end(), {{107, "500'"}, {108, "500' speed"}}); break;
    case 1:
        rows.insert(rows.end(), {{105, "330'"},
                                 {107, "660'"},
                                 {109, "1000'"},
                                 {110, "1/4th"},
                                 {106, "330' speed"},
                                 {108, "660' speed"},
                                 {111, "1320' speed"}});
        break;
    default:
        rows.insert(rows.end(), {{105, "330'"}, {107, "1/8th"}, {106, "330' speed"}, {108, "660' speed"}});
        break;
    }
    if (showEtPrediction)
        rows.push_back({112, "ET prediction"});
    rows.push_back({-2, "Weather"});
    return rows;
}

std::array<Point, 7> WindArrow(int cx, int cy, int radius, double degrees)
{
    constexpr double kPi = 3.14159265359;
    const int c = 3;
    const int d = radius - 7;
    const double t = degrees * kPi / 180.0;
    // The arrow pointing up, with y growing upwards: tip, left side of the head, shaft, then the
    // right side. The head reaches 9 pixels to each side and the shaft 3.
    const int shape[7][2] = {{0, d},  {-3 * c, d - 3 * c}, {-c, d - 3 * c}, {-c, -d},
                             {c, -d}, {c, d - 3 * c},      {3 * c, d - 3 * c}};
    std::array<Point, 7> out;
    for (int i = 0; i < 7; ++i) {
        const double x = shape[i][0], y = shape[i][1];
        // Turns the point clockwise and flips y for the screen. With radius 40 the tip is (0, 33);
        // at 90 degrees it lands on cx + 33, cy, pointing right.
        out[static_cast<std::size_t>(i)] = {cx + static_cast<int>(std::trunc(x * std::cos(t) + y * std::sin(t))),
                                            cy - static_cast<int>(std::trunc(y * std::cos(t) - x * std::sin(t)))};
    }
    return out;
}

std::string TemperatureUnitText(unsigned char temperatureFlag)
{
    // The literals are split because F and C are hex digits and would otherwise be read as part of
    // the \xB0 escape.
    return temperatureFlag == 1 ? "\xC2\xB0"
                                  "F"
                                : "\xC2\xB0"
                                  "C";
}

std::string WeatherCardReadings(float humidity, float pressure)
{
    // A tab separates label from value and a newline separates the two lines; humidity is rounded
    // to a whole number.
    return pelmora::FormatC("Humidity\t%.0f\nPressure\t", static_cast<double>(humidity)) +
           CQELUtilityRunInfo::FormatPressure(pressure);
}

}  // namespace pelmora::timeplot
