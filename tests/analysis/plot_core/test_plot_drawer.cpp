// The drag-race pass: grids and scales, distance bands and flags, tags,
// traces with their per-column extremes, the ET-prediction curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "analysis/plot_core/plot_drawer.h"
#include "analysis/plot_core/trace_columns.h"
#include "tests/_common_code/gestione_drk/known_run.h"
#include "tests/analysis/plot_core/plot_fixture.h"

using namespace pelmora::plot;
using namespace pelmora::plot::testing;

namespace {

RUNINFO QuarterMileRun()
{
    RUNINFO r = MakeRun(1, 3000);
    r.TIME_0060 = 1000;
    r.TIME_0330 = 3000;
    r.TIME_0660 = 5000;
    r.TIME_1000 = 6500;
    r.TIME_1320 = 8000;
    r.ET_PREDICTED = 5100;
    // Points found, as the drag processing writes them: engine speed,
    // distance and the time in both units.
    r.SHIFT_RPM_VALUE = 9100.0f;
    r.SHIFT_RPM_TIME = 6000;
    r.TIMENEW_SHIFT_RPM_TIME = 60000;
    r.SHIFT_RPM_DISTANCE = 412.25f;
    r.RPM_121_VALUE = 8200.0f;
    r.RPM_121_TIME = 7000;
    r.TIMENEW_RPM_121_TIME = 70000;
    r.RPM_121_DISTANCE = 600.5f;
    r.TIME_CAR_REACTION = 200;
    r.TIMENEW_CAR_REACTION = 1234;
    return r;
}

std::unique_ptr<CQELGestioneDRKdragster> StandardTest(RUNINFO run = QuarterMileRun())
{
    return MakeTest({{"RPM", 0, 10000, [](std::int64_t) { return 5000.0f; }},
                     {"Speed", 0, 200, [](std::int64_t t) { return static_cast<float>(t) / 100.0f; }},
                     {"Oil", 0, 100, [](std::int64_t) { return 50.0f; }, false}},
                    {{20000, 1}}, {run}, 1);
}

PlotScene Paint(const PlotFrame& f, bool printing = false)
{
    FixedMeasure m;
    CTimeGraphDrawer d(f, m, printing);
    return d.Draw(kOuter);
}

int CountItems(const PlotScene& s, ItemKind kind)
{
    return static_cast<int>(std::count_if(s.items.begin(), s.items.end(), [kind](const PlotItem& i) { return i.kind == kind; }));
}

bool HasText(const PlotScene& s, const std::string& text)
{
    const auto t = s.Texts();
    return std::find(t.begin(), t.end(), text) != t.end();
}

const PlotItem* FindFill(const PlotScene& s, PlotColor c)
{
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::FillRect && i.color == c)
            return &i;
    return nullptr;
}

// Full-width horizontal lines of a band: the Y grid.
int GridLines(const PlotScene& s, const PlotRect& band)
{
    return static_cast<int>(std::count_if(s.items.begin(), s.items.end(), [&](const PlotItem& i) {
        return i.kind == ItemKind::Line && i.points[0].y == i.points[1].y && i.points[0].x == band.left &&
               i.points[1].x == band.right;
    }));
}

// Where a band from `fromMs` to `toMs` stands in the overlapped graph of the
// window that starts at 2500 ms and shows `lengthMs` (10000 ms).
PlotRect OverlappedBand(int fromMs, int toMs, int lengthMs = 10000)
{
    CTimeGraphLayout l(kOuter);
    l.LayoutOverlapped(0);
    const TimeAxisScale xs(l.timeAxis.left, l.band.Width(), 2500, lengthMs);
    return {xs.X(fromMs), l.band.top, xs.X(toMs), l.band.bottom};
}

std::vector<std::string> FlagLabels(const PlotScene& s)
{
    std::vector<std::string> out;
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Text && i.font == FontKind::MarkerLabel && i.text.find('[') == std::string::npos)
            out.push_back(i.text);
    return out;
}

}  // namespace

TEST(PlotPass, OverlappedWithoutAxisChannelsHasElevenGridLinesAndNoScale)
{
    auto t = StandardTest();
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    const PlotScene s = Paint(f);
    EXPECT_EQ(GridLines(s, s.plotRect), 11);
    // The only label-font texts are the time labels, all on the time-axis line.
    CTimeGraphLayout l(kOuter);
    l.LayoutOverlapped(0);
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Text && i.font == FontKind::Label) {
            EXPECT_EQ(i.y, l.timeAxis.bottom - 900 / 55 - 1) << i.text;
        }
    EXPECT_FALSE(HasText(s, "RPM"));
    EXPECT_FALSE(HasText(s, "-1"));
    EXPECT_TRUE(HasText(s, "0"));
}

