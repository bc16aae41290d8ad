// The report's sections, rows and texts from run records, and the page
// arithmetic of the printed report.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/run_report/loadedruncolumn.h"
#include "analysis/run_report/runreportmodel.h"
#include "platform/notifier.h"
#include "tests/_common_code/gestione_drk/known_run.h"

namespace {

class FakeColumn : public IRunReportColumn {
public:
    FakeColumn() = default;
    const RUNINFO& Run() const override { return run; }
    int ChannelCount() const override { return static_cast<int>(names.size()); }
    std::string ChannelName(int channel) const override { return names[static_cast<std::size_t>(channel)]; }
    int SpeedUnitFlag() const override { return speedUnit; }
    // A value that names the channel and the marker (the 500 ft value, as
    // the slip keeps it, that of the 660 ft marker) wherever the run has a
    // time; none at all without values.
    bool SplitValue(int channel, int feet, float& value) const override
    {
        const int markers[6] = {0, 60, 330, 660, 1000, 1320};
        for (int i = 0; i < 6; ++i)
            if (markers[i] == (feet == 500 ? 660 : feet)) {
                if (!hasValues || !timed[static_cast<std::size_t>(i)])
                    return false;
                value = static_cast<float>(channel * 100 + i) + 0.25f;
                return true;
            }
        return false;
    }
    CQELUtilityRunInfo::ReadingWindows ReadingWindowsAt(int raceLength) const override
    {
        return CQELUtilityRunInfo::WindowsOfReadings(run, raceLength);
    }
    RUNINFO run;
    std::vector<std::string> names;
    bool hasValues = true;
    int speedUnit = 1;   // mph
    std::array<bool, 6> timed{true, true, true, true, true, true};   // markers the run has a time at
};

const RunReportSection& Section(const std::vector<RunReportSection>& s, const std::string& title)
{
    for (const auto& x : s)
        if (x.title == title)
            return x;
    static RunReportSection none;
    ADD_FAILURE() << title;
    return none;
}

std::vector<std::string> Labels(const RunReportSection& s)
{
    std::vector<std::string> out;
    for (const auto& r : s.rows)
        out.push_back(r.label);
    return out;
}

const RunReportRow* Row(const RunReportSection& s, const std::string& label)
{
    for (const auto& r : s.rows)
        if (r.label == label)
            return &r;
    return nullptr;
}

using L = std::vector<std::string>;

TEST(RunReportModel, SectionsInOrderAndEmptyWithoutRuns)
{
    const auto s = RunReportModel::Build({}, 1, 0);
    L titles;
    for (const auto& x : s)
        titles.push_back(x.title);
    EXPECT_EQ(titles, L({"General information", "Run performance", "Markers' values", "Tachometer readings",
                         "Settings", "Conditions"}));
    EXPECT_TRUE(Section(s, "Markers' values").rows.empty());
    EXPECT_TRUE(Section(s, "Conditions").rows.at(0).cells.empty());
}

TEST(RunReportModel, RaceLengthRowsOfRunPerformance)
{
    struct Case {
        int length;
        L labels;
    } cases[] = {
        {2, {"Time of Day", "Lane", "Dial-In", "Reaction", "60'", "330'", "ET prediction", "330' mph", "Comments"}},
        {0, {"Time of Day", "Lane", "Dial-In", "Reaction", "60'", "330'", "1/8th mile ET", "ET prediction",
             "330' mph", "1/8th mph", "Comments"}},
        {3, {"Time of Day", "Lane", "Dial-In", "Reaction", "60'", "500' ET", "ET prediction", "500' mph",
             "Comments"}},
        {1, {"Time of Day", "Lane", "Dial-In", "Reaction", "60'", "330'", "660'", "1000'", "1/4th mile ET",
             "ET prediction", "330' mph", "660' mph", "1/4th mph", "Comments"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Labels(Section(RunReportModel::Build({}, c.length, 1), "Run performance")), c.labels) << c.length;
}

TEST(RunReportModel, VehicleTypeRows)
{
    struct Case {
        int vehicle;
        const char* label;
        bool shown;
    } cases[] = {
        {2, "Track driver circumference", true}, {2, "Wheel circumference", false},
        {2, "ET prediction", false},             {2, "Tire pressure (both)", false},
        {2, "Shift RPM time", true},             {2, "Time snowmobile reaction", true},
        {1, "Wheel circumference", true},        {1, "ET prediction", true},
        {1, "Tire pressure (both)", true},       {1, "Shift RPM", false},
        {1, "Rpm / Shaft 1:1", false},           {1, "Time car reaction", false},
        {0, "ET prediction", true},              {0, "Rpm / Shaft 1:1 distance", true},
        {0, "Time car reaction", true},          {0, "Tire pressure (both)", true},
    };
    for (const auto& c : cases) {
        const auto s = RunReportModel::Build({}, 1, c.vehicle);
        bool found = false;
        for (const auto& x : s)
            found = found || Row(x, c.label) != nullptr;
        EXPECT_EQ(found, c.shown) << c.vehicle << " " << c.label;
    }
}

TEST(RunReportModel, TimesWithSplitsWheelAndPrediction)
{
    FakeColumn a, b;
    a.run.TIMENEW_0060 = 15000;
    a.run.TIMENEW_0330 = 101234;
    a.run.WHEEL_CIRC = 1524.0f;
    a.run.ET_PREDICTION_FLAG = 1;
    a.run.ET_PREDICTED = 9876;
    a.run.ET_REFERENCE_SPEED = 71.5f;
    b.run.TIMENEW_0060 = 15000;   // no 330 ft time
    std::strcpy(b.run.NOTE_WEATHER, "gusty");
    const auto s = RunReportModel::Build({&a, &b}, 2, 0);
    const RunReportRow* t330 = Row(Section(s, "Run performance"), "330'");
    ASSERT_NE(t330, nullptr);
    EXPECT_EQ(t330->id, 105);
    EXPECT_EQ(t330->cells, L({"10.1234 [8.6234]", "---- [----]"}));
    // A later split whose earlier one the slip lacks has no interval to show:
    // its time alone is the time from the start.
    a.run.TIMENEW_0660 = 165150;
    a.run.TIMENEW_0330 = 0;
    const auto one = RunReportModel::Build({&a}, 1, 0);
    const RunReportRow* t660 = Row(Section(one, "Run performance"), "660'");
    ASSERT_NE(t660, nullptr);
    EXPECT_EQ(t660->cells, L({"16.5150 [----]"}));
    a.run.TIMENEW_0330 = 101234;
    a.run.TIMENEW_0660 = 0;
    const RunReportRow* et = Row(Section(s, "Run performance"), "ET prediction");
    ASSERT_NE(et, nullptr);
    EXPECT_EQ(et->id, -1);
    EXPECT_EQ(et->cells, L({"9.8760 [71.50 mph]", "not possible"}));
    a.run.ET_PREDICTED = 300000000;  // a damaged record: past 32 bits as ten-thousandths
    EXPECT_EQ(Row(Section(RunReportModel::Build({&a}, 2, 0), "Run performance"), "ET prediction")->cells,
              L({"214748.3647 [71.50 mph]"}));
    // A test shown in km/h has its reference speed in km/h.
    a.speedUnit = 0;
    a.run.ET_PREDICTED = 9876;
    EXPECT_EQ(Row(Section(RunReportModel::Build({&a}, 2, 0), "Run performance"), "ET prediction")->cells,
              L({"9.8760 [71.50 km/h]"}));
    EXPECT_EQ(Row(Section(s, "General information"), "Wheel circumference")->cells.at(0), "60.00");
    EXPECT_EQ(Row(Section(s, "Conditions"), "Comments")->cells.at(1), "gusty");
    EXPECT_EQ(Row(Section(s, "Conditions"), "Barometer")->id, 405);
}

TEST(RunReportModel, StoredShiftAndOneToOnePointsShowWhateverTheirDistance)
{
    // A shift point stored by an earlier version at 100.4 ft and a 1:1 point
    // at the end of the quarter mile, in a run starting 2 s into its lap.
    FakeColumn a;
    a.run.RUN_START = 2000;
    a.run.SHIFT_RPM_VALUE = 7480.0f;
    a.run.SHIFT_RPM_DISTANCE = 100.4f;
    a.run.SetShiftRpmTime(3312, 33123);
    a.run.RPM_121_VALUE = 6100.0f;
    a.run.RPM_121_DISTANCE = 1320.0f;
    a.run.SetRpm121Time(11000, 110000);
    const auto s = RunReportModel::Build({&a}, 1, 0);
    const RunReportSection& performance = Section(s, "Run performance");
    const std::pair<const char*, const char*> rows[] = {
        {"Shift RPM", "7480"},      {"Shift RPM distance", "100.4"},        {"Shift RPM time", "1.3123"},
        {"Rpm / Shaft 1:1", "6100"}, {"Rpm / Shaft 1:1 distance", "1320.0"}, {"Rpm / Shaft 1:1 time", "9.0000"},
    };
    for (const auto& [label, text] : rows) {
        const RunReportRow* row = Row(performance, label);
        ASSERT_NE(row, nullptr) << label;
        EXPECT_EQ(row->cells, L({text})) << label;
    }
}

TEST(RunReportModel, MarkerRowsNameCommonChannelsOnly)
{
    FakeColumn a, b, c;
    a.names = {"RPM", "Shaft", "Egt"};
    b.names = {"rpm", "Temp"};
    c.names = {"Rpm", "Shaft"};
    c.hasValues = false;
    const auto s = RunReportModel::Build({&a, &b, &c}, 2, 0);
    const auto& m = Section(s, "Markers' values");
    EXPECT_EQ(m.titleCells, L(3, "[0] - [60] - [330]"));
    ASSERT_EQ(m.rows.size(), 3u);
    EXPECT_EQ(m.rows[0].label, "RPM");   // alike but for case
    EXPECT_EQ(m.rows[0].cells, L({"[0.25] - [1.25] - [2.25]", "[0.25] - [1.25] - [2.25]", ""}));
    EXPECT_EQ(m.rows[1].label, "");
    EXPECT_EQ(m.rows[1].cells, L({"Shaft [100] - [101] - [102]", "Temp [100] - [101] - [102]", ""}));
    EXPECT_EQ(m.rows[2].cells, L({"Egt [200] - [201] - [202]", "", ""}));
    // 500 ft takes its value from the 660 ft slot.
    const auto s500 = RunReportModel::Build({&a}, 3, 0);
    EXPECT_EQ(Section(s500, "Markers' values").rows[0].cells.at(0), "[0.25] - [1.25] - [3.25]");
    EXPECT_EQ(Section(s500, "Markers' values").titleCells.at(0), "[0] - [60] - [500]");
}

TEST(RunReportModel, MarkerValuesOfAShortRaceNeedNoTimesBeyondItsFinish)
{
    // A 660 ft run has no 1000 ft or 1320 ft time; a 330 ft run may lack
    // the 660 ft one too. Their markers' values still show, and a marker of
    // the race without a time shows "----" beside the others.
    struct Case {
        int length;
        std::array<bool, 6> timed;
        const char* cell;
    } cases[] = {
        {0, {true, true, true, true, false, false}, "[0.25] - [1.25] - [2.25] - [3.25]"},
        {2, {true, true, true, false, false, false}, "[0.25] - [1.25] - [2.25]"},
        {3, {true, true, false, true, false, false}, "[0.25] - [1.25] - [3.25]"},
        {1, {true, true, true, true, true, true}, "[0.25] - [1.25] - [2.25] - [3.25] - [4.25] - [5.25]"},
        {1, {true, true, true, true, true, false}, "[0.25] - [1.25] - [2.25] - [3.25] - [4.25] - [----]"},
        {0, {true, true, true, false, false, false}, "[0.25] - [1.25] - [2.25] - [----]"},
        {1, {true, true, false, true, true, true}, "[0.25] - [1.25] - [----] - [3.25] - [4.25] - [5.25]"},
        {3, {true, true, true, false, true, true}, "[0.25] - [1.25] - [----]"},
    };
    for (const auto& c : cases) {
        FakeColumn a;
        a.names = {"RPM"};
        a.timed = c.timed;
        const auto sections = RunReportModel::Build({&a}, c.length, 0);
        const auto& m = Section(sections, "Markers' values");
        ASSERT_EQ(m.rows.size(), 1u);
        EXPECT_EQ(m.rows[0].cells, L({c.cell})) << c.length;
    }
}

// The markers' values of the known run, whose every channel value at every
// time is known: each marker the slip has a time at, inside the log, shows
// the channel's value there to 3 significant digits; every other marker
// shows "----", as the report marks a split it cannot tell.
TEST(RunReportModel, AKnownRunShowsEachMarkerValueItHasAndMarksTheOthers)
{
    struct Case {
        const char* name;
        std::vector<int> slip;
        std::uint32_t logMs;
        int length;                 // race length code
        std::vector<int> markers;   // feet of the cell's markers, 0 the start
        std::vector<bool> shown;
    } cases[] = {
        {"no 330 ft time", {60, 660, 1000, 1320}, 16000, 1, {0, 60, 330, 660, 1000, 1320},
         {true, true, false, true, true, true}},
        {"no 330 ft time, 1/8th mile", {60, 660}, 16000, 0, {0, 60, 330, 660}, {true, true, false, true}},
        {"only the 60 ft time", {60}, 16000, 1, {0, 60, 330, 660, 1000, 1320},
         {true, true, false, false, false, false}},
        {"only the 60 ft time, 500 ft", {60}, 16000, 3, {0, 60, 500}, {true, true, false}},
        {"times past the end of the log", {60, 330, 660, 1000, 1320}, 8000, 1, {0, 60, 330, 660, 1000, 1320},
         {true, true, true, false, false, false}},
        {"whole slip", {60, 330, 660, 1000, 1320}, 16000, 1, {0, 60, 330, 660, 1000, 1320},
         {true, true, true, true, true, true}},
    };
    static const unsigned char kMph[3] = {1, 0, 0};
    for (const auto& c : cases) {
        CQELGestioneDRKdragster test;
        knownrun::Fill(test, c.logMs, c.slip, kMph);
        test.m_loaded = 1;
        float total = 0.0f;
        ASSERT_EQ(test.RunDragProcessing(1320, &total), 1) << c.name;
        ASSERT_EQ(+test.m_runInfo[0].RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs)) << c.name;
        const LoadedRunColumn column(test, 0);
        const auto sections = RunReportModel::Build({&column}, c.length, 0);
        const auto& m = Section(sections, "Markers' values");
        // The four logged channels, then those the processing computes.
        ASSERT_EQ(m.rows.size(), static_cast<std::size_t>(test.m_descProva.channelCount)) << c.name;
        for (int channel = 0; channel < test.m_descProva.channelCount; ++channel) {
            const RunReportRow& row = m.rows[static_cast<std::size_t>(channel)];
            ASSERT_EQ(row.cells.size(), 1u);
            // "[a] - [b] - ...": one bracketed text per marker.
            std::vector<std::string> texts;
            for (std::size_t at = row.cells[0].find('['); at != std::string::npos;
                 at = row.cells[0].find('[', at + 1))
                texts.push_back(row.cells[0].substr(at + 1, row.cells[0].find(']', at) - at - 1));
            EXPECT_EQ(texts.size(), c.markers.size()) << c.name << ", " << row.label << ": " << row.cells[0];
            if (texts.size() != c.markers.size())
                continue;
            for (std::size_t k = 0; k < c.markers.size(); ++k) {
                const std::string where = std::string(c.name) + ", " + row.label + " at " +
                                          std::to_string(c.markers[k]) + " ft: " + row.cells[0];
                if (!c.shown[k]) {
                    EXPECT_EQ(texts[k], "----") << where;
                    continue;
                }
                char* end = nullptr;
                const double shown = std::strtod(texts[k].c_str(), &end);
                ASSERT_TRUE(end != texts[k].c_str() && *end == '\0') << where;
                if (channel >= 4)
                    continue;   // a computed channel: a value, whatever it is
                const double ms = knownrun::kLaunchMs + (c.markers[k] == 0 ? 0 : knownrun::SplitMs(c.markers[k]));
                const double expected = knownrun::ChannelValue(channel, ms);
                EXPECT_NEAR(shown, expected, 0.005 * std::fabs(expected)) << where;
            }
        }
    }
}

// A time or speed the slip lacks shows "----" in every row of the race
// length, never 0.0000 or 0.00, and so does a dial-in of 0; a reaction of 0
// is a perfect light and shows as the time it is.
TEST(RunReportModel, ATimeOrSpeedTheSlipLacksShowsAsMissing)
{
    FakeColumn lacking, whole;
    lacking.run.TIMENEW_0060 = 15000;   // the 60 ft time alone
    whole.run.TIMENEW_DIAL_IN = 101000;
    whole.run.TIMENEW_REACTION = 512;
    whole.run.TIMENEW_0060 = 15000;
    whole.run.TIMENEW_0330 = 40000;
    whole.run.TIMENEW_0660 = 65150;
    whole.run.TIMENEW_1000 = 84000;
    whole.run.TIMENEW_1320 = 102950;
    whole.run.SPEED_0330 = 98.5f;
    whole.run.SPEED_0660 = 120.25f;
    whole.run.SPEED_1320 = 139.5f;
    struct Case {
        int length;
        std::vector<std::pair<const char*, L>> rows;   // label, cells of the lacking and the whole run
    } const cases[] = {
        {2, {{"330'", {"---- [----]", "4.0000 [2.5000]"}}, {"330' mph", {"----", "98.50"}}}},
        {0,
         {{"330'", {"---- [----]", "4.0000 [2.5000]"}},
          {"1/8th mile ET", {"---- [----]", "6.5150 [2.5150]"}},
          {"330' mph", {"----", "98.50"}},
          {"1/8th mph", {"----", "120.25"}}}},
        {3, {{"500' ET", {"---- [----]", "6.5150 [5.0150]"}}, {"500' mph", {"----", "120.25"}}}},
        {1,
         {{"330'", {"---- [----]", "4.0000 [2.5000]"}},
          {"660'", {"---- [----]", "6.5150 [2.5150]"}},
          {"1000'", {"---- [----]", "8.4000 [1.8850]"}},
          {"1/4th mile ET", {"---- [----]", "10.2950 [1.8950]"}},
          {"330' mph", {"----", "98.50"}},
          {"660' mph", {"----", "120.25"}},
          {"1/4th mph", {"----", "139.50"}}}},
    };
    for (const Case& c : cases) {
        const auto s = RunReportModel::Build({&lacking, &whole}, c.length, 0);
        const RunReportSection& performance = Section(s, "Run performance");
        std::vector<std::pair<const char*, L>> rows = c.rows;
        rows.push_back({"Dial-In", {"----", "10.1000"}});
        rows.push_back({"Reaction", {"0.0000", "0.0512"}});
        rows.push_back({"60'", {"1.5000", "1.5000"}});
        for (const auto& [label, cells] : rows) {
            const RunReportRow* row = Row(performance, label);
            ASSERT_NE(row, nullptr) << c.length << " " << label;
            EXPECT_EQ(row->cells, cells) << c.length << " " << label;
        }
    }
}

// The run values of the known run after the drag processing, as the report
// shows them. The maxima are sought from the run start to the slip's time of
// the race length: a slip without that time gives no maxima, and the report
// shows "----" where it showed 0 while the log had 13,000 rpm. The launch
// values come from the second before the run start and show whatever the
// slip. With the whole slip every value is the known run's.
TEST(RunReportModel, AKnownRunWithoutItsRaceLengthTimeShowsNoValueAsZero)
{
    struct Case {
        const char* name;
        std::vector<int> slip;
        int length;      // race length code
        int raceFeet;
        bool maxima;     // the slip has the time of the race length
    } const cases[] = {
        {"1/4 mile without its 1320 ft time", {60, 330, 660, 1000}, 1, 1320, false},
        {"1/8 mile with the 60 ft time alone", {60}, 0, 660, false},
        {"1/8 mile without its 660 ft time", {60, 330, 1000, 1320}, 0, 660, false},
        {"330 ft with the 60 ft time alone", {60}, 2, 330, false},
        {"500 ft without its time", {60, 330}, 3, 500, false},
        {"whole 1/8 mile", {60, 330, 660}, 0, 660, true},
        {"whole 1/4 mile", {60, 330, 660, 1000, 1320}, 1, 1320, true},
    };
    static const unsigned char kMph[3] = {1, 0, 0};
    for (const auto& c : cases) {
        CQELGestioneDRKdragster test;
        knownrun::Fill(test, 16000, c.slip, kMph);
        test.m_loaded = 1;
        float total = 0.0f;
        ASSERT_EQ(test.RunDragProcessing(c.raceFeet, &total), 1) << c.name;
        const RUNINFO& run = test.m_runInfo[0];
        ASSERT_EQ(+run.RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs)) << c.name;
        const LoadedRunColumn column(test, 0);
        const auto sections = RunReportModel::Build({&column}, c.length, 0);
        const auto cell = [&](const char* title, const char* label) {
            const RunReportRow* row = Row(Section(sections, title), label);
            EXPECT_NE(row, nullptr) << c.name << ": " << label;
            return row != nullptr && row->cells.size() == 1 ? row->cells[0] : std::string("(none)");
        };
        const auto number = [&](const std::string& text, const char* label) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            EXPECT_TRUE(end != text.c_str() && *end == '\0') << c.name << ": " << label << " " << text;
            return v;
        };
        // The maxima: the highest sample up to the last one before the time
        // of the race length. The launch values: the mean from 1000 to 300 ms
        // before the run start.
        const double lastMs =
            (std::floor((knownrun::kLaunchMs + knownrun::SplitMs(c.raceFeet)) / 10.0) - 1.0) * 10.0;
        const struct {
            const char* section;
            const char* label;
            int channel;
            bool maximum;
        } values[] = {{"Tachometer readings", "Maximum rpm", knownrun::kRpm, true},
                      {"Tachometer readings", "Maximum temp: EGT", knownrun::kEgt, true},
                      {"Tachometer readings", "Maximum temp: Cyl head", knownrun::kCht, true},
                      {"Settings", "Launch: rpm", knownrun::kRpm, false},
                      {"Settings", "Launch: Exhaust temp", knownrun::kEgt, false},
                      {"Settings", "Launch: Cyl head temp", knownrun::kCht, false}};
        for (const auto& v : values) {
            const std::string text = cell(v.section, v.label);
            if (v.maximum && !c.maxima) {
                EXPECT_EQ(text, "----") << c.name << ": " << v.label;
                continue;
            }
            double expected = 0.0;
            if (v.maximum) {
                expected = knownrun::ChannelValue(v.channel, lastMs);
            } else {
                for (int ms = 1000; ms < 1700; ms += 10)
                    expected += knownrun::ChannelValue(v.channel, ms) / 70.0;
            }
            EXPECT_NEAR(number(text, v.label), expected, 0.005 * expected + 0.5) << c.name << ": " << v.label;
        }
        // No value the run lacks reads 0: the shift and 1:1 points show "----"
        // where the slip cannot give them, the car reaction a time or "----".
        for (const char* label : {"Shift RPM", "Shift RPM distance", "Shift RPM time", "Rpm / Shaft 1:1",
                                  "Rpm / Shaft 1:1 distance", "Rpm / Shaft 1:1 time", "Time car reaction"}) {
            const std::string text = cell("Run performance", label);
            if (text != "----") {
                EXPECT_GT(number(text, label), 0.0) << c.name << ": " << label;
            }
            if (!c.maxima && std::string(label) != "Time car reaction") {
                EXPECT_EQ(text, "----") << c.name << ": " << label;
            }
        }
    }
}

