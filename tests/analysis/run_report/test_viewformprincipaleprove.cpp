// The run report window on loaded tests: its columns, its rebuild on hints,
// the double click into the run dialogs, the run commands' rules and the
// printed "Run Report".
#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPageRanges>
#include <QPdfWriter>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "analysis/run_report/viewformprincipaleprove.h"
#include "tests/_common_code/gestione_drk/known_run_file.h"
#include "tests/analysis/core/doc_fixture.h"
#include "tests/support/event_turns.h"
#include "tests/support/pdf_tool.h"
#include "tests/analysis/time_plot/printed_bands.h"

namespace doctest {
namespace {

// What the printed report's text holds after a row's label, on the label's
// line, without the blanks around it; "(no row)" when no line begins so.
std::string PrintedValue(const std::string& text, const std::string& label)
{
    std::smatch m;
    const std::regex row("(^|\\n) *" + std::regex_replace(label, std::regex("[.'/:()\\[\\]]"), "\\$&") +
                         " +([^\\n]*?) *(\\n|$)");
    return std::regex_search(text, m, row) ? m[2].str() : std::string("(no row)");
}

// Remembers the focus code of every run dialog asked for.
class FocusHost : public RecordingHost {
public:
    int WeatherConditionDialog(const RUNINFO&, int focus, tagWEATHER_INPUT&) override
    {
        return dialogs.emplace_back("weather", focus), kDialogCancel;
    }
    int SettingsTachReadingsDialog(const RUNINFO&, CQELGestioneDRKdragster::ReadingWindows, int focus,
                                   tagREADINGS_INPUT&) override
    {
        return dialogs.emplace_back("readings", focus), kDialogCancel;
    }
    int GeneralInfoDialog(const RUNINFO&, int focus, tagGENERAL_INFO_INPUT&) override
    {
        return dialogs.emplace_back("general", focus), kDialogCancel;
    }
    int RunPerformanceDialog(const RUNINFO&, int focus, tagRUN_PERFORMANCE_INPUT&) override
    {
        return dialogs.emplace_back("performance", focus), kDialogCancel;
    }
    std::vector<std::pair<std::string, int>> dialogs;
};

class RunReportViewTest : public DocumentWithDatabase {
protected:
    void TearDown() override
    {
        view_.reset();
        DocumentWithDatabase::TearDown();
    }
    CViewFormPrincipaleProve& View()
    {
        if (!view_) {
            Doc().SetHost(&focusHost_);
            view_ = std::make_unique<CViewFormPrincipaleProve>(&Doc());
            view_->resize(900, 600);
            view_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get(), eventturns::kBoundMs));
        }
        return *view_;
    }
    // Slot 0 shows runs 0 and 2, slot 1 is free again, slot 2 shows run 1.
    void LoadThreeColumns()
    {
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 1), 1);
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        Doc().UnloadRun(0, 2);
        Doc().UnloadRun(1, -1);
        Doc().UnloadRun(2, 1);
        Doc().UnloadRun(2, 3);
        ASSERT_TRUE(Doc().IsSlotLoaded(2));
        ASSERT_FALSE(Doc().IsSlotLoaded(1));
    }
    std::vector<std::pair<int, int>> Columns()
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : View().Grid().Columns())
            out.emplace_back(c.nSlot, c.nRun);
        return out;
    }
    int RowOf(const std::string& label)
    {
        auto& grid = View().Grid();
        for (int row = 0; row < grid.GetItemCount(); ++row)
            if (grid.GetTreeItem(row)->GetItemInfo()->GetText() == label)
                return row;
        ADD_FAILURE() << label;
        return -1;
    }
    void DoubleClick(int row, int column)
    {
        auto& grid = View().Grid();
        grid.scrollTo(grid.model()->index(row, 0));
        const QRect cell = grid.CellRect(row, column);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Writes the known run with the slip times of `splits`, logged every
    // `periodMs`, as DATA/<file>, loads it into the first free slot (its
    // number into `slot`), shows it in the report and prints the report on
    // A4 into <file>.pdf (kept in RUN_REPORT_PDF_DIR when that is set), whose
    // path goes into `pdf`.
    void LoadAndPrintKnownRun(const std::string& file, const std::vector<int>& splits, std::uint32_t logMs,
                              int& slot, std::filesystem::path& pdf, std::uint32_t periodMs = knownrun::kPeriodMs);

    FocusHost focusHost_;
    std::unique_ptr<CViewFormPrincipaleProve> view_;
};

TEST_F(RunReportViewTest, ColumnsFollowSlotsThenRunsAndHintsRebuild)
{
    View();
    EXPECT_EQ(Columns(), (std::vector<std::pair<int, int>>{{-1, -1}}));
    LoadThreeColumns();
    View().OnUpdate(HINT_RUN_LOADED);
    EXPECT_EQ(Columns(), (std::vector<std::pair<int, int>>{{-1, -1}, {0, 0}, {0, 2}, {2, 1}}));
    EXPECT_EQ(View().Grid().GetColumnCount(), 4);
    const CTreeItem* first = View().Grid().GetTreeItem(0);
    View().OnUpdate(HINT_TIME_WINDOW_CHANGED);   // not a report hint: the rows stay
    EXPECT_EQ(View().Grid().GetTreeItem(0), first);
    Doc().UnloadRun(2, -1);                      // the document's hint rebuilds
    EXPECT_EQ(Columns().size(), 3u);
}