TEST(PlotPass, TiledWithoutDisplayedChannelsHasOnlyFrameAndSecondGrid)
{
    auto t = StandardTest();
    for (DESCMISURE& d : t->m_descMisure)
        d.selected = 0;
    const PlotScene s = Paint(SingleRunFrame(t.get(), 1, 2500, 10000, kGraphTiled));
    int horizontal = 0;
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Line && i.points[0].y == i.points[1].y)
            ++horizontal;
    EXPECT_EQ(horizontal, 0);
    EXPECT_EQ(CountItems(s, ItemKind::Polyline), 0);
    EXPECT_TRUE(HasText(s, "0"));
}

TEST(PlotPass, OverlappedAxesScaleTheFlaggedChannels)
{
    auto t = StandardTest();
    SetAxisFlags(*t, 0, 1, 0, 0);
    SetAxisFlags(*t, 1, 1, 0, 0);
    SetAxisFlags(*t, 2, 1, 0, 0);  // hidden but flagged: its scale is still drawn
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    const PlotScene s = Paint(f);
    EXPECT_TRUE(HasText(s, "RPM"));
    EXPECT_TRUE(HasText(s, "Speed"));
    EXPECT_TRUE(HasText(s, "Oil"));
    EXPECT_TRUE(HasText(s, "10000"));
    EXPECT_TRUE(HasText(s, "200"));
    CTimeGraphLayout l(kOuter);
    l.LayoutOverlapped(3);
    EXPECT_EQ(s.plotRect, l.plot);
    // Two displayed channels: two traces.
    EXPECT_EQ(CountItems(s, ItemKind::Polyline), 2);
}

TEST(PlotPass, DistanceBandsByRaceLength)
{
    struct Case {
        int code;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {0, {"0'", "60'", "330'", "1/8th"}},
        {1, {"0'", "60'", "330'", "660'", "1000'", "1/4th"}},
        {2, {"0'", "60'", "330'"}},
        {3, {"0'", "60'", "500'"}},
    };
    auto t = StandardTest();
    for (const Case& c : cases) {
        PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
        f.settings.raceLengthCode = c.code;
        EXPECT_EQ(FlagLabels(Paint(f)), c.labels) << c.code;
    }
}

TEST(PlotPass, FiveHundredFootBandRunsFromSixtyFeetToTheFiveHundredTime)
{
    auto t = StandardTest();
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    f.settings.raceLengthCode = 3;
    const PlotScene s = Paint(f);
    const PlotItem* band = FindFill(s, Rgb(227, 226, 224));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->rect, OverlappedBand(3000 + 1000, 3000 + 5000));
    EXPECT_EQ(FindFill(s, Rgb(235, 234, 234)), nullptr);  // no 330 ft band
    EXPECT_FALSE(HasText(s, "330'"));
}

TEST(PlotPass, UnrecordedSplitSkipsItsBandAndTheNextBandStartsAtTheSplitBefore)
{
    RUNINFO r = QuarterMileRun();
    r.TIME_0330 = 0;
    auto t = StandardTest(r);
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    f.settings.raceLengthCode = 1;
    const PlotScene s = Paint(f);
    EXPECT_EQ(FlagLabels(s), (std::vector<std::string>{"0'", "60'", "660'", "1000'", "1/4th"}));
    EXPECT_EQ(FindFill(s, Rgb(235, 234, 234)), nullptr);
    const PlotItem* band = FindFill(s, Rgb(227, 226, 224));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->rect, OverlappedBand(3000 + 1000, 3000 + 5000));
}

namespace {

const unsigned char kMphFlags[3] = {1, 0, 0};

// The x of each marker flag, in drawing order.
std::vector<int> FlagXs(const PlotScene& s)
{
    std::vector<int> out;
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Polygon)
            out.push_back(static_cast<int>(i.points[0].x));
    return out;
}

}  // namespace