// A log that ends before the slip's time of the race length cannot give the
// run's maxima, and a log at 1 Hz holds no sample before the launch for its
// launch values: the report shows "----" for them, neither the highest
// sample of the part logged nor 0, while the values the log holds show as
// they are. The record keeps nothing in their place.
TEST(RunReportModel, AReadingWhoseWindowTheLogCannotFillShowsAsMissing)
{
    const std::uint32_t finish = knownrun::kLaunchMs + knownrun::SplitMs(1320);
    struct Case {
        const char* name;
        std::uint32_t logMs, periodMs;
        bool maxima, launch;   // shown as values
    } const cases[] = {
        {"whole log", 16000, 10, true, true},
        {"ends 5 s after the launch", knownrun::kLaunchMs + 5000, 10, false, true},
        {"ends 0.8 s before the finish", finish - 800, 10, false, true},
        {"at 1 Hz", 16000, 1000, true, false},
    };
    static const unsigned char kMph[3] = {1, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQELGestioneDRKdragster test;
        knownrun::Fill(test, c.logMs, {60, 330, 660, 1000, 1320}, kMph, c.periodMs);
        test.m_loaded = 1;
        float total = 0.0f;
        ASSERT_EQ(test.RunDragProcessing(1320, &total), 1);
        ASSERT_EQ(+test.m_runInfo[0].RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs));
        const LoadedRunColumn column(test, 0);
        const auto sections = RunReportModel::Build({&column}, 1, 0);
        const struct {
            const char* section;
            const char* label;
            bool shown;
        } rows[] = {{"Tachometer readings", "Maximum rpm", c.maxima},
                    {"Tachometer readings", "Maximum temp: EGT", c.maxima},
                    {"Tachometer readings", "Maximum temp: Cyl head", c.maxima},
                    {"Settings", "Launch: rpm", c.launch},
                    {"Settings", "Launch: Exhaust temp", c.launch},
                    {"Settings", "Launch: Cyl head temp", c.launch}};
        for (const auto& row : rows) {
            const RunReportRow* r = Row(Section(sections, row.section), row.label);
            ASSERT_NE(r, nullptr) << row.label;
            ASSERT_EQ(r->cells.size(), 1u) << row.label;
            if (!row.shown) {
                EXPECT_EQ(r->cells[0], "----") << row.label;
                continue;
            }
            // A value of the car's: above the idling engine and the cold log.
            char* end = nullptr;
            const double v = std::strtod(r->cells[0].c_str(), &end);
            EXPECT_TRUE(end != r->cells[0].c_str() && *end == '\0') << row.label << ": " << r->cells[0];
            EXPECT_GT(v, 90.0) << row.label;
        }
        const RUNINFO& run = test.m_runInfo[0];
        if (!c.maxima) {
            EXPECT_EQ(+run.MAX_RPM, 0.0f);
        }
        if (!c.launch) {
            EXPECT_EQ(+run.LAUNCH_RPM, 0.0f);
        }
    }
}

