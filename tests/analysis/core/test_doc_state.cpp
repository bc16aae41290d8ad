// The document's run state without loaded tests: window, cursor, time
// window, compare mode, hints and run titles.
#include <gtest/gtest.h>

#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "doc_fixture.h"

namespace {

using doctest::HintLog;
using doctest::MemoryTabs;
using doctest::RecordingHost;

// Fixture that gives each test a fresh document over a recording host, with its own settings
// reachable through the application context. SetUp publishes the settings before the document is
// built, picks a current run, and attaches the hint log last, so hints sent during set-up are not
// in the log. Tests then drive the document and read the result back from its getters, the log or
// the host. TearDown drops the document before the context is emptied.
class DocumentState : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPelmoraAppContext({nullptr, nullptr, &settings_, nullptr});
        doc_ = std::make_unique<CPelmoraDoc>(&host_);
        // Run index 0 of slot 0 is the current run; its window starts at 0.
        doc_->SetCurrentRun(0, 0, 1);
        log_.Attach(*doc_);
    }
    void TearDown() override
    {
        doc_.reset();
        SetPelmoraAppContext({});
    }
    CPelmoraSettings settings_;
    RecordingHost host_;
    HintLog log_;
    std::unique_ptr<CPelmoraDoc> doc_;
};

TEST_F(DocumentState, WindowLengthComesFromTheSettings)
{
    // The length is stored first because a second, local document is built to pick it up; the
    // fixture's own document already exists by now.
    settings_.SetTimeWindow(15000);
    CPelmoraDoc doc;
    EXPECT_EQ(doc.GetTimeWindow(), 15000);
    EXPECT_EQ(doc.GetFirstFreeSlot(), 0);
    EXPECT_EQ(doc.GetLoadedTestCount(), 0);
}

TEST_F(DocumentState, WindowStartIsKeptInsideTheTimeAxis)
{
    const int sender = 0;
    struct Case {
        // The stored start stays between 0 and the axis end less the window length. With an axis
        // of 120000 and a window of 10000 the last start is 110000, so 115000 is lowered to it,
        // while 110000 itself passes unchanged.
        std::int64_t start;
        std::int64_t stored;
    } cases[] = {{-300, 0}, {115000, 110000}, {4000, 4000}, {110000, 110000}};
    for (const Case& c : cases) {
        log_.hints.clear();
        doc_->SetWindowStart(c.start, &sender, -1);
        EXPECT_EQ(doc_->GetWindowStart(-1), c.stored) << c.start;
        // One hint goes out even when the start does not move: -300 is stored as 0, which is where
        // the window already was. The hint carries the sender's address, not its value.
        ASSERT_EQ(log_.hints.size(), 1u);
        EXPECT_EQ(log_.hints[0].first, HINT_TIME_WINDOW_CHANGED);
        EXPECT_EQ(log_.hints[0].second, &sender);
    }
}

TEST_F(DocumentState, CursorMovesTheWindowOrSendsItsOwnHint)
{
    // The window covers 2000 to 12000 with both edges inside. A cursor at 12500 needs the start
    // 12500 - 10000 = 2500. A cursor at 130000 is first held to 120000, which puts the start at
    // 110000. With notify 0 the cursor still moves, but no hint is sent.
    struct Case {
        std::int64_t cursor;
        int notify;
        std::int64_t windowAfter;
        std::vector<int> hints;
    } cases[] = {
        {500, 1, 500, {57}},      // before the window: it starts at the cursor
        {12500, 1, 2500, {57}},   // after it: the cursor sits on the right edge
        {12000, 1, 2000, {58}},   // on the right edge: inside
        {12000, 0, 2000, {}},
        {2000, 1, 2000, {58}},
        {130000, 1, 110000, {57}},
    };
    for (const Case& c : cases) {
        // Moving the window sends a hint of its own, so the log is cleared after this step and not
        // before it.
        doc_->SetWindowStart(2000, nullptr, -1);
        log_.hints.clear();
        doc_->SetCursor(c.cursor, -1, c.notify);
        EXPECT_EQ(doc_->GetCursor(-1), std::min<std::int64_t>(c.cursor, 120000)) << c.cursor;
        EXPECT_EQ(doc_->GetWindowStart(-1), c.windowAfter) << c.cursor;
        EXPECT_EQ(log_.Numbers(), c.hints) << c.cursor;
    }
}

TEST_F(DocumentState, TimeWindowLowersAWindowThatWouldEndLate)
{
    // A start of 110000 with the new length 20000 would end at 130000, past the axis end of
    // 120000, so the start drops to 100000. The new length is also written to the settings, and a
    // single hint covers both changes.
    doc_->SetWindowStart(110000, nullptr, -1);
    log_.hints.clear();
    doc_->SetTimeWindow(20000);
    EXPECT_EQ(doc_->GetWindowStart(-1), 100000);
    EXPECT_EQ(doc_->GetTimeWindow(), 20000);
    EXPECT_EQ(settings_.GetTimeWindow(), 20000);
    EXPECT_EQ(log_.Numbers(), std::vector<int>{HINT_TIME_WINDOW_CHANGED});
}

