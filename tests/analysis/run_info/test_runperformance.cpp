#include "analysis/run_info/dlg_runperformance.h"

#include <QLabel>

#include <array>
#include <cstring>

#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "run_dialog_support.h"
#include "tests/_common_code/gestione_drk/slip_times.h"
#include "tests/support/window_fit.h"
#include "tests/support/event_turns.h"

namespace {

using runtest::Press;
using runtest::RunDialogTest;
using runtest::Script;
using runtest::TypeAndLeave;

using RunPerformanceDialog = RunDialogTest;

QString LabelText(QWidget& d, int id)
{
    auto* label = d.findChild<QLabel*>(QString::number(id));
    EXPECT_NE(label, nullptr) << id;
    return label ? label->text() : QString();
}

// OK refuses a slip whose times do not rise with the distance: the dialog
// stays open with what was typed, the focus on the later split, and nothing
// reaches the run; once the times rise, OK stores them.
TEST_F(RunPerformanceDialog, OkRefusesTimesThatDoNotRiseAndStoresThemOnceTheyDo)
{
    settings_.SetRunLength(CPelmoraSettings::kRunLength1320);
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    dialogHints_.hints.clear();
    Script<CDlg_RunPerformance>([](CDlg_RunPerformance& d) {
        EXPECT_EQ(TypeAndLeave(d, 1006, "1.5"), "1.5000");
        EXPECT_EQ(TypeAndLeave(d, 1012, "1.2"), "1.2000");
        EXPECT_EQ(LabelText(d, 1642), "----");
        EXPECT_EQ(TypeAndLeave(d, 1013, "4.25"), "4.2500");
        // An interval from a contradicted time is none.
        EXPECT_EQ(LabelText(d, 1643), "----");
        EXPECT_EQ(TypeAndLeave(d, 1008, "61"), "----");  // refused: the old text comes back
        EXPECT_EQ(TypeAndLeave(d, 1011, "99.5"), "99.50");
        EXPECT_EQ(TypeAndLeave(d, 1005, "-0.0123"), "-0.0123");
        windowfit::Save(d, "run_performance_values_typed");
        {
            pelmora::MessageCapture refused;
            Press(d, 1);
            ASSERT_EQ(refused.Messages().size(), 1u);
            EXPECT_EQ(refused.Messages()[0].text,
                      "The times of this slip contradict each other: a farther split would be passed no later than "
                      "a nearer one.\n"
                      "The 330' Time (1.2000) is not after the 60' Time (1.5000)\n\n"
                      "Correct the times, or Cancel to leave the slip as it was.");
            EXPECT_TRUE(d.isVisible());
            ASSERT_NE(d.focusWidget(), nullptr);
            EXPECT_EQ(d.focusWidget()->objectName(), "1012");
        }
        pelmora::MessageCapture none;
        EXPECT_EQ(TypeAndLeave(d, 1012, "2.2"), "2.2000");
        EXPECT_EQ(LabelText(d, 1642), "0.7000");
        EXPECT_EQ(LabelText(d, 1643), "2.0500");
        Press(d, 1);
        EXPECT_TRUE(none.Messages().empty());
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_EQ(doc.EditRunPerformance(0, 0, 104), 1);
    EXPECT_EQ(dialogHints_.Numbers(), std::vector<int>{HINT_RUN_PERFORMANCE_CHANGED});
    const RUNINFO& r = doc.GetTest(0)->m_runInfo[0];
    EXPECT_EQ(+r.TIMENEW_0060, 15000);
    EXPECT_EQ(+r.TIME_0060, 1500);
    EXPECT_EQ(+r.TIMENEW_0330, 22000);
    EXPECT_EQ(+r.TIMENEW_0660, 42500);
    EXPECT_EQ(+r.TIMENEW_REACTION, -123);
    EXPECT_FLOAT_EQ(r.SPEED_1320, 99.5f);
    EXPECT_EQ(Column("TIMENEW_0330"), "22000|NULL|NULL|NULL");
    EXPECT_EQ(Column("TIMENEW_REACTION"), "-123|550|550|550");
}

// A refused slip left with Cancel stores nothing: neither the run record of
// the loaded test nor its row.
TEST_F(RunPerformanceDialog, ARefusedSlipLeftWithCancelStoresNothing)
{
    settings_.SetRunLength(CPelmoraSettings::kRunLength660);
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    const RUNINFO before = doc.GetTest(0)->m_runInfo[0];
    const int modified = doc.GetTest(0)->IsModified();
    const std::string row330 = Column("TIMENEW_0330"), row660 = Column("TIMENEW_0660");
    dialogHints_.hints.clear();
    Script<CDlg_RunPerformance>([](CDlg_RunPerformance& d) {
        TypeAndLeave(d, 1006, "1.1");
        TypeAndLeave(d, 1012, "6.5");
        TypeAndLeave(d, 1013, "4.2");
        // Whatever the answer to the box: the slip is refused.
        pelmora::MessageCapture refused(pelmora::ResultYes);
        Press(d, 1);
        ASSERT_EQ(refused.Messages().size(), 1u);
        EXPECT_TRUE(d.isVisible());
        Press(d, 2);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(doc.EditRunPerformance(0, 0, 104), 2);
    const RUNINFO& after = doc.GetTest(0)->m_runInfo[0];
    EXPECT_EQ(std::memcmp(&after, &before, sizeof(RUNINFO)), 0);
    EXPECT_EQ(doc.GetTest(0)->IsModified(), modified);
    EXPECT_EQ(Column("TIMENEW_0330"), row330);
    EXPECT_EQ(Column("TIMENEW_0660"), row660);
    EXPECT_TRUE(dialogHints_.Numbers().empty());
}

// OK names every time the slip would leave out, each with a time it
// contradicts, equal times and times with a missing one between them
// included, by the labels of their rows at the race length; one wrong time
// among rising ones is named alone. A slip whose present times rise is
// taken at once.
TEST_F(RunPerformanceDialog, OkNamesEveryPairOfSplitsThatDisagree)
{
    struct Case {
        const char* name;
        int length;
        std::array<std::int32_t, 5> tenths;  // 60, 330, 660 (500), 1000, 1320 ft; 0 missing
        const char* pairs;                   // the lines that name them; null: OK is taken
    } cases[] = {
        {"330 and 660 swapped", CPelmoraSettings::kRunLength1320, {16560, 65150, 42770, 85250, 102950},
         "The 1/8th Time (4.2770) is not after the 330' Time (6.5150)"},
        {"660 equal to 330", CPelmoraSettings::kRunLength660, {15000, 40000, 40000, 0, 0},
         "The 1/8th Time (4.0000) is not after the 330' Time (4.0000)"},
        {"1320 below 660, 1000 missing", CPelmoraSettings::kRunLength1320, {15000, 30000, 40000, 0, 35000},
         "The 1/4th Time (3.5000) is not after the 1/8th Time (4.0000)"},
        {"a time of a row the race length hides", CPelmoraSettings::kRunLength660, {15000, 30000, 40000, 0, 35000},
         "The 1/4th Time (3.5000) is not after the 1/8th Time (4.0000)"},
        {"500 before 60", CPelmoraSettings::kRunLength500, {15000, 0, 13000, 0, 0},
         "The 500' Time (1.3000) is not after the 60' Time (1.5000)"},
        {"one time below two", CPelmoraSettings::kRunLength1320, {15000, 30000, 40000, 25000, 0},
         "The 1000' Time (2.5000) is not after the 1/8th Time (4.0000)"},
        {"a 60' time typed after every other", CPelmoraSettings::kRunLength660, {165600, 30000, 40000, 0, 0},
         "The 60' Time (16.5600) is not before the 330' Time (3.0000)"},
        {"two times below the rest", CPelmoraSettings::kRunLength1320, {15000, 30000, 40000, 25000, 22000},
         "The 1000' Time (2.5000) is not after the 1/8th Time (4.0000)\n"
         "The 1/4th Time (2.2000) is not after the 1/8th Time (4.0000)"},
        {"rising with missing times", CPelmoraSettings::kRunLength1320, {15000, 0, 40000, 0, 90000}, nullptr},
        {"no times at all", CPelmoraSettings::kRunLength1320, {0, 0, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.SetRunLength(c.length);
        const RUNINFO run = sliptimes::RunWithSlip(c.tenths);
        CDlg_RunPerformance d(&run, 100);
        d.show();
        pelmora::MessageCapture messages;
        Press(d, 1);
        if (c.pairs == nullptr) {
            EXPECT_TRUE(messages.Messages().empty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
            continue;
        }
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text,
                  std::string("The times of this slip contradict each other: a farther split would be passed no "
                              "later than a nearer one.\n") +
                      c.pairs + "\n\nCorrect the times, or Cancel to leave the slip as it was.");
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
}

// OK refuses a time no car makes, named alone before the times that do not
// rise, and takes the slips of the quickest cars.
// The focus goes to the time left out that the box names first: the nearer
// time of a pair when only it is wrong.
TEST_F(RunPerformanceDialog, OkRefusesTimesNoCarMakesAndFocusesTheTimeLeftOut)
{
    const std::string kNoCar = "This slip has times no car can make, or that contradict each other.\n";
    const std::string kNotRising = "The times of this slip contradict each other: a farther split would be passed "
                                   "no later than a nearer one.\n";
    struct Case {
        const char* name;
        int length;
        std::array<std::int32_t, 5> tenths;  // 60, 330, 660 (500), 1000, 1320 ft; 0 missing
        std::string lines;                   // empty: OK is taken
        int focus = 0;
    } cases[] = {
        {"decimal point slipped at 330 and 660", CPelmoraSettings::kRunLength1320, {16560, 4280, 6520, 85250, 102950},
         kNoCar + "The 330' Time (0.4280): no car reaches 330 ft in 0.4280 s\n"
                  "The 1/8th Time (0.6520): no car reaches 660 ft in 0.6520 s",
         1012},
        {"a 60' time of 0.1000", CPelmoraSettings::kRunLength660, {1000, 42770, 65150, 0, 0},
         kNoCar + "The 60' Time (0.1000): no car reaches 60 ft in 0.1000 s", 1006},
        {"a 500' time no car makes", CPelmoraSettings::kRunLength500, {15000, 0, 11000, 0, 0},
         kNoCar + "The 500' Time (1.1000): no car reaches 500 ft in 1.1000 s", 1013},
        {"only the nearer time of a pair wrong", CPelmoraSettings::kRunLength1320, {15000, 200000, 40000, 60000, 0},
         kNotRising + "The 330' Time (20.0000) is not before the 1/8th Time (4.0000)", 1012},
        {"only the farther time of a pair wrong", CPelmoraSettings::kRunLength660, {15000, 30000, 25000, 0, 0},
         kNotRising + "The 1/8th Time (2.5000) is not after the 330' Time (3.0000)", 1013},
        {"a stretch no car runs", CPelmoraSettings::kRunLength1320, {16560, 42770, 65150, 85250, 85750},
         kNoCar + "The 1000' Time (8.5250) and the 1/4th Time (8.5750): no car runs from 1000 ft to 1320 ft in "
                  "0.0500 s",
         1007},
        {"a quickest car's 1000 ft", CPelmoraSettings::kRunLength1320, {8160, 21150, 28630, 36590, 0}, ""},
        {"a quick quarter mile", CPelmoraSettings::kRunLength1320, {9800, 27800, 43500, 55600, 65200}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.SetRunLength(c.length);
        const RUNINFO run = sliptimes::RunWithSlip(c.tenths);
        CDlg_RunPerformance d(&run, 100);
        d.show();
        QApplication::setActiveWindow(&d);
        // The focus starts on a field no case names.
        runtest::Edit(d, 1005)->setFocus();
        pelmora::MessageCapture messages;
        Press(d, 1);
        if (c.lines.empty()) {
            EXPECT_TRUE(messages.Messages().empty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_EQ(messages.Messages().size(), 1u);
        if (messages.Messages().size() != 1u)
            continue;
        EXPECT_EQ(messages.Messages()[0].text, c.lines + "\n\nCorrect the times, or Cancel to leave the slip as it was.");
        EXPECT_TRUE(d.isVisible());
        ASSERT_NE(d.focusWidget(), nullptr);
        EXPECT_EQ(d.focusWidget()->objectName(), QString::number(c.focus));
    }
}

// A slip whose times contradict each other shows every time it holds,
// whatever rows the race length hides, so that the racer can correct or
// clear the wrong one and OK stores the slip; a time typed that contradicts a
// hidden one shows that one at OK. A slip whose times rise keeps the rows of
// its race length.
TEST_F(RunPerformanceDialog, ATimeTheRaceLengthHidesIsShownWhileTheSlipContradictsItself)
{
    struct Case {
        const char* name;
        int length;
        std::array<std::int32_t, 5> tenths;  // 60, 330, 660 (500), 1000, 1320 ft; 0 missing
        std::vector<int> shown;              // rows the race length hides, shown at the opening
        std::vector<int> hidden;             // rows that stay hidden
        const char* before;                  // the corrected field at the opening
        std::pair<int, const char*> typed;   // the correction
        std::array<std::int32_t, 5> stored;  // the slip after OK
    } cases[] = {
        {"1/4th below the 1/8th at 1/8 mile",
         CPelmoraSettings::kRunLength660,
         {15000, 30000, 40000, 0, 35000},
         {1007, 1647, 1645},
         {1008, 1646, 1644, 1011, 1648},
         "3.5000",
         {1007, "0"},
         {15000, 30000, 40000, 0, 0}},
        {"1000' below the 330' at 1/8 mile",
         CPelmoraSettings::kRunLength660,
         {15000, 30000, 40000, 25000, 65000},
         {1008, 1646, 1644, 1007, 1647, 1645},
         {1011, 1648},
         "2.5000",
         {1008, "5.5"},
         {15000, 30000, 40000, 55000, 65000}},
        {"1/8th below the 330' at 330 feet",
         CPelmoraSettings::kRunLength330,
         {15000, 30000, 25000, 0, 0},
         {1013, 1657, 1643},
         {1008, 1007, 1010, 1656},
         "2.5000",
         {1013, "4.5"},
         {15000, 30000, 45000, 0, 0}},
        {"330' after the 500' at 500 feet",
         CPelmoraSettings::kRunLength500,
         {15000, 60000, 50000, 0, 0},
         {1012, 1714, 1642},
         {1008, 1007, 1009, 1715},
         "6.0000",
         {1012, "3"},
         {15000, 30000, 50000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.SetRunLength(c.length);
        CPelmoraDoc& doc = DialogDoc();
        ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
        RUNINFO& r = doc.GetTest(0)->m_runInfo[0];
        const RUNINFO slip = sliptimes::RunWithSlip(c.tenths);
        r.SetTime0060(slip.TIME_0060, slip.TIMENEW_0060);
        r.SetTime0330(slip.TIME_0330, slip.TIMENEW_0330);
        r.SetTime0660(slip.TIME_0660, slip.TIMENEW_0660);
        r.SetTime1000(slip.TIME_1000, slip.TIMENEW_1000);
        r.SetTime1320(slip.TIME_1320, slip.TIMENEW_1320);
        Script<CDlg_RunPerformance>([&c](CDlg_RunPerformance& d) {
            for (int id : c.shown)
                EXPECT_FALSE(d.findChild<QWidget*>(QString::number(id))->isHidden()) << id;
            for (int id : c.hidden)
                EXPECT_TRUE(d.findChild<QWidget*>(QString::number(id))->isHidden()) << id;
            EXPECT_EQ(runtest::Edit(d, c.typed.first)->text(), c.before);
            TypeAndLeave(d, c.typed.first, c.typed.second);
            pelmora::MessageCapture none;
            Press(d, 1);
            EXPECT_TRUE(none.Messages().empty());
            EXPECT_FALSE(d.isVisible());
        });
        ASSERT_EQ(doc.EditRunPerformance(0, 0, 104), 1);
        const RUNINFO& after = doc.GetTest(0)->m_runInfo[0];
        const std::array<std::int32_t, 5> stored = {after.TIMENEW_0060, after.TIMENEW_0330, after.TIMENEW_0660,
                                                    after.TIMENEW_1000, after.TIMENEW_1320};
        EXPECT_EQ(stored, c.stored);
        dialogDoc_.reset();
    }

    // A rising slip at 1/8 mile keeps its 1000' and 1/4th rows hidden, until
    // a 1/8th time typed after the 1000' one is refused at OK: then both
    // rows show, and clearing the 1000' time lets OK store the slip.
    settings_.SetRunLength(CPelmoraSettings::kRunLength660);
    const RUNINFO rising = sliptimes::RunWithSlip({15000, 30000, 40000, 60000, 80000});
    CDlg_RunPerformance d(&rising, 107);
    d.show();
    QApplication::setActiveWindow(&d);
    for (int id : {1008, 1007, 1644, 1645})
        EXPECT_TRUE(d.findChild<QWidget*>(QString::number(id))->isHidden()) << id;
    EXPECT_EQ(TypeAndLeave(d, 1013, "7"), "7.0000");
    {
        pelmora::MessageCapture refused;
        Press(d, 1);
        ASSERT_EQ(refused.Messages().size(), 1u);
        EXPECT_EQ(refused.Messages()[0].text,
                  "The times of this slip contradict each other: a farther split would be passed no later than a "
                  "nearer one.\n"
                  "The 1000' Time (6.0000) is not after the 1/8th Time (7.0000)\n\n"
                  "Correct the times, or Cancel to leave the slip as it was.");
        EXPECT_TRUE(d.isVisible());
    }
    for (int id : {1008, 1007, 1644, 1645, 1646, 1647})
        EXPECT_FALSE(d.findChild<QWidget*>(QString::number(id))->isHidden()) << id;
    EXPECT_EQ(runtest::Edit(d, 1008)->text(), "6.0000");
    EXPECT_EQ(LabelText(d, 1645), "----");
    windowfit::Save(d, "run_performance_hidden_times_shown");
    EXPECT_EQ(TypeAndLeave(d, 1008, "0"), "----");
    EXPECT_EQ(LabelText(d, 1645), "----");
    pelmora::MessageCapture none;
    Press(d, 1);
    EXPECT_TRUE(none.Messages().empty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    tagRUN_PERFORMANCE_INPUT input;
    d.GetInput(input);
    EXPECT_EQ(input.time0660, "7.0000");
    EXPECT_EQ(input.time1000, CQELUtilityRunInfo::FormatTime1000(0));
    EXPECT_EQ(input.time1320, "8.0000");
}

// A time or speed the slip lacks shows "----" in its field, as the time
// slip shows it, and so does a dial-in of 0 and a car reaction the run has
// not; a refused text brings "----" back. A 0 typed over a time or speed
// shows "----" too and clears it at OK, while what the slip lacked stays
// missing and the rest stays as it was.
TEST_F(RunPerformanceDialog, WhatTheSlipLacksShowsAsMissingAndATypedZeroClearsIt)
{
    settings_.SetRunLength(CPelmoraSettings::kRunLength1320);
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    RUNINFO& r = doc.GetTest(0)->m_runInfo[0];
    r.SetTimeDialIn(0, 0);
    r.SetTime0330(4000, 40000);
    r.SetTime0660(0, 0);
    r.SetTime1000(0, 0);
    r.SetTime1320(0, 0);
    r.SPEED_0330 = 0.0f;
    r.SPEED_0660 = 0.0f;
    r.SPEED_1320 = 140.5f;
    r.SetTimeCarReaction(0, 0);
    const std::int32_t time60 = r.TIMENEW_0060;
    ASSERT_GT(time60, 0);
    Script<CDlg_RunPerformance>([](CDlg_RunPerformance& d) {
        const std::pair<int, const char*> shown[] = {{1004, "----"},   {1012, "4.0000"}, {1013, "----"},
                                                     {1008, "----"},   {1007, "----"},   {1009, "----"},
                                                     {1010, "----"},   {1011, "140.50"}, {1684, "----"}};
        for (const auto& [id, text] : shown)
            EXPECT_EQ(runtest::Edit(d, id)->text(), text) << id;
        EXPECT_EQ(LabelText(d, 1643), "----");
        EXPECT_EQ(TypeAndLeave(d, 1008, "61"), "----");   // refused: "----" comes back
        EXPECT_EQ(TypeAndLeave(d, 1013, "6.5"), "6.5000");
        EXPECT_EQ(LabelText(d, 1643), "2.5000");
        EXPECT_EQ(TypeAndLeave(d, 1012, "0"), "----");
        EXPECT_EQ(LabelText(d, 1642), "----");
        EXPECT_EQ(LabelText(d, 1643), "----");
        EXPECT_EQ(TypeAndLeave(d, 1011, "0"), "----");
        EXPECT_EQ(TypeAndLeave(d, 1684, "0"), "----");
        pelmora::MessageCapture none;
        Press(d, 1);
        EXPECT_TRUE(none.Messages().empty());
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_EQ(doc.EditRunPerformance(0, 0, 102), 1);
    const RUNINFO& after = doc.GetTest(0)->m_runInfo[0];
    EXPECT_EQ(+after.TIMENEW_0060, time60);
    EXPECT_EQ(+after.TIMENEW_0330, 0);
    EXPECT_EQ(+after.TIME_0330, 0);
    EXPECT_EQ(+after.TIMENEW_0660, 65000);
    EXPECT_EQ(+after.TIMENEW_1000, 0);
    EXPECT_EQ(+after.TIMENEW_1320, 0);
    EXPECT_EQ(+after.TIMENEW_DIAL_IN, 0);
    EXPECT_EQ(+after.SPEED_0330, 0.0f);
    EXPECT_EQ(+after.SPEED_1320, 0.0f);
}

TEST_F(RunPerformanceDialog, ShiftAndOneToOneTimesCountFromTheRunStart)
{
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    RUNINFO& r = doc.GetTest(0)->m_runInfo[0];
    // The run starts 2 s into its lap; the record keeps times from the lap start.
    r.RUN_START = 2000;
    r.SHIFT_RPM_VALUE = 7480.0f;
    r.SHIFT_RPM_DISTANCE = 64.3f;
    r.SetShiftRpmTime(3312, 33123);
    r.RPM_121_VALUE = 0.0f;   // no 1:1 point
    r.RPM_121_DISTANCE = 0.0f;
    r.SetRpm121Time(0, 0);
    Script<CDlg_RunPerformance>([](CDlg_RunPerformance& d) {
        EXPECT_EQ(runtest::Edit(d, 1680)->text(), "1.3123");
        EXPECT_EQ(runtest::Edit(d, 1683)->text(), "----");
        EXPECT_EQ(runtest::Edit(d, 1681)->text(), "----");
        EXPECT_EQ(TypeAndLeave(d, 1680, "2.5"), "2.5000");   // a time past 2 s reads back as typed
        Press(d, 1);
    });
    ASSERT_EQ(doc.EditRunPerformance(0, 0, 116), 1);
    // The computed points are the drag processing's: the stored fields stay.
    const RUNINFO& after = doc.GetTest(0)->m_runInfo[0];
    EXPECT_EQ(+after.TIMENEW_SHIFT_RPM_TIME, 33123);
}

TEST_F(RunPerformanceDialog, StoredPointsShowWhateverTheirDistance)
{
    // A shift point stored at 100.4 ft by an earlier version, a 1:1 point at
    // the end of the quarter mile.
    RUNINFO run;
    run.RUN_START = 2000;
    run.SHIFT_RPM_VALUE = 7480.0f;
    run.SHIFT_RPM_DISTANCE = 100.4f;
    run.SetShiftRpmTime(3312, 33123);
    run.RPM_121_VALUE = 6100.0f;
    run.RPM_121_DISTANCE = 1320.0f;
    run.SetRpm121Time(11000, 110000);
    CDlg_RunPerformance d(&run, 100);
    const std::pair<int, const char*> fields[] = {{1678, "7480"}, {1679, "100.4"}, {1680, "1.3123"},
                                                  {1681, "6100"}, {1682, "1320.0"}, {1683, "9.0000"}};
    for (const auto& [id, text] : fields)
        EXPECT_EQ(runtest::Edit(d, id)->text(), text) << id;
    // Passing through a field, or typing a point beyond 100 ft, reads back as typed.
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d, eventturns::kBoundMs));
    EXPECT_EQ(TypeAndLeave(d, 1682, "1320.0"), "1320.0");
    EXPECT_EQ(TypeAndLeave(d, 1679, "150"), "150.0");
}

TEST_F(RunPerformanceDialog, LayoutFollowsRunLengthAndVehicle)
{
    RUNINFO run;
    run.TIMENEW_0060 = 12345;
    run.TIMENEW_0660 = 52345;
    struct Case {
        int length;
        std::vector<int> hidden;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {1, {}, {1008, 1007, 1011, 1644, 1645, 1012, 1013, 1009, 1010}},
        {0, {1008, 1007, 1011, 1644, 1645, 1646, 1647, 1648}, {1012, 1013, 1009, 1010, 1642, 1643}},
        {2, {1008, 1007, 1011, 1013, 1010, 1643, 1657, 1656}, {1641, 1639, 1004, 1005, 1006, 1012, 1009, 1642, 1658}},
        {3, {1008, 1007, 1011, 1012, 1009, 1642, 1714, 1715}, {1013, 1010, 1643}},
    };
    for (const Case& c : cases) {
        settings_.SetRunLength(c.length);
        CDlg_RunPerformance d(&run, 100);
        for (int id : c.hidden)
            EXPECT_TRUE(d.findChild<QWidget*>(QString::number(id))->isHidden()) << c.length << " " << id;
        for (int id : c.shown)
            EXPECT_FALSE(d.findChild<QWidget*>(QString::number(id))->isHidden()) << c.length << " " << id;
    }
    // 500 feet: the 1/8th row is the 500' row, measured from the 60' time.
    settings_.SetRunLength(CPelmoraSettings::kRunLength500);
    {
        CDlg_RunPerformance d(&run, 100);
        EXPECT_EQ(LabelText(d, 1657), "500' Time  [60' to 500']");
        EXPECT_EQ(LabelText(d, 1656), "500' Speed");
        EXPECT_EQ(LabelText(d, 1643), "4.0000");
        EXPECT_TRUE(runtest::Edit(d, 1012)->text().isEmpty());
        d.show();
        QApplication::setActiveWindow(&d);
        TypeAndLeave(d, 1006, "1.2345");
        EXPECT_EQ(LabelText(d, 1643), "4.0000");
        TypeAndLeave(d, 1013, "6.2345");
        EXPECT_EQ(LabelText(d, 1643), "5.0000");
        windowfit::Save(d, "run_performance_version_500_test");
    }
    settings_.SetRunLength(CPelmoraSettings::kRunLength1320);
    SetVehicleType(1);
    {
        CDlg_RunPerformance d(&run, 100);
        for (int id : {1678, 1679, 1680, 1681, 1682, 1683, 1685, 1690})
            EXPECT_TRUE(d.findChild<QWidget*>(QString::number(id))->isHidden()) << id;
        EXPECT_FALSE(d.findChild<QWidget*>("1684")->isHidden());
    }
    SetVehicleType(2);
    CDlg_RunPerformance d(&run, 100);
    EXPECT_EQ(LabelText(d, 1716), "Snowmobile Reaction Time");
}

// 500 feet with a slip whose times contradict each other: the rows beyond
// the race length show, each named by the interval it shows; the 1000' one
// is counted from the 500' time.
TEST_F(RunPerformanceDialog, At500FeetEachShownRowNamesTheIntervalItShows)
{
    RUNINFO run;
    run.TIMENEW_0060 = 12345;
    run.TIMENEW_0330 = 32345;
    run.TIMENEW_0660 = 52345;  // the 500' time
    run.TIMENEW_1000 = 72345;
    run.TIMENEW_1320 = 42345;  // before the 500' time: the slip leaves it out
    settings_.SetRunLength(CPelmoraSettings::kRunLength500);
    CDlg_RunPerformance d(&run, 100);
    const struct {
        int label, interval;
        const char* named;
        const char* shown;
    } rows[] = {
        {1714, 1642, "330' Time  [60' to 330']", "2.0000"},
        {1657, 1643, "500' Time  [60' to 500']", "4.0000"},
        {1646, 1644, "1000' Time  [500' to 1000']", "2.0000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.named);
        EXPECT_FALSE(d.findChild<QWidget*>(QString::number(row.label))->isHidden());
        EXPECT_EQ(LabelText(d, row.label), row.named);
        EXPECT_EQ(LabelText(d, row.interval), row.shown);
    }
}

TEST_F(RunPerformanceDialog, FocusCodesNameTheirField)
{
    RUNINFO run;
    settings_.SetRunLength(CPelmoraSettings::kRunLength1320);
    const std::pair<int, const char*> cases[] = {{100, "1641"}, {101, "1639"}, {102, "1004"}, {105, "1012"},
                                                 {106, "1009"}, {107, "1013"}, {111, "1011"}, {112, "1641"},
                                                 {113, "1658"}, {114, "1678"}, {120, "1684"}, {5, "1641"}};
    for (const auto& [code, id] : cases) {
        CDlg_RunPerformance d(&run, code);
        d.show();
        QApplication::setActiveWindow(&d);
        ASSERT_NE(d.focusWidget(), nullptr) << code;
        EXPECT_EQ(d.focusWidget()->objectName(), id) << code;
    }
}

}  // namespace
