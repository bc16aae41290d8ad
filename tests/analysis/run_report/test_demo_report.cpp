// The run report of the demonstration folder that scripts/run makes: the
// markers' values of every demo run read the car where it is at each mark.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/run_report/loadedruncolumn.h"
#include "analysis/run_report/runreportmodel.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "scripts/demo/demo_tests.h"
#include "tests/platform/temp_folder.h"

namespace {

// The numbers of a markers' cell "[a] - [b] - [c]".
std::vector<double> Numbers(const std::string& cell)
{
    // Each '[' starts a number and strtod stops at the first character that cannot belong to it,
    // so "[0] - [31.5]" gives {0, 31.5}. A cell without a bracket gives an empty list.
    std::vector<double> out;
    for (std::size_t at = cell.find('['); at != std::string::npos; at = cell.find('[', at + 1))
        out.push_back(std::strtod(cell.c_str() + at + 1, nullptr));
    return out;
}

TEST(DemoReport, MarkersValuesShowTheSpeedOfEveryDemoRunAtEveryMark)
{
    pelmora::testing::TempFolder folder;
    pelmora::SetProgramFolderOverride(folder.Path());
    CPelmoraSettings settings;
    unsigned char units[3] = {1, 0, 0};
    // The context receives the addresses of two locals of this test, so it is replaced by an empty
    // one at the end, before they go out of scope.
    SetPelmoraAppContext({nullptr, nullptr, &settings, units});
    std::string error;
    ASSERT_EQ(pelmora::demo::WriteDemoFolder(folder.Path(), &error), 3) << error;
    {
        // The inner block destroys the columns, the document and the capture while the context and
        // the program folder are still set.
        pelmora::MessageCapture messages;
        CPelmoraDoc doc;
        // The report takes raw pointers; this list owns the columns behind them and has to outlive
        // the report's building.
        std::vector<std::unique_ptr<LoadedRunColumn>> owned;
        std::vector<const IRunReportColumn*> columns;
        for (const pelmora::demo::DemoTest& spec : pelmora::demo::DemoFolderTests()) {
            // The slot is asked for before loading, since afterwards the first free slot would be
            // another one; the run count and the test are then read from it.
            const int slot = doc.GetFirstFreeSlot();
            ASSERT_EQ(doc.LoadRun((folder.Path() / "DATA" / "Demo" / spec.fileName).string(), -1, 0), 1);
            for (int run = 0; run < doc.GetRunCount(slot); ++run) {
                owned.push_back(std::make_unique<LoadedRunColumn>(*doc.GetTest(slot), run));
                columns.push_back(owned.back().get());
            }
        }
        // Any message raised while loading fails the test with its text, but lets the remaining
        // checks run.
        for (const auto& m : messages.Messages())
            ADD_FAILURE() << m.text;
        ASSERT_EQ(columns.size(), 6u);
        int length = 0;
        settings.GetRunLength(length);
        ASSERT_EQ(length, 0) << "the demo runs are 1/8th-mile runs";
        const std::vector<RunReportSection> report = RunReportModel::Build(columns, length, 0);
        // Points into the report, which therefore stays a named local for as long as the section
        // and its row are used.
        const RunReportSection* markers = nullptr;
        for (const RunReportSection& s : report)
            if (s.title == "Markers' values")
                markers = &s;
        ASSERT_NE(markers, nullptr);
        const RunReportRow* speed = nullptr;
        for (const RunReportRow& row : markers->rows)
            if (row.label == "Speed")
                speed = &row;
        ASSERT_NE(speed, nullptr);
        for (std::size_t c = 0; c < speed->cells.size(); ++c) {
            SCOPED_TRACE("column " + std::to_string(c) + ": " + speed->cells[c]);
            const std::vector<double> v = Numbers(speed->cells[c]);
            // Checked fatally, because the lines below index all four values.
            ASSERT_EQ(v.size(), 4u);  // [0] - [60] - [330] - [660]
            EXPECT_EQ(v[0], 0.0);     // standing at the run start
            // The speed must rise from mark to mark, so a cell that repeated one reading for
            // several marks would fail here.
            EXPECT_GT(v[1], 30.0);
            EXPECT_GT(v[2], v[1]);
            EXPECT_GT(v[3], v[2]);
        }
    }
    SetPelmoraAppContext({});
    pelmora::SetProgramFolderOverride({});
}

}  // namespace