// The known run: every split its slip has gets its flag and label at the
// time the car passes it, whichever others the slip lacks, as a whole slip
// does; a time past the end of the log is drawn as a whole slip draws it.
TEST(PlotPass, AKnownRunFlagsEverySplitItsSlipHas)
{
    struct Case {
        const char* name;
        std::vector<int> slip;
        std::uint32_t logMs;
        int code;
        std::vector<std::pair<const char*, int>> flags;  // label, feet (0: the start mark)
    };
    const Case cases[] = {
        {"no 330 ft time", {60, 660, 1000, 1320}, 16000, 1,
         {{"0'", 0}, {"60'", 60}, {"660'", 660}, {"1000'", 1000}, {"1/4th", 1320}}},
        {"no 330 ft time, 1/8th mile", {60, 660}, 16000, 0, {{"0'", 0}, {"60'", 60}, {"1/8th", 660}}},
        {"only the 60 ft time", {60}, 16000, 1, {{"0'", 0}, {"60'", 60}}},
        {"only the 60 ft time, 1/8th mile", {60}, 16000, 0, {{"0'", 0}, {"60'", 60}}},
        {"no 660 ft time", {60, 330, 1000, 1320}, 16000, 1,
         {{"0'", 0}, {"60'", 60}, {"330'", 330}, {"1000'", 1000}, {"1/4th", 1320}}},
        {"no 60 ft time", {330, 660, 1000, 1320}, 16000, 1,
         {{"0'", 0}, {"330'", 330}, {"660'", 660}, {"1000'", 1000}, {"1/4th", 1320}}},
        {"no 60 ft time, 500 ft", {500}, 16000, 3, {{"0'", 0}, {"500'", 500}}},
        {"whole slip", {60, 330, 660, 1000, 1320}, 16000, 1,
         {{"0'", 0}, {"60'", 60}, {"330'", 330}, {"660'", 660}, {"1000'", 1000}, {"1/4th", 1320}}},
        {"whole slip, 8 s of log", {60, 330, 660, 1000, 1320}, 8000, 1,
         {{"0'", 0}, {"60'", 60}, {"330'", 330}, {"660'", 660}, {"1000'", 1000}, {"1/4th", 1320}}},
        {"no 330 ft time, 8 s of log", {60, 660, 1000, 1320}, 8000, 1,
         {{"0'", 0}, {"60'", 60}, {"660'", 660}, {"1000'", 1000}, {"1/4th", 1320}}},
    };
    CTimeGraphLayout l(kOuter);
    l.LayoutOverlapped(0);
    const TimeAxisScale xs(l.timeAxis.left, l.band.Width(), 0, 16000);
    for (const Case& c : cases) {
        CQELGestioneDRKdragster t;
        knownrun::Fill(t, c.logMs, c.slip, kMphFlags);
        t.m_runState.assign(1, tagRUN_STATE{});
        t.m_loaded = 1;
        float total = 0.0f;
        ASSERT_EQ(t.RunDragProcessing(1320, &total), 1) << c.name;
        ASSERT_EQ(+t.m_runInfo[0].RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs)) << c.name;
        PlotFrame f = SingleRunFrame(&t, 1, 0, 16000, kGraphOverlapped);
        f.settings.raceLengthCode = c.code;
        const PlotScene s = Paint(f);
        std::vector<std::string> labels;
        std::vector<int> at;
        for (const auto& [label, feet] : c.flags) {
            labels.push_back(label);
            at.push_back(xs.X(knownrun::kLaunchMs + (feet == 0 ? 0 : knownrun::SplitMs(feet))));
        }
        EXPECT_EQ(FlagLabels(s), labels) << c.name;
        EXPECT_EQ(FlagXs(s), at) << c.name;
    }
}

// Two splits that end their bands on the same column of a window zoomed out
// to ten minutes: the second label would be written over the first.
TEST(PlotPass, CoincidingBandEndsWriteOnlyTheFirstLabel)
{
    constexpr int kLength = 600000;
    RUNINFO r = QuarterMileRun();
    const auto x = [&r](std::int32_t split) { return OverlappedBand(0, r.RUN_START + split, kLength).right; };
    // The 330 ft time on the first millisecond of its column, the 660 ft
    // time 200 ms later, as a car runs it, on the same one.
    while (x(r.TIME_0330 - 1) == x(r.TIME_0330))
        --r.TIME_0330;
    r.TIME_0660 = r.TIME_0330 + 200;
    ASSERT_EQ(x(r.TIME_0330), x(r.TIME_0660));
    auto t = StandardTest(r);
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, kLength, kGraphOverlapped);
    f.settings.raceLengthCode = 0;
    const PlotScene s = Paint(f);
    EXPECT_EQ(FlagLabels(s), (std::vector<std::string>{"0'", "60'", "330'"}));
    EXPECT_EQ(FlagXs(s).back(), x(r.TIME_0330));
}