TEST_F(RunReportViewTest, DoubleClickOpensTheDialogOfTheRowAtItsFocusCode)
{
    LoadThreeColumns();
    View().OnUpdate(HINT_RUN_LOADED);
    struct Case {
        const char* label;
        int column;
        std::vector<std::pair<std::string, int>> expected;
    } cases[] = {
        {"Barometer", 3, {{"weather", 405}}},
        {"Maximum rpm", 1, {{"readings", 200}}},
        {"Run name", 2, {{"general", 3}}},
        {"ET prediction", 1, {}},
        {"Barometer", 0, {}},
        {"Conditions", 1, {}},
    };
    for (const auto& c : cases) {
        focusHost_.dialogs.clear();
        DoubleClick(RowOf(c.label), c.column);
        EXPECT_EQ(focusHost_.dialogs, c.expected) << c.label << " " << c.column;
    }
}

TEST_F(RunReportViewTest, SingleClickEditsNoCell)
{
    LoadThreeColumns();
    View().OnUpdate(HINT_RUN_LOADED);
    auto& grid = View().Grid();
    for (const char* label : {"Run name", "Comments", "ET prediction", "Barometer"}) {
        const int row = RowOf(label);
        grid.scrollTo(grid.model()->index(row, 0));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(row, 1).center());
        ASSERT_TRUE(eventturns::PostedEventsDelivered()) << label;
        EXPECT_TRUE(grid.findChildren<QLineEdit*>().isEmpty()) << label;
    }
    EXPECT_TRUE(focusHost_.dialogs.empty());
}

// The report makes no drop-down cell of its own; one given to a cell opens
// its list on a click, and on the Return key's operation when it is the
// focus cell of the selected row, as wide as the widest entry plus 6.
TEST_F(RunReportViewTest, DropDownCellOpensAListAsWideAsItsWidestEntry)
{
    LoadThreeColumns();
    View().OnUpdate(HINT_RUN_LOADED);
    auto& grid = View().Grid();
    const int row = RowOf("Weather");
    const std::vector<std::string> entries{"Sunny", "Partly Cloudy with a long tail of words", "Night"};
    CItemInfo* info = grid.GetItemInfo(grid.GetTreeItem(row));
    info->SetCellKind(1, CItemInfo::combobox);
    info->SetCellList(1, entries);
    const auto openList = [&] { return grid.viewport()->findChild<CXSuperGridCtrl::CComboInListView*>(); };
    const auto widest = [&](const QComboBox* combo) {
        int width = 0;
        for (const std::string& e : entries)
            width = std::max(width, QFontMetrics(combo->font()).horizontalAdvance(QString::fromStdString(e)) + 6);
        return width;
    };
    // Closing the list ends the edit.
    const auto close = [&](CXSuperGridCtrl::CComboInListView* combo) {
        combo->hidePopup();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    grid.scrollTo(grid.model()->index(row, 0));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(row, 2).center());
    CXSuperGridCtrl::CComboInListView* combo = openList();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->Column(), 2);
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->view()->minimumWidth(), widest(combo));
    close(combo);
    ASSERT_EQ(openList(), nullptr);

    // The focus cell is now that cell: Return's operation opens it again.
    ASSERT_EQ(grid.GetSelectedRow(), row);
    EXPECT_EQ(grid.OnReturnKey(), 1);
    combo = openList();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->Row(), row);
    EXPECT_EQ(combo->view()->minimumWidth(), widest(combo));
    close(combo);
    ASSERT_EQ(openList(), nullptr);
    // A plain focus cell opens nothing.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(row, 1).center());
    EXPECT_EQ(grid.OnReturnKey(), 0);
    EXPECT_EQ(openList(), nullptr);
}

TEST_F(RunReportViewTest, RunCommandsNeedARunColumnOnceTwoRunsAreShown)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), 1, 1), 1);
    View().OnUpdate(HINT_RUN_LOADED);
    EXPECT_TRUE(View().CanRunCommand());   // one run: column 1 without a click
    View().OnWeatherConditions();
    EXPECT_EQ(focusHost_.dialogs, (std::vector<std::pair<std::string, int>>{{"weather", -1}}));

    ASSERT_EQ(Doc().LoadRun(path_.string(), 2, 0), 1);
    View().OnUpdate(HINT_RUN_LOADED);
    EXPECT_FALSE(View().CanRunCommand());
    DoubleClick(RowOf("Event"), 2);
    EXPECT_TRUE(View().CanRunCommand());
    DoubleClick(RowOf("Event"), 0);
    EXPECT_FALSE(View().CanRunCommand());
}