TEST_F(DocumentState, CompareModeAddressesThePairsBySelector)
{
    // Selector -1 addresses the current run, 0 and 1 the two compared pairs. Both pairs and the
    // current run are unset here, so no selector has a run behind it.
    doc_->SetCompareRuns(-1, -1, -1, -1);
    doc_->SetCurrentRun(-1, -1, -1);
    log_.hints.clear();
    // No current run and a negative selector: nothing happens.
    doc_->SetCursor(5000, -1, 1);
    EXPECT_EQ(doc_->GetCursor(-1), 0);
    EXPECT_TRUE(log_.hints.empty());
    // Unset pairs have no window of their own and never reach another run's.
    doc_->SetWindowStart(3000, nullptr, 0);
    doc_->SetCursor(7000, 1, 1);
    EXPECT_EQ(doc_->GetWindowStart(0), 0);
    EXPECT_EQ(doc_->GetCursor(1), 0);
    // With run 0 of slot 0 current again, zeros show that neither 3000 nor 7000 was written to its
    // window or cursor.
    doc_->SetCurrentRun(0, 0, 1);
    EXPECT_EQ(doc_->GetWindowStart(-1), 0);
    EXPECT_EQ(doc_->GetCursor(-1), 0);
}

TEST_F(DocumentState, ComparingRunsOfEmptySlotsForgetsThePairs)
{
    // Both slots are empty, so each slot number reads back as -1, while the run indexes 0 and 512
    // are kept as given.
    doc_->SetCompareRuns(1, 0, 0, 512);
    doc_->SetCurrentRun(-1, -1, -1);
    int a = 0, ra = 0, b = 0, rb = 0;
    doc_->GetCompareRuns(a, ra, b, rb);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(rb, 512);
    EXPECT_EQ(doc_->GetWindowStart(0), 0);
}

TEST_F(DocumentState, HintsSkipTheSenderAndSurviveListenersLeaving)
{
    // Both constants hold 0, so the listeners can be told apart by address alone.
    const int viewA = 0, viewB = 0;
    std::vector<std::string> calls;
    int idB = 0;
    doc_->AddHintListener(&viewA, [&](int hint, const void*) { calls.push_back("A" + std::to_string(hint)); });
    // The id is captured by reference because it is assigned only after the lambda has been
    // created. The listener removes itself in the middle of a notification, which the document
    // must tolerate.
    idB = doc_->AddHintListener(&viewB, [&](int hint, const void*) {
        calls.push_back("B" + std::to_string(hint));
        doc_->RemoveHintListener(idB);
    });
    // A is the sender and is skipped, so B alone hears 39 and leaves. The null sender of the next
    // call skips nobody, yet only A is left to hear 42.
    doc_->NotifyViews(&viewA, HINT_CHANNEL_SELECTED);
    doc_->NotifyViews(nullptr, HINT_COLORS_CHANGED);
    EXPECT_EQ(calls, (std::vector<std::string>{"B39", "A42"}));
}

TEST_F(DocumentState, RunTabTextsThatAreNoRunTitles)
{
    MemoryTabs tabs;
    tabs.items = {"Channels", "x", "1-3 - Valley"};
    // The 9s make it visible that a failed parse overwrites the outputs with -1. The tab shows the
    // slot counted from 1, so "1-3" gives slot 0 and run 3.
    int slot = 9, run = 9;
    EXPECT_EQ(doc_->ParseRunTab(tabs, -1, slot, run, 1), -2);
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(doc_->ParseRunTab(tabs, 0, slot, run, 1), -1);
    EXPECT_EQ(doc_->ParseRunTab(tabs, 1, slot, run, 1), -3);
    EXPECT_EQ(run, -1);
    EXPECT_EQ(doc_->ParseRunTab(tabs, 2, slot, run, 1), 1);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(run, 3);
    EXPECT_EQ(doc_->ParseRunTab(tabs, 7, slot, run, 1), -3);
    tabs.selected = 2;
    EXPECT_EQ(doc_->ParseCurrentRunTab(tabs, slot, run, 0), 1);
    int index = 5;
    EXPECT_EQ(doc_->ParseRunComboItem(tabs, 2, slot, run, index), 1);
    EXPECT_EQ(index, -1);   // slot 0 holds no test
    EXPECT_EQ(doc_->ParseRunComboItem(tabs, -1, slot, run, index), -2);
}

TEST_F(DocumentState, CommandsWithoutTestsAreDisabled)
{
    // Both flags start as true, so a handler that left them alone would fail the test.
    bool enabled = true, checked = true;
    host_.activeKind = kFrameTimePlot;
    doc_->OnUpdateTimePlot(enabled, checked);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(checked);
    doc_->OnUpdateEtPredictionSettings(enabled);
    EXPECT_FALSE(enabled);
    // Cancelled and impossible dialogs change nothing and send no hint.
    log_.hints.clear();
    EXPECT_EQ(doc_->EditRunPerformance(0, 0, 0), 2);
    EXPECT_TRUE(log_.hints.empty());
    EXPECT_EQ(doc_->ShowGearChart(0, 0), 2);
}

TEST_F(DocumentState, OpenAndCloseReadAndWriteTheGraphType)
{
    // The program folder points to a temporary one while the document opens and closes. The
    // override and the global graph type outlive the fixture, so the test puts them back at its
    // end.
    pelmora::testing::TempFolder folder;
    pelmora::SetProgramFolderOverride(folder.Path());
    g_GraphType = 0;
    EXPECT_EQ(doc_->OnNewDocument(), 1);
    EXPECT_EQ(host_.registered, doc_.get());
    EXPECT_EQ(g_GraphType, 1);   // the default when the settings hold none
    g_GraphType = 2;
    doc_->OnCloseDocument();
    EXPECT_EQ(host_.registered, nullptr);
    EXPECT_EQ(host_.panelCalls, (std::vector<std::string>{"attach", "detach"}));
    EXPECT_EQ(host_.closed, (std::vector<int>{kFrameTimePlot, kFrameRunReport}));
    int graph = 0;
    settings_.ReadGraphType(graph);
    EXPECT_EQ(graph, 2);
    pelmora::SetProgramFolderOverride({});
    g_GraphType = 1;
}

}  // namespace