// Times of a slip that contradict each other (a farther split's time not
// after a nearer one's) cannot be placed: neither of a pair ends a band or
// gets a flag, on screen or on paper, and the next band starts at the last
// split before them that the plot places, as when they are missing.
TEST(PlotPass, ContradictingSplitTimesGetNoBandAndNoFlag)
{
    struct Band {
        int colour;       // index in the colours below
        std::int32_t from, to;  // ms from the start mark
        bool operator==(const Band&) const = default;
    };
    // The band colours: 60, 330, 660 (and 500), 1000 and 1320 ft.
    const PlotColor colours[] = {Rgb(241, 245, 244), Rgb(235, 234, 234), Rgb(227, 226, 224), Rgb(221, 217, 214),
                                 Rgb(216, 208, 204)};
    struct Case {
        const char* name;
        std::array<std::int32_t, 5> slip;  // ms at 60, 330, 660 (500), 1000, 1320 ft
        int code;
        std::vector<std::string> labels;
        std::vector<Band> bands;
    };
    const Case cases[] = {
        {"330 and 660 ft times swapped, 1/8th mile", {1000, 5000, 3000, 0, 0}, 0, {"0'", "60'"}, {{0, 0, 1000}}},
        {"330 and 660 ft times swapped, 1/4th mile", {1000, 5000, 3000, 6500, 8000}, 1,
         {"0'", "60'", "1000'", "1/4th"}, {{0, 0, 1000}, {3, 1000, 6500}, {4, 6500, 8000}}},
        {"660 ft time equal to the 330 ft time", {1000, 3000, 3000, 6500, 8000}, 1,
         {"0'", "60'", "1000'", "1/4th"}, {{0, 0, 1000}, {3, 1000, 6500}, {4, 6500, 8000}}},
        {"1000 ft time before the 660 ft time", {1000, 3000, 5000, 4500, 8000}, 1,
         {"0'", "60'", "330'", "1/4th"}, {{0, 0, 1000}, {1, 1000, 3000}, {4, 3000, 8000}}},
        {"60 ft time after the 330 ft time, 330 ft race", {3500, 3000, 0, 0, 0}, 2, {}, {}},
        {"500 ft time before the 60 ft time", {5000, 0, 4000, 0, 0}, 3, {}, {}},
    };
    for (const Case& c : cases) {
        RUNINFO r = QuarterMileRun();
        knownrun::SetSlip(r, c.slip);
        auto t = StandardTest(r);
        PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
        f.settings.raceLengthCode = c.code;
        for (const bool printing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (printing ? ", paper" : ", screen"));
            const PlotScene s = Paint(f, printing);
            EXPECT_EQ(FlagLabels(s), c.labels);
            CTimeGraphLayout l(kOuter, printing);
            l.LayoutOverlapped(0);
            const TimeAxisScale xs(l.timeAxis.left, l.band.Width(), 2500, 10000);
            std::vector<Band> drawn, expected;
            for (const PlotItem& i : s.items)
                for (int k = 0; k < 5; ++k)
                    if (i.kind == ItemKind::FillRect && i.color == colours[k])
                        drawn.push_back(Band{k, i.rect.left, i.rect.right});
            for (const Band& b : c.bands)
                expected.push_back(Band{b.colour, xs.X(r.RUN_START + b.from), xs.X(r.RUN_START + b.to)});
            EXPECT_EQ(drawn, expected);
        }
    }
}

TEST(PlotPass, NoBandsWhenBoldingIsOffOrWhileComparing)
{
    auto t = StandardTest();
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    f.switches.showEtPrediction = 1;
    f.settings.segmentBolding = 0;
    PlotScene s = Paint(f);
    EXPECT_TRUE(FlagLabels(s).empty());
    EXPECT_EQ(FindFill(s, Rgb(241, 245, 244)), nullptr);

    PlotFrame c = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    c.currentSlot = -1;
    c.compare[0] = PlotRunRef{0, 0, kWhichCompare1, 2500, 3000};
    c.switches.showEtPrediction = 1;
    s = Paint(c);
    EXPECT_TRUE(FlagLabels(s).empty());
    EXPECT_EQ(CountItems(s, ItemKind::Polyline), 2);  // the compare run's traces, no prediction curve
}

TEST(PlotPass, LabelNearTheRightEdgeStandsLeftOfItsFlag)
{
    auto t = StandardTest();
    // The 60 ft time falls at the very right of a window ending there.
    PlotFrame f = SingleRunFrame(t.get(), 1, 0, 4000, kGraphOverlapped);
    const PlotScene s = Paint(f);
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Text && i.text == "60'") {
            EXPECT_LT(i.x, s.plotRect.right - 5);
        }
}

TEST(PlotTags, TextsOfTheRunRecord)
{
    RUNINFO r = QuarterMileRun();
    EXPECT_EQ(TagText(TagKind::Shift, r), "Shift [412.250]");
    EXPECT_EQ(TagText(TagKind::OverRev, r), "Over [600.500]");
    EXPECT_EQ(TagText(TagKind::CarReaction, r), "CRT [0.123]");
    r.TIMENEW_CAR_REACTION = 19999;
    EXPECT_EQ(TagText(TagKind::CarReaction, r), "CRT [2.000]");
    r.TIMENEW_CAR_REACTION = 20000;
    EXPECT_EQ(TagText(TagKind::CarReaction, r), "CRT [----]");
    r.TIMENEW_CAR_REACTION = -5;
    EXPECT_EQ(TagText(TagKind::CarReaction, r), "CRT [----]");
}

TEST(PlotTags, DrawnInsideTheWindowOnly)
{
    RUNINFO r = QuarterMileRun();
    r.TIMENEW_CAR_REACTION = 20000;
    auto t = StandardTest(r);
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    PlotScene s = Paint(f);
    EXPECT_TRUE(HasText(s, "Shift [412.250]"));
    EXPECT_TRUE(HasText(s, "Over [600.500]"));
    EXPECT_TRUE(HasText(s, "CRT [----]"));

    f.current.windowStart = 6500;  // shift (6000) and car reaction (2800) before the window
    s = Paint(f);
    EXPECT_FALSE(HasText(s, "Shift [412.250]"));
    EXPECT_TRUE(HasText(s, "Over [600.500]"));
    EXPECT_FALSE(HasText(s, "CRT [----]"));

    f.switches.showOverRevTag = 0;
    EXPECT_FALSE(HasText(Paint(f), "Over [600.500]"));
}