// A 660 ft race logged the way a junior dragster's logger records it: the
// driveshaft speed, the engine speed and the split times of the slip up to
// the 660 ft finish; no 1000 ft or 1320 ft time.
TEST_F(RunReportViewTest, MarkersValuesOfAnEighthMileRunOnLoadedData)
{
    drktest::Test600 t;
    t.fileName = "eighth.drk";
    drktest::Channel shaft;
    shaft.name = "Shaft";
    shaft.count = 80;
    shaft.raw = drktest::RampSamples(80, 0, 40);
    drktest::Channel rpm;
    rpm.name = "RPM";
    rpm.type = 0;
    rpm.count = 80;
    rpm.raw = drktest::RampSamples(80, 2000, 50);
    t.channels = {shaft, rpm};
    t.laps = {{8000, 1, 1, 1, 0}};
    drktest::Run run;
    run.number = 1;
    run.time0060 = 1500;
    run.timeNew0060 = 15000;
    run.drive = 15;
    run.driven = 60;
    run.wheelCirc = 1320.0f;
    run.time0330 = 4000;
    run.time0660 = 6000;
    t.runs = {run};
    const auto file = folder_.Path() / "DATA" / t.fileName;
    drktest::WriteFile(file, t.Build());
    ASSERT_EQ(settings_.SetRunLength(0), 1);   // 660 ft

    ASSERT_EQ(Doc().LoadRun(file.string(), -1, 1), 1);
    View().OnUpdate(HINT_RUN_LOADED);
    const int title = RowOf("Markers' values");
    auto& grid = View().Grid();
    EXPECT_EQ(grid.GetTreeItem(title)->GetItemInfo()->GetCellText(0), "[0] - [60] - [330] - [660]");
    const CItemInfo* shaftRow = grid.GetTreeItem(title + 1)->GetItemInfo();
    EXPECT_EQ(shaftRow->GetText(), "Shaft");
    const std::string cell = shaftRow->GetCellText(0);
    // Four values in brackets, one per marker of the race.
    EXPECT_EQ(std::count(cell.begin(), cell.end(), '['), 4) << cell;
    EXPECT_EQ(cell.rfind("[", 0), 0u) << cell;
}

std::string PdfText(const std::filesystem::path& pdf, int page)
{
    return pdftool::PageText(QString::fromStdString(pdf.string()), page).toStdString();
}

TEST_F(RunReportViewTest, PrintsRunReportPagesAcrossThenDown)
{
    LoadThreeColumns();
    View().OnUpdate(HINT_RUN_LOADED);
    int cells = 0;
    const int lines = View().Grid().CountRows(&cells);
    EXPECT_EQ(cells, 3);
    const int pages = View().PageCount();
    EXPECT_EQ(pages, ((lines + 51) / 52) * 2);

    const auto pdf = folder_.Path() / "report.pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(150);
        ASSERT_TRUE(View().Print(writer));
    }
    const std::string first = PdfText(pdf, 1);
    EXPECT_NE(first.find("Run Report"), std::string::npos) << first;
    EXPECT_NE(first.find("General information"), std::string::npos);
    EXPECT_NE(first.find("Drive gear teeth"), std::string::npos);
    // The longest labels print whole and apart from their run's value (the
    // runs' slips have no time of the race length: no maxima).
    for (const char* row : {"Maximum temp: Cyl head +---- ", "Rpm / Shaft 1:1 distance +---- "})
        EXPECT_TRUE(std::regex_search(first, std::regex(row))) << row << "\n" << first;
    const std::string second = PdfText(pdf, 2);
    EXPECT_NE(second.find("General information"), std::string::npos);   // the labels print on every page
    EXPECT_EQ(pdftool::Pages(QString::fromStdString(pdf.string())), pages);  // and none after them
    if (const char* shot = std::getenv("RUN_REPORT_PNG")) {
        QApplication::processEvents();
        View().grab().save(shot);
    }
    if (const char* keep = std::getenv("RUN_REPORT_PDF"))
        std::filesystem::copy_file(pdf, keep, std::filesystem::copy_options::overwrite_existing);
}