// A slip whose times contradict each other: each such time is marked, no
// interval is drawn from it, the ET prediction is not possible (rather than
// one counted from a wrong time and shown as valid) and no marker's value is
// read at it. The times the slip does not contradict read as ever.
TEST(RunReportModel, TimesTheSlipContradictsAreMarkedAndPredictNothing)
{
    const auto at = [](int feet) { return knownrun::SplitMs(feet); };
    struct Case {
        const char* name;
        std::int32_t ms330, ms660;
        const char *t330, *t660;
    } cases[] = {
        {"330 and 660 ft times swapped", at(660), at(330), "6.5150 (!) [----]", "4.2770 (!) [----]"},
        {"660 ft time equal to the 330 ft time", at(330), at(330), "4.2770 (!) [----]", "4.2770 (!) [----]"},
    };
    static const unsigned char kMph[3] = {1, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQELGestioneDRKdragster test;
        knownrun::Fill(test, 16000, {60, 1000, 1320}, kMph);
        knownrun::SetSplit(test.m_runInfo[0], 330, c.ms330);
        knownrun::SetSplit(test.m_runInfo[0], 660, c.ms660);
        test.m_loaded = 1;
        float total = 0.0f;
        {
            pelmora::MessageCapture told;  // the load's message has its own test
            ASSERT_EQ(test.RunDragProcessing(1320, &total), 1);
        }
        const LoadedRunColumn column(test, 0);
        const auto sections = RunReportModel::Build({&column}, 1, 0);
        const RunReportSection& performance = Section(sections, "Run performance");
        const std::pair<const char*, const char*> rows[] = {{"60'", "1.6560"},
                                                            {"330'", c.t330},
                                                            {"660'", c.t660},
                                                            {"1000'", "8.5250 [----]"},
                                                            {"1/4th mile ET", "10.2950 [1.7700]"},
                                                            {"ET prediction", "not possible"}};
        for (const auto& [label, cell] : rows) {
            const RunReportRow* row = Row(performance, label);
            ASSERT_NE(row, nullptr) << label;
            EXPECT_EQ(row->cells, L({cell})) << label;
        }
        const RunReportSection& markers = Section(sections, "Markers' values");
        ASSERT_FALSE(markers.rows.empty());
        const std::string& cell = markers.rows[0].cells.at(0);   // RPM at 0, 60, 330, 660, 1000, 1320 ft
        std::vector<std::string> texts;
        for (std::size_t from = cell.find('['); from != std::string::npos; from = cell.find('[', from + 1))
            texts.push_back(cell.substr(from + 1, cell.find(']', from) - from - 1));
        ASSERT_EQ(texts.size(), 6u) << cell;
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_EQ(texts[k] == "----", k == 2 || k == 3) << cell;
    }
    // At 1/8 mile the contradicted 660 ft time ends no window: the maxima
    // and the shift point, never computed, show "----", not 0.
    CQELGestioneDRKdragster test;
    knownrun::Fill(test, 16000, {60, 1000, 1320}, kMph);
    knownrun::SetSplit(test.m_runInfo[0], 330, at(660));
    knownrun::SetSplit(test.m_runInfo[0], 660, at(330));
    test.m_loaded = 1;
    float total = 0.0f;
    {
        pelmora::MessageCapture told;
        ASSERT_EQ(test.RunDragProcessing(660, &total), 1);
    }
    const LoadedRunColumn column(test, 0);
    const auto sections = RunReportModel::Build({&column}, 0, 0);
    const std::pair<const char*, const char*> rows[] = {{"Tachometer readings", "Maximum rpm"},
                                                        {"Tachometer readings", "Maximum temp: EGT"},
                                                        {"Tachometer readings", "Maximum temp: Cyl head"},
                                                        {"Run performance", "Shift RPM"},
                                                        {"Run performance", "ET prediction"}};
    for (const auto& [title, label] : rows) {
        const RunReportRow* row = Row(Section(sections, title), label);
        ASSERT_NE(row, nullptr) << label;
        EXPECT_EQ(row->cells, L({std::string(label) == "ET prediction" ? "not possible" : "----"})) << label;
    }
}