TEST(PlotTags, ReactionBeforeTheLapStartIsNegativeAndNotDrawn)
{
    RUNINFO r = QuarterMileRun();
    r.RUN_START = 100;
    r.TIME_CAR_REACTION = 400;  // 300 ms before the lap starts
    EXPECT_EQ(TagTime(TagKind::CarReaction, r), -300);
    auto t = StandardTest(r);
    const PlotScene s = Paint(SingleRunFrame(t.get(), 1, 0, 10000, kGraphOverlapped));
    for (const std::string& text : s.Texts())
        EXPECT_EQ(text.find("CRT"), std::string::npos);
}

TEST(PlotTags, BoxNearTheRightEdgeMovesLeft)
{
    RUNINFO r = QuarterMileRun();
    r.SHIFT_RPM_TIME = 12490;  // at the right edge of a 2500..12500 window
    auto t = StandardTest(r);
    const PlotScene s = Paint(SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped));
    const auto it = std::find_if(s.items.begin(), s.items.end(),
                                 [](const PlotItem& i) { return i.kind == ItemKind::Text && i.text.rfind("Shift", 0) == 0; });
    ASSERT_NE(it, s.items.end());
    const int width = static_cast<int>(it->text.size()) * (900 / 50 / 2);
    EXPECT_EQ(it->x + width + 2, s.plotRect.right);
}

TEST(PlotTags, TiledTagsOnlyInTheBandOfChannelZero)
{
    auto t = StandardTest();
    PlotScene s = Paint(SingleRunFrame(t.get(), 1, 2500, 10000, kGraphTiled));
    EXPECT_TRUE(HasText(s, "Shift [412.250]"));
    t->m_descMisure[0].selected = 0;
    s = Paint(SingleRunFrame(t.get(), 1, 2500, 10000, kGraphTiled));
    EXPECT_FALSE(HasText(s, "Shift [412.250]"));
    EXPECT_EQ(CountItems(s, ItemKind::Polyline), 1);
}

// A point the run lacks has no time to stand at: a shift or 1:1 point that
// was not found (the processing leaves its engine speed, distance and time
// at 0) and a car reaction that was not found (0) draw neither a tag nor its
// line, where they stood at the lap start as "[0.000]" or at the start mark
// as "CRT [----]". The other tags stay, on screen and on paper, in every
// graph type.
TEST(PlotTags, APointTheRunLacksDrawsNoTag)
{
    struct Case {
        const char* name;
        void (*lack)(RUNINFO&);
        const char* gone;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"no shift point",
         [](RUNINFO& r) {
             r.SHIFT_RPM_VALUE = r.SHIFT_RPM_DISTANCE = 0.0f;
             r.SHIFT_RPM_TIME = r.TIMENEW_SHIFT_RPM_TIME = 0;
         },
         "Shift", {"Over [600.500]", "CRT [0.123]"}},
        {"no 1:1 point",
         [](RUNINFO& r) {
             r.RPM_121_VALUE = r.RPM_121_DISTANCE = 0.0f;
             r.RPM_121_TIME = r.TIMENEW_RPM_121_TIME = 0;
         },
         "Over", {"Shift [412.250]", "CRT [0.123]"}},
        {"no car reaction", [](RUNINFO& r) { r.TIME_CAR_REACTION = r.TIMENEW_CAR_REACTION = 0; }, "CRT",
         {"Shift [412.250]", "Over [600.500]"}},
    };
    for (const Case& c : cases) {
        RUNINFO r = QuarterMileRun();
        c.lack(r);
        auto t = StandardTest(r);
        for (const int type : {kGraphOverlapped, kGraphMixed, kGraphTiled})
            for (const bool printing : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", graph " + std::to_string(type) + (printing ? ", paper" : ""));
                // From the lap start: the lap start and the start mark are in the window.
                const PlotScene s = Paint(SingleRunFrame(t.get(), 1, 0, 10000, type), printing);
                std::vector<std::string> tags;
                for (const std::string& text : s.Texts())
                    if (text.find('[') != std::string::npos)
                        tags.push_back(text);
                EXPECT_EQ(tags, c.kept);
                const auto tagLines = std::count_if(s.items.begin(), s.items.end(), [](const PlotItem& i) {
                    return i.kind == ItemKind::Line && i.pen.style == PenStyle::DashDot;
                });
                EXPECT_EQ(tagLines, 2);
            }
    }
}

TEST(PlotTraces, NoTraceWithoutRunData)
{
    auto t = StandardTest();
    // Run number 2 has no lap: run length 0, nothing drawn and no lap read.
    PlotFrame f = SingleRunFrame(t.get(), 2, 0, 10000, kGraphOverlapped);
    f.switches.showEtPrediction = 1;
    PlotScene s = Paint(f);
    EXPECT_EQ(CountItems(s, ItemKind::Polyline), 0);
    // A window starting beyond the run: axis still drawn, no trace.
    f = SingleRunFrame(t.get(), 1, 20001, 10000, kGraphOverlapped);
    s = Paint(f);
    EXPECT_EQ(CountItems(s, ItemKind::Polyline), 0);
    EXPECT_FALSE(s.Texts().empty());
}