void RunReportViewTest::LoadAndPrintKnownRun(const std::string& file, const std::vector<int>& splits,
                                             std::uint32_t logMs, int& slot, std::filesystem::path& pdf,
                                             std::uint32_t periodMs)
{
    const auto path = folder_.Path() / "DATA" / file;
    drktest::WriteFile(path, knownrun::File(file, splits, logMs, periodMs).Build());
    slot = Doc().GetFirstFreeSlot();
    ASSERT_EQ(Doc().LoadRun(path.string(), -1, 1), 1) << file;
    ASSERT_TRUE(Doc().IsSlotLoaded(slot)) << file;
    ASSERT_EQ(+Doc().GetTest(slot)->m_runInfo.at(0).RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs));
    View().OnUpdate(HINT_RUN_LOADED);
    pdf = folder_.Path() / (file + ".pdf");
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(150);
        ASSERT_TRUE(View().Print(writer));
    }
    if (const char* keep = std::getenv("RUN_REPORT_PDF_DIR"))
        std::filesystem::copy_file(pdf, std::filesystem::path(keep) / pdf.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

// The printed report of the known run read back from the PDF: each marker
// the slip has a time at, inside the log, prints the channel's value there;
// every other marker prints "----", never 0, and no cell is left empty.
TEST_F(RunReportViewTest, AKnownRunPrintsEachMarkerValueItHasAndMarksTheOthers)
{
    struct Case {
        const char* file;
        std::vector<int> slip;
        std::uint32_t logMs;
        std::array<bool, 6> shown;   // start, 60, 330, 660, 1000, 1320 ft
    } const cases[] = {
        {"no330.drk", {60, 660, 1000, 1320}, 16000, {true, true, false, true, true, true}},
        {"only60.drk", {60}, 16000, {true, true, false, false, false, false}},
        {"short.drk", {60, 330, 660, 1000, 1320}, 8000, {true, true, true, false, false, false}},
    };
    constexpr int kFeet[6] = {0, 60, 330, 660, 1000, 1320};
    ASSERT_EQ(settings_.SetRunLength(1), 1);   // the quarter mile: all six markers
    for (const Case& c : cases) {
        int slot = -1;
        std::filesystem::path pdf;
        ASSERT_NO_FATAL_FAILURE(LoadAndPrintKnownRun(c.file, c.slip, c.logMs, slot, pdf));
        const CQELGestioneDRKdragster& test = *Doc().GetTest(slot);
        const bool fahrenheit = test.m_unitFlags != nullptr && test.m_unitFlags[1] == 1;
        const std::string text = pdftool::Text(QString::fromStdString(pdf.string())).toStdString();
        const std::size_t from = text.find("Markers' values");
        const std::size_t to = text.find("Tachometer readings", from);
        ASSERT_NE(from, std::string::npos) << text;
        ASSERT_NE(to, std::string::npos) << text;
        // One row per channel of the test, logged and computed, each with
        // six values in brackets in marker order.
        const std::string section = text.substr(from, to - from);
        std::vector<std::string> cells;
        const std::regex bracket("\\[([^\\]]*)\\]");
        for (auto it = std::sregex_iterator(section.begin(), section.end(), bracket); it != std::sregex_iterator(); ++it)
            cells.push_back((*it)[1].str());
        const int channels = test.m_descProva.channelCount;
        ASSERT_GE(channels, 4);
        EXPECT_EQ(cells.size(), 6u * static_cast<std::size_t>(channels)) << c.file << "\n" << section;
        for (int channel = 0; channel < channels && cells.size() == 6u * static_cast<std::size_t>(channels); ++channel)
            for (int k = 0; k < 6; ++k) {
                const std::string& cell = cells[6 * static_cast<std::size_t>(channel) + static_cast<std::size_t>(k)];
                const std::string where = std::string(c.file) + ", channel " + std::to_string(channel) + " at " +
                                          std::to_string(kFeet[k]) + " ft: " + cell;
                if (!c.shown[static_cast<std::size_t>(k)]) {
                    EXPECT_EQ(cell, "----") << where;
                    continue;
                }
                char* end = nullptr;
                const double shown = std::strtod(cell.c_str(), &end);
                EXPECT_TRUE(end != cell.c_str() && *end == '\0') << where;
                if (channel >= 4)
                    continue;   // the computed channels: a value, whatever it is
                // The logged channels read the known run, to the count the
                // logger stores and the 3 digits printed.
                const double ms = knownrun::kLaunchMs + (kFeet[k] == 0 ? 0 : knownrun::SplitMs(kFeet[k]));
                double expected = knownrun::ChannelValue(channel, ms);
                const bool temperature = channel == knownrun::kEgt || channel == knownrun::kCht;
                double step = 0.5;
                if (temperature && fahrenheit) {
                    expected = expected * 9.0 / 5.0 + 32.0;
                    step = 0.9;
                }
                EXPECT_NEAR(shown, expected, 0.005 * expected + step) << where;
            }
        Doc().UnloadRun(slot, -1);
    }
}

// The printed report of the known run whose slip lacks the time of the
// race length, and of one whose slip has only its 60 ft time: every time,
// speed and maximum they lack prints "----", never 0, 0.00 or 0.0000,
// while the log's maxima reach 13,000 rpm; the launch values, which the
// slip does not bound, print the known run's. A whole slip prints its
// maxima. Only a reaction of 0, a perfect light, prints as a time.
TEST_F(RunReportViewTest, WhatASlipLacksPrintsAsMissingNeverAsZero)
{
    const struct {
        const char* file;
        std::vector<int> slip;
        bool maxima;
    } cases[] = {
        {"noracetime.drk", {60, 330, 660, 1000}, false},
        {"only60.drk", {60}, false},
        {"whole.drk", {60, 330, 660, 1000, 1320}, true},
    };
    ASSERT_EQ(settings_.SetRunLength(1), 1);   // the quarter mile
    for (const auto& c : cases) {
        int slot = -1;
        std::filesystem::path pdf;
        ASSERT_NO_FATAL_FAILURE(LoadAndPrintKnownRun(c.file, c.slip, 16000, slot, pdf));
        const std::string text = pdftool::Text(QString::fromStdString(pdf.string())).toStdString();
        const auto value = [&text](const std::string& label) { return PrintedValue(text, label); };
        const auto slipHas = [&](int feet) { return std::count(c.slip.begin(), c.slip.end(), feet) != 0; };
        const std::pair<const char*, int> times[] = {{"330'", 330}, {"660'", 660}, {"1000'", 1000},
                                                     {"1/4th mile ET", 1320}};
        for (const auto& [label, feet] : times) {
            if (!slipHas(feet)) {
                EXPECT_EQ(value(label), "---- [----]") << c.file << ": " << label << "\n" << text;
            }
        }
        for (const char* label : {"Dial-In", "330' mph", "660' mph", "1/4th mph"})
            EXPECT_EQ(value(label), "----") << c.file << ": " << label;
        EXPECT_EQ(value("Reaction"), "0.0000") << c.file;
        for (const char* label : {"Maximum rpm", "Maximum temp: Cyl head", "Maximum temp: EGT"}) {
            if (!c.maxima) {
                EXPECT_EQ(value(label), "----") << c.file << ": " << label;
                continue;
            }
            EXPECT_GT(std::strtod(value(label).c_str(), nullptr), 0.0) << c.file << ": " << label;
        }
        if (c.maxima) {   // the engine's speed at the last sample before 1320 ft
            const double top = knownrun::EngineRpm(knownrun::kLaunchMs + knownrun::SplitMs(1320) - 10);
            EXPECT_NEAR(std::strtod(value("Maximum rpm").c_str(), nullptr), top, 0.005 * top) << c.file;
        }
        EXPECT_NEAR(std::strtod(value("Launch: rpm").c_str(), nullptr), 3500.0, 1.0) << c.file;
        // No row of the slip or of the computed values prints a value the
        // run lacks as 0 (the conditions and the tire pressure are the
        // racer's own values, where 0 may be one).
        std::istringstream lines(text);
        bool checked = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Run performance") != std::string::npos || line.find("Tachometer readings") != std::string::npos)
                checked = true;
            if (line.find("Markers' values") != std::string::npos || line.find("Conditions") != std::string::npos)
                checked = false;
            if (!checked || std::regex_search(line, std::regex("^ *(Reaction|Tire pressure \\(both\\)) ")))
                continue;
            EXPECT_FALSE(std::regex_search(line, std::regex("  (0|0\\.0+)( |$)"))) << c.file << ": " << line;
        }
        Doc().UnloadRun(slot, -1);
    }
}

