#pragma once
// What the time-plot view computes without a widget: window lengths and zoom
// steps, cursor keys and split marks, the placement of its children, the
// enable rule of "Show ET prediction", the run-history strip's mapping between
// time and pixels, channel-list row keys and value texts, the time-slip rows
// and the weather card's compass.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"

class CPelmoraDoc;
class CQELGestioneSensori;

namespace pelmora::timeplot {

using Ms = std::int64_t;

// The window lengths the zoom commands step through.
inline constexpr std::array<Ms, 7> kWindowLengths = {2000, 4000, 6000, 8000, 10000, 14000, 20000};

// Next longer / shorter length; a length not in the list, or at its end, stays.
Ms ZoomOutLength(Ms current);
Ms ZoomInLength(Ms current);
inline bool CanZoomIn(Ms current) { return current != kWindowLengths.front(); }
inline bool CanZoomOut(Ms current) { return current != kWindowLengths.back(); }

// Cursor step of the keys: the smallest sampling period of the selected
// channels of every loaded test, at most 1000 ms. Periods of 0 or below are
// not a step and are skipped.
Ms KeyStep(const CPelmoraDoc& doc);
Ms KeyStepOf(const std::vector<int>& selectedPeriods);

enum class CursorKey { Left, Right, PageUp, PageDown, Home, End };
// The new cursor for a key: moves from the cursor snapped down to the step;
// never before 0.
Ms CursorKeyTarget(CursorKey key, Ms cursor, Ms step, Ms windowStart, Ms windowLength);
// Moves the cursor of the shown runs to a key's target: the current run, or
// while comparing run 1 there and run 2 to the same place in its own window,
// unless that place lies beyond run 2's end, where run 2 stays as after a
// click at that place.
void MoveShownCursorsByKey(CPelmoraDoc& doc, Ms target);

// Start mark and the split marks of a run for the run-length code (0 1/8
// mile, 1 1/4 mile, 2 330 ft, 3 500 ft): the splits the plot flags, so a
// split never recorded (0), or one another time of the slip contradicts, is
// no mark.
std::vector<Ms> SplitMarks(const RUNINFO& run, int runLengthCode);
// Tab and Shift+Tab over the marks (compared as unsigned 32-bit values);
// the cursor itself when there are no marks.
Ms NextMark(const std::vector<Ms>& marks, Ms cursor);
Ms PreviousMark(const std::vector<Ms>& marks, Ms cursor);

// A rectangle by its edges, right and bottom exclusive like a window's.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Box&) const = default;
};

int LeftColumnWidth(int graphType);
int SlipListHeight(int runLengthCode, bool etPredictionOn);

struct ViewLayout {
    Box runTab, plot, strip, shiftBack, shiftForward, channelList, slipList, slipCard, combo1, combo2;
};
ViewLayout ComputeLayout(const Box& client, int graphType, bool compareMode, int runLengthCode,
                         bool etPredictionOn);

// The "Show ET prediction" command for the current state: whether it is
// enabled and checked, and whether a switch that is on must be turned off.
struct EtCommandState {
    bool enabled = false;
    bool checked = false;
    bool turnOff = false;
    bool operator==(const EtCommandState&) const = default;
};
EtCommandState EtPredictionCommand(bool singleRun, bool runCapable, int vehicleType, int runLengthCode,
                                   bool switchOn);

// The run-history strip: the drawing area inside the strip's rectangle, the
// frame of the visible window in it, and the window start a frame's left edge
// stands for (the inverse of the frame mapping, so a drag does not drift).
Box StripDrawingArea(const Box& rect);
struct FrameEdges {
    int left = 0, right = 0;
};
FrameEdges StripFrame(const Box& area, Ms windowStart, Ms windowEnd, Ms runLength);
Ms StripStartFromFrameLeft(const Box& area, int frameLeft, Ms runLength);
// x of a time inside a lap span drawn from x0 to x1 and back.
int StripX(const Box& area, Ms t, Ms runLength);

// Identity of a channel-list row: a caption row has channel -1.
struct ChannelRowKey {
    int slot = -1;
    int runNumber = -1;
    int channel = -1;
    bool IsCaption() const { return channel < 0; }
    bool operator==(const ChannelRowKey&) const = default;
};

// The unit a channel's values are shown in (Windows-1252): the sensor
// manager's unit for its unit text and sensor kind under the unit flags
// (speed, temperature, pressure). A sensor the database does not know was
// converted by its kind under those flags: the unit that goes with those
// values, not the one stored in the file.
std::string ChannelUnitText(CQELGestioneSensori& sensors, const DESCMISURE& channel, const unsigned char* unitFlags);

// A cursor value for the list's narrow value column: the channel's decimals,
// fewer while the text is wider than maxChars, so the value is rounded to fit
// and never loses leading digits.
std::string FitValueText(double value, int decimals, int maxChars);
// Width the value column allows: 5 characters for a value above 0, else 6.
inline int ValueTextWidth(double value) { return value > 0.0 ? 5 : 6; }

// Rows of the time-slip list for a run-length code: item number and label.
struct SlipRow {
    int item = 0;
    std::string label;
};
std::vector<SlipRow> TimeSlipRows(int runLengthCode, bool showEtPrediction);

// The weather card's wind arrow: seven points around (cx, cy) for a compass
// of radius r, pointing up at 0 degrees and turning clockwise.
struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
std::array<Point, 7> WindArrow(int cx, int cy, int radius, double degrees);
// Temperature unit text of the card (UTF-8): "°F" for temperature flag 1, else "°C".
std::string TemperatureUnitText(unsigned char temperatureFlag);
// The weather card's humidity and pressure lines; the pressure with the two
// decimals a barometer reading needs (29.80 inHg, not 30).
std::string WeatherCardReadings(float humidity, float pressure);

}  // namespace pelmora::timeplot