TEST(PlotTraces, TraceStopsAtTheEndOfTheRun)
{
    auto t = StandardTest();
    PlotFrame f = SingleRunFrame(t.get(), 1, 15000, 10000, kGraphOverlapped);
    const PlotScene s = Paint(f);
    const PlotItem* trace = nullptr;
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Polyline)
            trace = &i;
    ASSERT_NE(trace, nullptr);
    const double lastX = trace->points.back().x;
    // 5 s of a 10 s window over the band: half the plot width.
    EXPECT_NEAR(lastX, s.plotRect.left + s.plotRect.Width() / 2, 1.0);
}

TEST(PlotTraces, SpikeBetweenColumnsReachesItsValue)
{
    // One sample of 100 in a flat line, off every column time (12.6 ms per column).
    auto t = MakeTest({{"Spike", 0, 100, [](std::int64_t ms) { return ms == 4567 ? 100.0f : 0.0f; }}}, {{20000, 1}},
                      {MakeRun(1, 0)});
    PlotFrame f = SingleRunFrame(t.get(), 1, 0, 20000, kGraphOverlapped);
    const PlotScene s = Paint(f);
    const PlotItem* trace = nullptr;
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Polyline)
            trace = &i;
    ASSERT_NE(trace, nullptr);
    double top = 1e9;
    for (const PlotPoint& p : trace->points)
        top = std::min(top, p.y);
    EXPECT_EQ(top, s.plotRect.top);
    // The column that holds it, and no column time equals it.
    const int column = s.plotRect.left + static_cast<int>(4567LL * s.plotRect.Width() / 20000);
    for (const PlotPoint& p : trace->points)
        if (p.y == s.plotRect.top) {
            EXPECT_EQ(p.x, column);
        }
}

TEST(PlotTraces, RunOfTwoLapsReadsOnIntoTheSecondLap)
{
    auto t = MakeTest({{"Ramp", 0, 100, [](std::int64_t ms) { return ms < 5000 ? 10.0f : 90.0f; }}},
                      {{5000, 1}, {5000, 1}}, {MakeRun(1, 0)});
    PlotFrame f = SingleRunFrame(t.get(), 1, 0, 10000, kGraphOverlapped);
    const PlotScene s = Paint(f);
    const PlotItem* trace = nullptr;
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Polyline)
            trace = &i;
    ASSERT_NE(trace, nullptr);
    const ValueScale scale(s.plotRect, 0, 100);
    EXPECT_EQ(trace->points.back().y, scale.Y(90));
}

// Two runs of 10.2 s, SHAFT and Speed held up to the end of each run and 0
// in the next run's idle: the sample at 10.2 s is the second run's first.
std::unique_ptr<CQELGestioneDRKdragster> RunEndTest()
{
    auto held = [](float v) {
        return [v](std::int64_t ms) { return ms % 10200 == 0 && ms > 0 ? 0.0f : v; };
    };
    return MakeTest({{"SHAFT", 0, 8000, held(3000.0f), true, 50}, {"Speed", 0, 200, held(80.0f), true, 50}},
                    {{10200, 1}, {10200, 2}}, {MakeRun(1, 2000), MakeRun(2, 2000)});
}

TEST(PlotTraces, EveryTraceEndsOnItsRunsLastSample)
{
    auto a = RunEndTest();
    auto b = RunEndTest();
    struct Case {
        int graphType;
        bool printing;
        bool comparing;
    };
    const Case cases[] = {
        {kGraphOverlapped, false, false}, {kGraphMixed, false, false}, {kGraphTiled, false, false},
        {kGraphOverlapped, true, false},  {kGraphTiled, true, false},  {kGraphOverlapped, false, true},
        {kGraphMixed, false, true},       {kGraphTiled, false, true},  {kGraphTiled, true, true},
    };
    for (const Case& c : cases) {
        // A 20 s window from the start of the first run's lap.
        PlotFrame f = SingleRunFrame(a.get(), 1, 0, 20000, c.graphType);
        f.switches = PlotSwitches{0, 0, 0, 0};
        if (c.comparing) {
            f.tests[1] = b.get();
            f.currentSlot = -1;
            f.compare[0] = PlotRunRef{0, 0, kWhichCompare1, 0, 0};
            f.compare[1] = PlotRunRef{1, 0, kWhichCompare2, 0, 0};
        }
        const PlotScene s = Paint(f, c.printing);
        const int endColumn = s.plotRect.left + static_cast<int>(10200LL * s.plotRect.Width() / 20000);
        int traces = 0;
        for (const PlotItem& i : s.items) {
            if (i.kind != ItemKind::Polyline || i.pen.style != PenStyle::Solid)
                continue;
            ++traces;
            ASSERT_FALSE(i.points.empty());
            // Held to the end: one height from the first column to the run's end.
            const auto off = std::find_if(i.points.begin(), i.points.end(),
                                          [&](const PlotPoint& p) { return p.y != i.points.front().y; });
            EXPECT_TRUE(off == i.points.end()) << "graph " << c.graphType << " paper " << c.printing
                                               << " compare " << c.comparing << " leaves its height at x "
                                               << (off == i.points.end() ? 0.0 : off->x);
            EXPECT_NEAR(i.points.back().x, endColumn, 1.0) << "graph " << c.graphType;
        }
        EXPECT_EQ(traces, c.comparing ? 4 : 2) << "graph " << c.graphType;
    }
}