// The printed report of known runs whose log cannot fill a window of their
// readings: one ending 5 s after the launch, one 0.8 s before the finish
// (whose parts logged reach 8562 and 9802 rpm) and one at 1 Hz, with no
// sample before the launch. Each such reading prints "----", never the
// part's value nor 0; the others print the run's.
TEST_F(RunReportViewTest, AReadingTheLogCannotFillPrintsAsMissing)
{
    const std::uint32_t finish = knownrun::kLaunchMs + knownrun::SplitMs(1320);
    const struct {
        const char* file;
        std::uint32_t logMs, periodMs;
        bool maxima, launch;   // printed as values
    } cases[] = {
        {"fivesecondslogged.drk", knownrun::kLaunchMs + 5000, 10, false, true},
        {"shortofthefinish.drk", finish - 800, 10, false, true},
        {"onehertz.drk", 16000, 1000, true, false},
    };
    ASSERT_EQ(settings_.SetRunLength(1), 1);   // the quarter mile
    for (const auto& c : cases) {
        int slot = -1;
        std::filesystem::path pdf;
        ASSERT_NO_FATAL_FAILURE(
            LoadAndPrintKnownRun(c.file, {60, 330, 660, 1000, 1320}, c.logMs, slot, pdf, c.periodMs));
        const std::string text = pdftool::Text(QString::fromStdString(pdf.string())).toStdString();
        const auto value = [&text](const std::string& label) { return PrintedValue(text, label); };
        const std::pair<const char*, bool> rows[] = {
            {"Maximum rpm", c.maxima},          {"Maximum temp: Cyl head", c.maxima}, {"Maximum temp: EGT", c.maxima},
            {"Launch: Cyl head temp", c.launch}, {"Launch: Exhaust temp", c.launch},   {"Launch: rpm", c.launch}};
        for (const auto& [label, shown] : rows) {
            const std::string printed = value(label);
            if (!shown) {
                EXPECT_EQ(printed, "----") << c.file << ": " << label << "\n" << text;
                continue;
            }
            EXPECT_GT(std::strtod(printed.c_str(), nullptr), 90.0) << c.file << ": " << label << " " << printed;
        }
        Doc().UnloadRun(slot, -1);
    }
}

// A device with a chosen range of pages gets those pages only, each as it
// prints among all of them.
TEST_F(RunReportViewTest, OnlyTheChosenPagesPrint)
{
    LoadThreeColumns();
    View().OnUpdate(HINT_RUN_LOADED);
    const auto writeTo = [this](const std::filesystem::path& pdf, int from, int to) {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setPageSize(QPageSize(QPageSize::A4));
        if (from > 0)
            writer.setPageRanges([&] {
                QPageRanges ranges;
                ranges.addRange(from, to);
                return ranges;
            }());
        return View().Print(writer);
    };
    const auto all = folder_.Path() / "all.pdf";
    ASSERT_TRUE(writeTo(all, 0, 0));
    const int pages = pdftool::Pages(QString::fromStdString(all.string()));
    ASSERT_GE(pages, 3);
    const struct {
        int from, to;
    } ranges[] = {{2, 2}, {2, 3}, {pages, pages}};
    for (const auto& r : ranges) {
        const auto some = folder_.Path() / "some.pdf";
        ASSERT_TRUE(writeTo(some, r.from, r.to)) << r.from << "-" << r.to;
        EXPECT_EQ(pdftool::Pages(QString::fromStdString(some.string())), r.to - r.from + 1) << r.from << "-" << r.to;
        for (int page = r.from; page <= r.to; ++page)
            EXPECT_EQ(PdfText(some, page - r.from + 1), PdfText(all, page)) << page;
    }
    // A range beyond the last page prints nothing.
    EXPECT_FALSE(writeTo(folder_.Path() / "none.pdf", pages + 1, pages + 2));
}