TEST(RunReportModel, DialogOfEachIdRange)
{
    struct Case {
        int id, dialog;
    } cases[] = {{1, 1}, {4, 0}, {9, 1}, {113, 2}, {121, 0}, {200, 3}, {304, 3}, {305, 0}, {405, 4}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RunReportModel::DialogOfId(c.id), c.dialog) << c.id;
}

TEST(RunReportPages, PagesGoAcrossThenDown)
{
    EXPECT_EQ(RunReportPages::PageCount(53, 3), 4);
    EXPECT_EQ(RunReportPages::PageCount(60, 0), 0);
    EXPECT_EQ(RunReportPages::PageCount(52, 1), 1);
    struct Case {
        int page, firstLine, firstCell;
    } cases[] = {{1, 0, 0}, {2, 0, 2}, {3, 52, 0}, {4, 52, 2}};
    for (const auto& c : cases) {
        const auto p = RunReportPages::PageAt(c.page, 3);
        EXPECT_EQ(p.firstLine, c.firstLine) << c.page;
        EXPECT_EQ(p.lastLine, c.firstLine + 51) << c.page;
        EXPECT_EQ(p.firstCell, c.firstCell) << c.page;
    }
    int left = 0, right = 0;
    RunReportPages::CellSpan(0, 1060, 0, left, right);
    EXPECT_EQ(left, 30);
    EXPECT_EQ(right, 230);
    RunReportPages::CellSpan(0, 1060, 2, left, right);
    EXPECT_EQ(left, 630);
    EXPECT_EQ(right, 1030);
}

TEST(RunReportPages, LineCountIsTitlesRowsAndOneBlankPerSection)
{
    const auto s = RunReportModel::Build({}, 1, 0);
    int rows = 0;
    for (const auto& x : s)
        rows += static_cast<int>(x.rows.size());
    EXPECT_EQ(RunReportPages::CountLines(s), 6 + rows + 6);
}

}  // namespace