TEST(PlotTraces, SeriesReadsOnlyTheSamplesInsideItsSpan)
{
    // Samples every 50 ms: 1 in the first lap (0 .. 10230 ms), 2 in the
    // second, which starts between two samples.
    auto t = MakeTest({{"Lap", 0, 10, [](std::int64_t ms) { return ms < 10230 ? 1.0f : 2.0f; }, true, 50}},
                      {{10230, 1}, {5000, 2}}, {MakeRun(1, 0), MakeRun(2, 0)});
    struct Case {
        int lap;
        Ms span, t;
        double value;
    };
    const Case cases[] = {
        {0, 10230, 10200, 1.0},  // the first lap's last sample
        {0, 10230, 10230, 1.0},  // its end: the next sample is the second lap's
        {0, 10230, 10215, 1.0},  // between its last sample and the next lap's first
        {1, 5000, 0, 2.0},       // the second lap from its start, before its first sample
        {1, 5000, -30, 2.0},     // before the lap
        {1, 5000, 20, 2.0},      // its first sample
        {0, 15230, 10215, 1.3},  // a span over both laps reads on between them
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SampleSeries(*t, 0, c.lap, c.span).ValueAt(c.t), c.value)
            << "lap " << c.lap << " span " << c.span << " t " << c.t;
    // Extremes of the first lap beyond its end find none of the second lap's samples.
    double lo = 1.0, hi = 1.0;
    SampleSeries(*t, 0, 0, 10230).Extremes(10100, 10400, &lo, &hi);
    EXPECT_EQ(hi, 1.0);
    // A span that holds no sample draws nothing.
    EXPECT_TRUE(SampleSeries(*t, 0, 1, 10).Empty());
}

TEST(PlotPrediction, CurveInEveryMixedGroupOnItsScale)
{
    auto t = StandardTest();
    SetAxisFlags(*t, 0, 0, 1, 0);
    SetAxisFlags(*t, 1, 0, 1, 1);
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphMixed);
    f.switches.showEtPrediction = 1;
    const PlotScene s = Paint(f);
    std::vector<double> firstY;
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Polyline && i.pen.style == PenStyle::DashDot && i.pen.color == Rgb(255, 0, 0))
            firstY.push_back(i.points.front().y);
    ASSERT_EQ(firstY.size(), 2u);
    // 50 on the 0..200 scale of the distance reference: a quarter up each band.
    CTimeGraphLayout l(kOuter);
    l.LayoutMixed(2, 0, 1, 1);
    EXPECT_EQ(firstY[0], ValueScale(l.band, 0, 200).Y(50));
    l.LayoutMixed(2, 1, 1, 1);
    EXPECT_EQ(firstY[1], ValueScale(l.band, 0, 200).Y(50));
    // The predicted-ET line at the start mark plus the predicted ET.
    EXPECT_TRUE(HasText(s, "RPM"));
    EXPECT_TRUE(HasText(s, "Speed"));
}

TEST(PlotPaper, WhiteBackgroundGreyGridDoubledTraces)
{
    auto t = StandardTest();
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    f.settings.background = Rgb(50, 50, 50);
    f.settings.grid = Rgb(0, 255, 0);
    f.settings.lineWidth = 2;
    f.switches = PlotSwitches{0, 0, 0, 0};
    const PlotScene s = Paint(f, true);
    EXPECT_EQ(s.items.front().color, Rgb(255, 255, 255));
    EXPECT_EQ(s.Font(FontKind::Label).height, 900 / 65);
    for (const PlotItem& i : s.items) {
        if (i.kind == ItemKind::Polyline && i.pen.style == PenStyle::Solid) {
            EXPECT_EQ(i.pen.width, 4);
        }
        if (i.kind == ItemKind::Line && i.pen.style == PenStyle::Solid && i.pen.width == 0) {
            EXPECT_EQ(i.pen.color, Rgb(128, 128, 128));
        }
        if (i.kind == ItemKind::FillRect) {
            EXPECT_NE(i.color, Rgb(50, 50, 50)) << "band or background in the screen colour";
        }
    }
}