TEST_F(RunReportViewTest, EveryPageSizeAndOrientationPrintsEveryRowInsideTheBody)
{
    LoadThreeColumns();
    View().OnUpdate(HINT_RUN_LOADED);
    auto& grid = View().Grid();
    std::vector<std::string> labels;
    for (int row = 0; row < grid.GetItemCount(); ++row)
        if (const std::string label = grid.GetTreeItem(row)->GetItemInfo()->GetText(); !label.empty())
            labels.push_back(label);
    ASSERT_NE(std::find(labels.begin(), labels.end(), "Launch: rpm"), labels.end());
    // The team block below the body prints these words only, each line of
    // the information on the page.
    const std::vector<QString> team = {"TeamInfo", "TeamLine2", "TeamLine3", "TeamName"};  // sorted
    ASSERT_EQ(settings_.SetTeamName("TeamName"), 1);
    ASSERT_EQ(settings_.SetTeamInfo("TeamInfo\nTeamLine2\nTeamLine3"), 1);

    struct Case {
        QPageSize::PageSizeId size;
        QPageLayout::Orientation orientation;
        double margin;   // mm on every side
    } cases[] = {
        {QPageSize::A4, QPageLayout::Landscape, 0.0},
        {QPageSize::A4, QPageLayout::Landscape, 15.0},
        {QPageSize::A5, QPageLayout::Landscape, 5.0},
        {QPageSize::Letter, QPageLayout::Portrait, 25.0},
    };
    for (const Case& c : cases) {
        const auto pdf = folder_.Path() / "page.pdf";
        const QPageLayout layout(QPageSize(c.size), c.orientation, QMarginsF(c.margin, c.margin, c.margin, c.margin),
                                 QPageLayout::Millimeter);
        {
            QPdfWriter writer(QString::fromStdString(pdf.string()));
            writer.setResolution(300);
            ASSERT_TRUE(writer.setPageLayout(layout));
            ASSERT_TRUE(View().Print(writer));
        }
        const std::string what = layout.pageSize().name().toStdString() + " " +
                                 (c.orientation == QPageLayout::Landscape ? "landscape" : "portrait") + " " +
                                 std::to_string(c.margin);
        // The body band ends a sixth of the printable height above its bottom.
        const double printable = layout.paintRect(QPageLayout::Point).height();
        const double bodyBottom = c.margin * 72.0 / 25.4 + printable * 5.0 / 6.0;
        const auto pages = pdftool::Words(QString::fromStdString(pdf.string()));
        ASSERT_FALSE(pages.empty()) << what;
        std::string all;
        const double pageBottom = layout.fullRect(QPageLayout::Point).height();
        for (const auto& page : pages) {
            std::vector<QString> teamPrinted;
            for (const pdftool::Word& w : page) {
                if (std::find(team.begin(), team.end(), w.text) != team.end()) {
                    teamPrinted.push_back(w.text);
                    EXPECT_GT(w.box.top(), bodyBottom) << what << ": \"" << w.text.toStdString() << "\"";
                    EXPECT_LE(w.box.bottom(), pageBottom) << what << ": \"" << w.text.toStdString() << "\"";
                    continue;
                }
                all += w.text.toStdString() + " ";
                EXPECT_LE(w.box.bottom(), bodyBottom)
                    << what << ": \"" << w.text.toStdString() << "\" runs into the footer";
            }
            std::sort(teamPrinted.begin(), teamPrinted.end());
            EXPECT_EQ(teamPrinted, team) << what;
        }
        for (const std::string& label : labels) {
            std::string words;
            std::istringstream in(label);
            for (std::string w; in >> w;)
                words += w + " ";
            EXPECT_NE(all.find(words), std::string::npos) << what << ": no \"" << label << "\"";
        }
    }
}