TEST(PlotPass, NoRunShowsOnlyBackgroundAndBandFill)
{
    PlotFrame f;
    f.currentSlot = 0;  // the slot holds no test
    const PlotScene s = Paint(f);
    EXPECT_EQ(CountItems(s, ItemKind::FillRect), 2);
    EXPECT_EQ(s.items.size(), 2u);
    f.currentSlot = 7;
    EXPECT_EQ(Paint(f).items.size(), 2u);
}

namespace {

PlotScene PaintInto(const PlotFrame& f, const PlotRect& outer, bool printing)
{
    FixedMeasure m;
    CTimeGraphDrawer d(f, m, printing);
    return d.Draw(outer);
}

}  // namespace

// A plot window of a small screen (about 340 high at 800x600) keeps labels a
// user can read: no font under the floor, time labels under the cursor
// read-out and inside the strip, flag labels inside the window. Paper of the
// same height keeps its shares of the height.
TEST(PlotPass, ShortScreenWindowKeepsReadableLabelsClearOfEachOther)
{
    auto t = StandardTest();
    SetAxisFlags(*t, 0, 1, 0, 0);
    SetAxisFlags(*t, 1, 1, 0, 0);
    PlotFrame f = SingleRunFrame(t.get(), 1, 0, 10000, kGraphOverlapped);
    for (const int H : {200, 340, 480}) {
        SCOPED_TRACE(H);
        const PlotRect outer{0, 0, 560, H};
        const PlotScene s = PaintInto(f, outer, false);
        for (FontKind k : {FontKind::Label, FontKind::AxisName, FontKind::MarkerLabel})
            EXPECT_GE(s.Font(k).height, kMinScreenLabelHeight);
        CTimeGraphLayout l(outer);
        l.LayoutOverlapped(2);
        ASSERT_EQ(s.plotRect, l.plot);
        const PlotRect& T = l.timeAxis;
        int timeLabels = 0, flagLabels = 0;
        for (const PlotItem& i : s.items) {
            if (i.kind != ItemKind::Text)
                continue;
            const int h = s.Font(i.font).height;
            if (i.font == FontKind::Label && i.y >= s.plotRect.bottom) {
                ++timeLabels;
                EXPECT_GE(i.y, T.top + 3 + kReadOutFontHeight) << i.text;
                EXPECT_LE(i.y + h, T.bottom) << i.text;
            }
            if (i.font == FontKind::MarkerLabel && i.y < s.plotRect.top) {
                ++flagLabels;
                EXPECT_GE(i.y, outer.top) << i.text;
            }
        }
        EXPECT_GT(timeLabels, 0);
        EXPECT_GT(flagLabels, 0);
        // The left axis's upright name stands clear of its scale labels.
        int nameRight = -1, scaleLeft = s.plotRect.left;
        for (const PlotItem& i : s.items) {
            if (i.kind != ItemKind::Text || i.x >= s.plotRect.left)
                continue;
            if (i.font == FontKind::AxisName)
                nameRight = std::max(nameRight, i.x + s.Font(i.font).height);
            else if (i.font == FontKind::Label && i.y < s.plotRect.bottom)
                scaleLeft = std::min(scaleLeft, i.x);
        }
        EXPECT_GE(nameRight, 0);
        EXPECT_LE(nameRight, scaleLeft);

        const PlotScene paper = PaintInto(f, outer, true);
        EXPECT_EQ(paper.Font(FontKind::Label).height, H / 65);
        EXPECT_EQ(paper.Font(FontKind::MarkerLabel).height, H / 50);
        EXPECT_EQ(paper.plotRect.top, H / 50);
        EXPECT_EQ(paper.plotRect.bottom, H - std::max(H / 25, 3 + kReadOutFontHeight + H / 55 + 1 + 2 * (H / 800)));
    }
}

// Tags close in time stack instead of covering each other's text, on screen
// and on paper.
TEST(PlotTags, CloseTagsStackWithoutCoveringEachOther)
{
    RUNINFO r = QuarterMileRun();
    r.RPM_121_TIME = r.SHIFT_RPM_TIME + 100;
    auto t = StandardTest(r);
    const PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    for (const bool printing : {false, true}) {
        SCOPED_TRACE(printing);
        const PlotScene s = Paint(f, printing);
        std::vector<PlotRect> boxes;
        for (const PlotItem& i : s.items)
            if (i.kind == ItemKind::Text && i.font == FontKind::MarkerLabel && i.text.find('[') != std::string::npos) {
                const int h = s.Font(i.font).height;
                boxes.push_back(PlotRect{i.x, i.y, i.x + static_cast<int>(i.text.size()) * (h / 2), i.y + h});
            }
        ASSERT_EQ(boxes.size(), 3u);
        for (std::size_t a = 0; a < boxes.size(); ++a)
            for (std::size_t b = a + 1; b < boxes.size(); ++b) {
                const PlotRect& p = boxes[a];
                const PlotRect& q = boxes[b];
                EXPECT_FALSE(p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom)
                    << a << " " << b;
            }
    }
}