// The racer's texts print whole and inside their frames on every page size
// and orientation: a comment longer than its column and a word of 200
// letters wrap within the column and push the rows below them down, the
// team block wraps within its band, and nothing prints over anything else.
TEST_F(RunReportViewTest, LongTextsPrintWholeInsideTheirFramesOnEveryPage)
{
    LoadThreeColumns();
    const std::string line =
        "Team Rossi Racing, 12 rue des Lilas, 75011 Paris, France - sponsor Garage Martin, tel. 01 23 45 67 89, "
        "contact at rossi-racing dot fr, see you at the track";
    std::string word;
    for (int i = 0; word.size() < 200; ++i)
        word += "Rossi" + std::to_string(i % 10);
    word.resize(200);
    const std::string runName = "  [x] a=b;x %1 \"q\"  ";
    CQELGestioneDRKdragster& test = *Doc().GetTest(0);
    std::strcpy(test.m_parGar.testName, "Season finals at Valley Raceway heat 9");
    std::strcpy(test.m_runInfo[0].NOME_RUN, runName.c_str());
    std::strcpy(test.m_runInfo[0].NOTE_RUN, line.c_str());
    std::strcpy(test.m_runInfo[2].NOTE_RUN, word.c_str());
    std::strcpy(test.m_runInfo[2].NOTE_TIMESLIP, "Shifted late %1 %2 %L1 %%, the car pulled left after 330'.");
    View().OnUpdate(HINT_RUN_LOADED);
    ASSERT_EQ(settings_.SetTeamName("Rossi Racing"), 1);
    ASSERT_EQ(settings_.SetTeamInfo(line + "\n" + word), 1);
    const std::vector<std::pair<int, std::string>> cells = {   // run column (from 0) and its text
        {0, line}, {0, runName}, {1, word}, {1, test.m_runInfo[2].NOTE_TIMESLIP}};

    for (const auto size : {QPageSize::A4, QPageSize::Letter})
        for (const auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
            const std::string what = QPageSize(size).name().toStdString() +
                                     (orientation == QPageLayout::Landscape ? " landscape" : " portrait");
            SCOPED_TRACE(what);
            const auto pdf = folder_.Path() / "page.pdf";
            const QPageLayout layout(QPageSize(size), orientation, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
            {
                QPdfWriter writer(QString::fromStdString(pdf.string()));
                writer.setResolution(300);
                ASSERT_TRUE(writer.setPageLayout(layout));
                ASSERT_TRUE(View().Print(writer));
            }
            if (const char* keep = std::getenv("PELMORA_SCREENSHOT_DIR")) {
                std::string file = "run_report_long_texts_" + what + ".pdf";
                std::replace(file.begin(), file.end(), ' ', '_');
                std::replace(file.begin(), file.end(), '/', '_');
                std::filesystem::copy_file(pdf, std::filesystem::path(keep) / file,
                                           std::filesystem::copy_options::overwrite_existing);
            }
            const printedbands::Bands bands = printedbands::Of(layout, 1);
            PageRect header, body, footer;
            CTimeSlipPrinter::CalcLayout(printedbands::PrintableArea(layout), header, body, footer, 1);
            const auto column = [&](int position) {
                int left = 0, right = 0;
                RunReportPages::CellSpan(body.left, body.Width(), position, left, right);
                return printedbands::InPoints(layout, {left, body.top, right, body.bottom});
            };
            const auto pages = pdftool::Words(QString::fromStdString(pdf.string()));
            ASSERT_GE(pages.size(), 2u);
            std::vector<QString> printed(2);   // what the two run columns of the pages hold
            for (std::size_t p = 0; p < pages.size(); ++p) {
                const auto& words = pages[p];
                for (std::size_t i = 0; i < words.size(); ++i) {
                    const pdftool::Word& w = words[i];
                    EXPECT_TRUE(printedbands::Inside(bands.slip, w.box) || printedbands::Inside(bands.body, w.box) ||
                                printedbands::Inside(bands.team, w.box))
                        << "page " << p + 1 << ": \"" << w.text.toStdString() << "\" lies outside the frames";
                    for (std::size_t j = i + 1; j < words.size(); ++j)
                        EXPECT_FALSE(w.box.intersects(words[j].box))
                            << "page " << p + 1 << ": \"" << w.text.toStdString() << "\" and \""
                            << words[j].text.toStdString() << "\" print over each other";
                }
                EXPECT_TRUE(printedbands::JoinedIn(words, bands.team)
                                .contains(printedbands::WithoutBlanks(QString::fromStdString("Rossi Racing" + line + word))))
                    << "page " << p + 1;
                // Pages go across the run columns first: the first page of each
                // two shows runs 1 and 2.
                if (p % 2 == 0)
                    for (int c = 0; c < 2; ++c)
                        printed[static_cast<std::size_t>(c)] += printedbands::JoinedIn(words, column(c + 1));
            }
            for (const auto& [c, text] : cells)
                EXPECT_TRUE(printed[static_cast<std::size_t>(c)].contains(
                    printedbands::WithoutBlanks(QString::fromStdString(text))))
                    << "run column " << c + 1 << " lacks \"" << text << "\":\n"
                    << printed[static_cast<std::size_t>(c)].toStdString();
        }
}

// A row whose texts wrap to several printed rows prints whole on one page:
// a row that would not end on its page begins the next one. Pages of many
// heights put the five comments of a run at every place of a page, its
// last rows among them; each comment's words are then all on one page and
// on no other.
TEST_F(RunReportViewTest, AWrappedRowThatWouldNotEndOnItsPageBeginsTheNext)
{
    LoadThreeColumns();
    RUNINFO& run = Doc().GetTest(0)->m_runInfo[0];
    struct Comment {
        char* field;
        std::vector<QString> words;
    };
    std::vector<Comment> comments = {{run.NOTE_RUN, {}}, {run.NOTE_TIMESLIP, {}}, {run.NOTE_READINGS, {}},
                                     {run.NOTE_SETTINGS, {}}, {run.NOTE_WEATHER, {}}};
    for (std::size_t k = 0; k < comments.size(); ++k) {
        std::string text;
        for (int i = 1; text.size() < 140; ++i) {
            const std::string word = "c" + std::to_string(k + 1) + "w" + (i < 10 ? "0" : "") + std::to_string(i);
            text += (text.empty() ? "" : " ") + word;
            comments[k].words.push_back(QString::fromStdString(word));
        }
        std::strcpy(comments[k].field, text.c_str());
    }
    View().OnUpdate(HINT_RUN_LOADED);
    for (int height = 60; height <= 160; height += 4) {
        SCOPED_TRACE("page height " + std::to_string(height) + " mm");
        const auto pdf = folder_.Path() / "rows.pdf";
        int linesPerPage = 0;
        {
            QPdfWriter writer(QString::fromStdString(pdf.string()));
            writer.setResolution(300);
            ASSERT_TRUE(writer.setPageLayout(QPageLayout(QPageSize(QSizeF(210, height), QPageSize::Millimeter),
                                                         QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                                         QPageLayout::Millimeter)));
            PageRect header, body, footer;
            CTimeSlipPrinter::CalcLayout(PageArea(writer), header, body, footer, 1);
            linesPerPage = View().Grid().PrintLinesPerPage(body, &writer);
            ASSERT_TRUE(View().Print(writer));
        }
        const auto pages = pdftool::Words(QString::fromStdString(pdf.string()));
        ASSERT_GE(pages.size(), 2u);
        for (const Comment& comment : comments) {
            const QString& first = comment.words.front();
            int whole = 0;
            for (std::size_t p = 0; p < pages.size(); ++p) {
                std::vector<qreal> rows;   // the tops of the comment's printed rows on this page
                std::size_t found = 0;
                for (const pdftool::Word& w : pages[p])
                    if (std::find(comment.words.begin(), comment.words.end(), w.text) != comment.words.end()) {
                        ++found;
                        if (std::none_of(rows.begin(), rows.end(), [&](qreal y) { return std::abs(y - w.box.top()) < 1; }))
                            rows.push_back(w.box.top());
                    }
                EXPECT_TRUE(found == 0 || found == comment.words.size())
                    << first.toStdString() << "...: " << found << " of its " << comment.words.size()
                    << " words on page " << p + 1;
                if (found != comment.words.size())
                    continue;
                ++whole;
                // A wrapped row, shorter than a page, whose place was not at a
                // page's start.
                ASSERT_GE(rows.size(), 2u) << first.toStdString();
                ASSERT_LT(static_cast<int>(rows.size()), linesPerPage) << first.toStdString();
            }
            EXPECT_EQ(whole, 1) << first.toStdString();
        }
    }
}

TEST_F(RunReportViewTest, ColumnHeadingsNameTheTestAndTheRunOnScreenAndPaper)
{
    LoadThreeColumns();
    View().OnUpdate(HINT_RUN_LOADED);
    auto& grid = View().Grid();
    EXPECT_FALSE(grid.isHeaderHidden());
    const std::vector<std::pair<int, int>> runs = {{0, 0}, {0, 2}, {2, 1}};
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string title = Doc().GetRunTitle(runs[i].first, runs[i].second);
        ASSERT_FALSE(title.empty());
        titles.push_back(title);
        const int column = static_cast<int>(i) + 1;
        EXPECT_EQ(grid.model()->headerData(column, Qt::Horizontal).toString().toStdString(), title);
        EXPECT_EQ(grid.ColumnTitle(column).toStdString(), title);
    }
    // Runs of one test differ by their run number, runs of two tests by their slot.
    EXPECT_NE(titles[0], titles[1]);
    EXPECT_NE(titles[1], titles[2]);

    const auto pdf = folder_.Path() / "titles.pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setPageSize(QPageSize(QPageSize::A4));
        ASSERT_TRUE(View().Print(writer));
    }
    // Page 1 holds the first two run columns, page 2 the third.
    const std::string first = PdfText(pdf, 1), second = PdfText(pdf, 2);
    EXPECT_NE(first.find(titles[0]), std::string::npos) << first;
    EXPECT_NE(first.find(titles[1]), std::string::npos) << first;
    EXPECT_NE(second.find(titles[2]), std::string::npos) << second;
    EXPECT_EQ(second.find(titles[0]), std::string::npos) << second;

    Doc().UnloadRun(0, -1);
    Doc().UnloadRun(2, -1);
    EXPECT_TRUE(grid.isHeaderHidden());   // no run: no headings
}

TEST_F(RunReportViewTest, NoRunPrintsNothing)
{
    View().OnUpdate(HINT_RUN_LOADED);
    EXPECT_EQ(View().PageCount(), 0);
    const auto pdf = folder_.Path() / "empty.pdf";
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    EXPECT_FALSE(View().Print(writer));
}

}  // namespace
}  // namespace doctest
