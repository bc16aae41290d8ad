/*
 * Drives the tachometer readings dialog and the weather dialog as a user would, and checks what
 * they show, refuse and hand back. Some tests build a dialog directly on a RUNINFO and read it
 * through its widgets and GetInput. The others load the fixture's test file and open the dialog
 * through the document's Edit calls. For those, the Script with the typing and key presses is set
 * up first, because the Edit call returns only with the dialog's result. Afterwards they compare
 * the loaded record, the hints sent, the database column and, in one test, the bytes of the file.
 */
#include "analysis/run_info/dlg_settingstachreadings.h"
#include "analysis/run_info/dlg_weathercondition.h"

#include <QImage>
#include <QRadioButton>

#include <algorithm>
#include <cstring>

#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"
#include "run_dialog_support.h"
#include "tests/_common_code/gestione_drk/known_run_file.h"
#include "tests/support/window_fit.h"
#include "tests/support/event_turns.h"

namespace {

using runtest::Edit;
using runtest::Press;
using runtest::RunDialogTest;
using runtest::Script;
using runtest::TypeAndLeave;

using ReadingsAndWeatherDialogs = RunDialogTest;

// The limits are tried from both sides: 4001 is refused and 4000 is taken in field 1004, and a
// refused value puts back the text the field showed before.
TEST_F(ReadingsAndWeatherDialogs, TemperaturesOutsideTheirRangesAreRefused)
{
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    // Loading may send hints of its own. The list is emptied here so that the check after the
    // dialog sees just what the edit sent.
    dialogHints_.hints.clear();
    Script<CDlg_SettingsTachReadings>([](CDlg_SettingsTachReadings& d) {
        EXPECT_EQ(d.focusWidget()->objectName(), "1009");  // focus code 304
        // The run's slip has no time of the race length: no maxima, "----".
        EXPECT_EQ(TypeAndLeave(d, 1004, "4001"), "----");
        // This field is never given a valid value afterwards, so it is still "----" at OK and
        // MAX_TEMP2 must stay 0.
        EXPECT_EQ(TypeAndLeave(d, 1650, "2001"), "----");
        EXPECT_EQ(TypeAndLeave(d, 1004, "4000"), "4000.00");
        // Leaving the field rewrites the text in its display format, and that rounded value is
        // what gets stored: 9123.4 becomes "9123" and MAX_RPM is 9123.0, while 12.345 below
        // becomes 12.35.
        EXPECT_EQ(TypeAndLeave(d, 1003, "9123.4"), "9123");
        EXPECT_EQ(TypeAndLeave(d, 1008, "12.345"), "12.35");
        runtest::Edit(d, 1009)->setText("jet 120");
        windowfit::Save(d, "settings_tachometer_values_typed");
        Press(d, 1);
    });
    // Run index 2 is the third run, so the new value must appear in the third place of the column,
    // "0.0|0.0|4000.0|0.0", with the other rows untouched.
    ASSERT_EQ(doc.EditSettingsTachReadings(0, 2, 304), 1);
    EXPECT_EQ(dialogHints_.Numbers(), std::vector<int>{HINT_READINGS_CHANGED});
    const RUNINFO& r = doc.GetTest(0)->m_runInfo[2];
    EXPECT_FLOAT_EQ(r.MAX_TEMP1, 4000.0f);
    EXPECT_FLOAT_EQ(r.MAX_TEMP2, 0.0f);
    EXPECT_FLOAT_EQ(r.MAX_RPM, 9123.0f);
    EXPECT_NEAR(r.PRESS_REAR_TIRE, 12.35f, 1e-4f);
    EXPECT_EQ(pelmora::FieldToString(r.NOTE_SETTINGS), "jet 120");
    EXPECT_EQ(Column("MAX_TEMP1"), "0.0|0.0|4000.0|0.0");
}

// A maximum or launch value the run lacks the window of (no slip time of
// the race length, no 300 ms of log before the run start) shows "----" as
// in the run report; one the file or the racer gave shows as it is. A
// value typed over "----" is stored at OK; the others stay as they were.
TEST_F(ReadingsAndWeatherDialogs, AValueWhoseWindowTheRunLacksShowsAsMissing)
{
    // The race length decides which slip time bounds the maxima. With 1320 here and a 1320 time
    // set below, the window for the maxima exists, so an rpm of 0 shows as "0" and not as "----".
    settings_.SetRunLength(CPelmoraSettings::kRunLength1320);
    RUNINFO run;
    run.SetTime1320(10295, 102950);
    // 250 ms is less than the 300 ms a launch value needs before the run start, so 1005 and 1007
    // show "----". The launch value given below, 88.25, still shows in 1006.
    run.RUN_START = 250;
    run.MAX_TEMP1 = 612.5f;
    run.LAUNCH_TEMP2 = 88.25f;
    {
        CDlg_SettingsTachReadings d(&run, 200);
        const std::pair<int, const char*> shown[] = {{1003, "0"},    {1650, "0.00"}, {1004, "612.50"},
                                                     {1005, "----"}, {1006, "88.25"}, {1007, "----"}};
        for (const auto& [id, text] : shown)
            EXPECT_EQ(Edit(d, id)->text(), text) << id;
    }
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    // A copy, not a reference: the edit below changes the record in place, and the final checks
    // need its old values.
    const RUNINFO before = doc.GetTest(0)->m_runInfo[0];
    // The unary plus makes a temporary of the value, so the macro's reference parameter does not
    // bind to the record's field itself. A zero time is the precondition for the "----" expected
    // in the three maxima below.
    ASSERT_EQ(+before.TIME_1320, 0);
    Script<CDlg_SettingsTachReadings>([](CDlg_SettingsTachReadings& d) {
        for (int id : {1003, 1650, 1004})
            EXPECT_EQ(Edit(d, id)->text(), "----") << id;
        EXPECT_EQ(TypeAndLeave(d, 1003, "13236"), "13236");
        EXPECT_EQ(TypeAndLeave(d, 1650, "abc"), "----");   // refused: "----" comes back
        // Declared after the typing, so it covers just the press of OK: fields left at "----" must
        // pass the closing checks without a box.
        pelmora::MessageCapture none;
        Press(d, 1);
        EXPECT_TRUE(none.Messages().empty());
    });
    ASSERT_EQ(doc.EditSettingsTachReadings(0, 0, 200), 1);
    const RUNINFO& after = doc.GetTest(0)->m_runInfo[0];
    EXPECT_FLOAT_EQ(after.MAX_RPM, 13236.0f);
    EXPECT_FLOAT_EQ(after.MAX_TEMP1, before.MAX_TEMP1);
    EXPECT_FLOAT_EQ(after.MAX_TEMP2, before.MAX_TEMP2);
}

// A log that ends before the slip's time of the race length cannot give the
// run's maxima, and one at 1 Hz holds no sample before the launch for its
// launch values: the dialog shows "----" for them, as the run report does,
// neither the highest sample of the part logged nor 0.
TEST_F(ReadingsAndWeatherDialogs, AReadingWhoseWindowTheLogCannotFillShowsAsMissing)
{
    settings_.SetRunLength(CPelmoraSettings::kRunLength1320);
    // The moment of the 1320 ft time on the log's own clock: the launch plus the split. A log must
    // reach it to give the maxima.
    const std::uint32_t finish = knownrun::kLaunchMs + knownrun::SplitMs(1320);
    const struct {
        const char* file;
        std::uint32_t logMs, periodMs;
        // The two flags are independent. A log that stops early loses the maxima but keeps the
        // launch values, whose window lies before the start. At 1000 ms per sample the log reaches
        // the finish, but its step is longer than the 300 ms launch window.
        bool maxima, launch;   // shown as values
    } cases[] = {
        {"whole.drk", 16000, 10, true, true},
        {"fivesecondslogged.drk", knownrun::kLaunchMs + 5000, 10, false, true},
        {"shortofthefinish.drk", finish - 800, 10, false, true},
        {"onehertz.drk", 16000, 1000, true, false},
    };
    CPelmoraDoc& doc = DialogDoc();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = folder_.Path() / "DATA" / c.file;
        drktest::WriteFile(path, knownrun::File(c.file, {60, 330, 660, 1000, 1320}, c.logMs, c.periodMs).Build());
        // Asked for before the load, while the slot is still free; the load then fills it, and the
        // rest of the loop addresses the test by this number.
        const int slot = doc.GetFirstFreeSlot();
        ASSERT_EQ(doc.LoadRun(path.string(), -1, 1), 1);
        // The expected windows are counted from kLaunchMs, so the loaded run has to start exactly
        // there for the table to hold.
        ASSERT_EQ(+doc.GetTest(slot)->m_runInfo.at(0).RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs));
        const bool maxima = c.maxima, launch = c.launch;
        Script<CDlg_SettingsTachReadings>([maxima, launch](CDlg_SettingsTachReadings& d) {
            const std::pair<int, bool> fields[] = {{1003, maxima}, {1650, maxima}, {1004, maxima},
                                                   {1005, launch}, {1006, launch}, {1007, launch}};
            for (const auto& [id, shown] : fields) {
                const QString text = Edit(d, id)->text();
                // The text "----" converts to 0, so the lower bound of 90 fails for a missing
                // value as well as for a zero reading.
                if (shown)
                    EXPECT_GT(text.toDouble(), 90.0) << id << " " << text.toStdString();
                else
                    EXPECT_EQ(text.toStdString(), "----") << id;
            }
        });
        // The script presses no button, and the dialog then ends as cancelled, so looking at the
        // values leaves the record alone.
        EXPECT_EQ(doc.EditSettingsTachReadings(slot, 0, 200), kDialogCancel);
        doc.UnloadRun(slot, -1);
    }
}

// A test file and its row an earlier version saved with the maxima it took
// from the part logged, as the run's: loaded again, the load says once which
// values it cleared and why, the dialog shows "----", and the unload writes
// neither the file nor the row with them. A run whose maxima the racer typed
// over "----" (the rpm and the head temperature, read off the plot as the
// part's highest samples, the exhaust left "----") keeps them, in the file
// and the row. A maximum the racer types over "----" is the racer's:
// stored, and shown again.
TEST_F(ReadingsAndWeatherDialogs, MaximaTheLogCannotFillAreClearedInTheFileAndTheRow)
{
    settings_.SetRunLength(CPelmoraSettings::kRunLength1320);
    // Replaces the fixture's file under the same name with a log that stops 5 seconds after the
    // launch, while its slip still has all five times up to 1320 ft.
    drktest::WriteFile(path_, knownrun::File(file_.fileName, {60, 330, 660, 1000, 1320},
                                             knownrun::kLaunchMs + 5000).Build());
    // What an earlier version took: the highest sample of each channel from
    // the launch to the end of the log, as loaded.
    float part[3] = {};
    {
        pelmora::MessageCapture quiet;   // the rows of the test file put in its place differ
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        const CQELGestioneDRKdragster& t = *Doc().GetTest(0);
        const int channels[3] = {knownrun::kRpm, knownrun::kEgt, knownrun::kCht};
        for (int k = 0; k < 3; ++k) {
            const std::vector<float>& samples = t.m_floatSamples.at(static_cast<std::size_t>(channels[k]));
            // The launch time divided by the sample period is the index of the launch sample, so
            // anything higher before the launch is not counted.
            for (std::size_t i = knownrun::kLaunchMs / knownrun::kPeriodMs; i < samples.size(); ++i)
                part[k] = std::max(part[k], samples[i]);
        }
        Doc().UnloadRun(0, -1);
    }
    // Without a real peak here, the cases below would compare zeros with zeros and pass for
    // nothing.
    ASSERT_GT(part[0], 8000.0f);
    // Each case starts again from these bytes, so what the unload of one case writes does not
    // carry over into the next.
    const drktest::Bytes original = drktest::ReadFile(path_);
    // Reads a float of the first run from the file on disk, at a byte offset within its record. It
    // is copied bytewise because such an offset, 565 for example, need not be aligned for a float.
    const auto stored = [&](std::size_t at) {
        const drktest::Bytes bytes = drktest::ReadFile(path_);
        float value = -1.0f;
        std::memcpy(&value, &bytes.at(RunField(bytes, 0, at)), sizeof value);
        return value;
    };
    // The column lists its rows separated by '|', so the part before the first one is the value of
    // the first run.
    const auto column = [&](const char* name) { return std::stof(Column(name).substr(0, Column(name).find('|'))); };
    CPelmoraDoc& doc = DialogDoc();
    const struct {
        const char* name;
        // part, maxima and kept share this order. It differs from the order of the dialog's ids,
        // where the exhaust is 1004 and the head 1650.
        float maxima[3];   // rpm (565), exhaust (573), head (577)
        // In the first case two values equal the part's peaks but the exhaust is 0, and nothing is
        // cleared. In the second all three equal them, and all are cleared.
        bool cleared;
    } cases[] = {
        {"the rpm and the head temperature typed as the part's", {part[0], 0.0f, part[2]}, false},
        {"all three from the part logged", {part[0], part[1], part[2]}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drktest::Bytes bytes = original;
        const std::size_t record = RunField(bytes, 0, 0);
        drktest::PutF(bytes, record + 565, c.maxima[0]);
        drktest::PutF(bytes, record + 573, c.maxima[1]);
        drktest::PutF(bytes, record + 577, c.maxima[2]);
        // The sum covers the record's 4096 bytes and is stored 28 bytes before it (minus 32, plus
        // 4), so it has to be computed after the three values are written.
        drktest::Put32(bytes, record - 32 + 4, drktest::Sum(bytes, record, 4096));
        drktest::WriteFile(path_, bytes);
        // The row gets the same values as the file, since a difference between them can bring
        // messages of its own at load. Nine significant digits are enough to give back a float
        // exactly. NUMERO_RUN counts from 1, so 1 is run index 0.
        Sql(pelmora::FormatC("UPDATE TAB_RUN SET MAX_RPM = %.9g, MAX_TEMP1 = %.9g, MAX_TEMP2 = %.9g "
                             "WHERE CODICE_PROVA = 7 AND NUMERO_RUN = 1",
                             static_cast<double>(c.maxima[0]), static_cast<double>(c.maxima[1]),
                             static_cast<double>(c.maxima[2])));

        std::vector<std::string> told;
        {
            pelmora::MessageCapture load;
            ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
            for (const pelmora::Message& m : load.Messages())
                told.push_back(m.text);
        }
        const float kept[3] = {c.cleared ? 0.0f : c.maxima[0], c.cleared ? 0.0f : c.maxima[1],
                               c.cleared ? 0.0f : c.maxima[2]};
        if (c.cleared) {
            ASSERT_EQ(told.size(), 1u);
            // The search starts at the colon, which leaves the beginning of the message open. The
            // figures are the peaks found above, in the dialog's formats.
            EXPECT_NE(told[0].find(": the max rpm (" + pelmora::FormatC("%.0f", static_cast<double>(part[0])) +
                                   "), the max exhaust temperature (" +
                                   pelmora::FormatC("%.2f", static_cast<double>(part[1])) +
                                   ") and the max cylinder head temperature (" +
                                   pelmora::FormatC("%.2f", static_cast<double>(part[2])) +
                                   "): the log ends before the slip's 1320 ft time"),
                      std::string::npos)
                << told[0];
        } else {
            EXPECT_EQ(told, std::vector<std::string>{});
        }
        Script<CDlg_SettingsTachReadings>([&kept](CDlg_SettingsTachReadings& d) {
            // A zero shows as "----" whether it was cleared at load or was never given, as with
            // the exhaust in the first case.
            const std::pair<int, std::string> shown[] = {
                {1003, kept[0] == 0.0f ? "----" : CQELUtilityRunInfo::FormatMaxRpm(kept[0])},
                {1004, kept[1] == 0.0f ? "----" : CQELUtilityRunInfo::FormatMaxTemp1(kept[1])},
                {1650, kept[2] == 0.0f ? "----" : CQELUtilityRunInfo::FormatMaxTemp2(kept[2])}};
            for (const auto& [id, text] : shown)
                EXPECT_EQ(Edit(d, id)->text().toStdString(), text) << id;
        });
        EXPECT_EQ(doc.EditSettingsTachReadings(0, 0, 200), kDialogCancel);
        // The file and the row are read after the unload because that is when they would be
        // written.
        doc.UnloadRun(0, -1);
        EXPECT_EQ(stored(565), kept[0]);
        EXPECT_EQ(stored(573), kept[1]);
        EXPECT_EQ(stored(577), kept[2]);
        EXPECT_EQ(column("MAX_RPM"), kept[0]);
        EXPECT_EQ(column("MAX_TEMP1"), kept[1]);
        EXPECT_EQ(column("MAX_TEMP2"), kept[2]);
    }

    // Continues from the last case, whose maxima were cleared, so the rpm field opens at "----"
    // and the typed value replaces a missing one.
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    Script<CDlg_SettingsTachReadings>([](CDlg_SettingsTachReadings& d) {
        EXPECT_EQ(TypeAndLeave(d, 1003, "13232"), "13232");
        Press(d, 1);
    });
    ASSERT_EQ(doc.EditSettingsTachReadings(0, 0, 200), kDialogOk);
    doc.UnloadRun(0, -1);
    // Eight characters take in the whole first value and its separator, so a longer number
    // beginning with the same digits would not match.
    EXPECT_EQ(Column("MAX_RPM").substr(0, 8), "13232.0|");
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    Script<CDlg_SettingsTachReadings>([](CDlg_SettingsTachReadings& d) {
        // The log is as short as before, yet the typed rpm survives the reload, while the exhaust,
        // which nobody typed, is still missing.
        EXPECT_EQ(Edit(d, 1003)->text(), "13232");
        EXPECT_EQ(Edit(d, 1004)->text(), "----");
    });
    EXPECT_EQ(doc.EditSettingsTachReadings(0, 0, 200), kDialogCancel);
}

// Hiding the field must not empty it: the dialog still hands back "7.50", so OK on a snowmobile
// run does not lose a stored pressure.
TEST_F(ReadingsAndWeatherDialogs, SnowmobileHidesTheTirePressureButKeepsItsText)
{
    SetVehicleType(2);
    RUNINFO run;
    run.PRESS_REAR_TIRE = 7.5f;
    CDlg_SettingsTachReadings d(&run, 0);
    // The dialog is never shown, so isVisible would be false for every widget; isHidden tells the
    // ones hidden on purpose.
    EXPECT_TRUE(d.findChild<QWidget*>("1008")->isHidden());
    EXPECT_TRUE(d.findChild<QWidget*>("1717")->isHidden());
    tagREADINGS_INPUT input;
    d.GetInput(input);
    EXPECT_EQ(input.pressRearTire, "7.50");
}

// Comments longer than their field open at their beginning, whichever field
// has the focus.
TEST_F(ReadingsAndWeatherDialogs, LongCommentsOpenAtTheirBeginning)
{
    RUNINFO run;
    const char* text = "Insert here your run readings comments: jetting, plug colour and the clutch of every run.";
    pelmora::CopyToField(run.NOTE_READINGS, text);
    pelmora::CopyToField(run.NOTE_SETTINGS, text);
    for (int focus : {200, 203, 304}) {
        CDlg_SettingsTachReadings d(&run, focus);
        d.show();
        d.grab();  // painted: each field scrolled as it shows
        for (int id : {1660, 1009}) {
            QLineEdit* edit = Edit(d, id);
            // The check below means something only if the text is wider than its field; a short
            // text would show its beginning anyway.
            ASSERT_GT(edit->fontMetrics().horizontalAdvance(edit->text()), edit->width()) << id;
            // The text cursor must lie in the left quarter of the field. With the view scrolled to
            // the end of a long text it would stand near the right edge.
            EXPECT_LT(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), edit->width() / 4) << focus << " " << id;
        }
    }
}

TEST_F(ReadingsAndWeatherDialogs, UnknownWeatherChecksNoSkyAndIsStoredAgain)
{
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    // Written straight into the loaded record: 255 matches none of the four sky buttons, so none
    // may be checked, and OK must hand back 255 and not a default sky.
    doc.GetTest(0)->m_runInfo[1].WEATHER_CONDITION = 255;
    doc.GetTest(0)->m_runInfo[1].WIND_DIRECTION = -45;
    dialogHints_.hints.clear();
    Script<CDlg_WeatherCondition>([](CDlg_WeatherCondition& d) {
        EXPECT_EQ(d.focusWidget()->objectName(), "1628");  // focus code 400
        for (int id : {1621, 1622, 1623, 1624})
            EXPECT_FALSE(d.findChild<QRadioButton*>(QString::number(id))->isChecked()) << id;
        // 400 is refused and the run's own -45 comes back, whereas -360 is accepted. The
        // temperature does the same: -460 returns to "0.0" and -40 stays.
        EXPECT_EQ(TypeAndLeave(d, 1628, "400"), "-45");
        EXPECT_EQ(TypeAndLeave(d, 1628, "-360"), "-360");
        EXPECT_EQ(TypeAndLeave(d, 1638, "-460"), "0.0");
        EXPECT_EQ(TypeAndLeave(d, 1638, "-40"), "-40.0");
        EXPECT_EQ(TypeAndLeave(d, 1625, "55"), "55.00");
        windowfit::Save(d, "weather_values_typed");
        Press(d, 1);
    });
    ASSERT_EQ(doc.EditWeatherCondition(0, 1, 400), 1);
    EXPECT_EQ(dialogHints_.Numbers(), std::vector<int>{HINT_WEATHER_CHANGED});
    const RUNINFO& r = doc.GetTest(0)->m_runInfo[1];
    EXPECT_EQ(+r.WEATHER_CONDITION, 255);
    EXPECT_EQ(+r.WIND_DIRECTION, -360);
    EXPECT_FLOAT_EQ(r.TEMP_AIR, -40.0f);
    EXPECT_FLOAT_EQ(r.HUMIDITY, 55.0f);
    // Joining NULL to a text gives NULL in SQL, so IFNULL puts '-' for the runs without a weather
    // code. Just the second row changes, to "255,-360".
    EXPECT_EQ(Column("IFNULL(WEATHER_CONDITION, '-') || ',' || WIND_DIRECTION"), "-,0|255,-360|-,0|-,0");
}

// The buttons' ids follow the codes from 1621 for 0, so code 1 checks 1622 and a click on 1624
// must come back as 3.
TEST_F(ReadingsAndWeatherDialogs, ChosenSkyIsHandedBackAsItsCode)
{
    RUNINFO run;
    run.WEATHER_CONDITION = 1;
    CDlg_WeatherCondition d(&run, 402);
    EXPECT_TRUE(d.findChild<QRadioButton*>("1622")->isChecked());
    d.findChild<QRadioButton*>("1624")->click();
    d.show();
    Press(d, 1);
    tagWEATHER_INPUT input;
    d.GetInput(input);
    EXPECT_EQ(input.weather, 3);
}

TEST_F(ReadingsAndWeatherDialogs, ClickOnASkyPictureChoosesItsSky)
{
    RUNINFO run;
    run.WEATHER_CONDITION = 0;
    CDlg_WeatherCondition d(&run, 403);
    d.show();
    d.activateWindow();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, eventturns::kBoundMs));
    const struct {
        int picture;
        int sky;
        const char* button;
    } cases[] = {{1629, 3, "1624"}, {1631, 1, "1622"}, {1630, 2, "1623"}, {1632, 0, "1621"}, {1629, 3, "1624"}};
    for (const auto& c : cases) {
        QWidget* picture = d.findChild<QWidget*>(QString::number(c.picture));
        ASSERT_NE(picture, nullptr) << c.picture;
        QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
        EXPECT_EQ(d.m_sky, c.sky) << c.picture;
        // Goes through all four buttons, so the one chosen before must also have been released.
        for (const char* id : {"1621", "1622", "1623", "1624"})
            EXPECT_EQ(d.findChild<QRadioButton*>(id)->isChecked(), std::string(id) == c.button) << c.picture;
    }
    // A text being typed is checked as the picture takes the click, and kept.
    QLineEdit* humidity = Edit(d, 1625);
    humidity->setFocus();
    humidity->selectAll();
    QTest::keyClicks(humidity, "55");
    // Called while the humidity field still has the focus and holds a raw "55". The handler has to
    // bring it to "55.00" as well as choose sky 2.
    d.OnCloudyPicture();
    EXPECT_EQ(humidity->text(), "55.00");
    Press(d, 1);
    tagWEATHER_INPUT input;
    d.GetInput(input);
    EXPECT_EQ(input.weather, 2);
    EXPECT_EQ(input.humidity, "55.00");
}

TEST_F(ReadingsAndWeatherDialogs, SkyPicturesComeFromTheProgramFolder)
{
    // A plain orange picture under the sunny sky's name; the others are missing.
    QImage sunny(40, 30, QImage::Format_RGB32);
    sunny.fill(QColor(255, 128, 0));
    // Saved before the dialog is made, so the picture is there whenever the dialog looks for it.
    ASSERT_TRUE(sunny.save(QString::fromStdString((folder_.Path() / "Sunny.jpg").string()), "JPG"));
    RUNINFO run;
    CDlg_WeatherCondition d(&run, 403);
    d.show();
    const QImage sunnyShown = d.findChild<QWidget*>("1632")->grab().toImage();
    const QColor middle = sunnyShown.pixelColor(sunnyShown.width() / 2, sunnyShown.height() / 2);
    // JPEG is lossy, so the colour may come back slightly changed; a tolerance of 8 still tells
    // orange from the window's background.
    EXPECT_NEAR(middle.red(), 255, 8);
    EXPECT_NEAR(middle.green(), 128, 8);
    const QImage cloudyShown = d.findChild<QWidget*>("1630")->grab().toImage();
    // A picture whose file is absent leaves the plain window colour in its place.
    EXPECT_EQ(cloudyShown.pixelColor(cloudyShown.width() / 2, cloudyShown.height() / 2),
              d.palette().color(QPalette::Window));
    windowfit::Save(d, "weather_condition_pictures");
}

TEST_F(ReadingsAndWeatherDialogs, CancelSendsNoHint)
{
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    dialogHints_.hints.clear();
    Script<CDlg_WeatherCondition>([](CDlg_WeatherCondition& d) {
        // The field takes 77 when it is left, but a value reaches the record only through OK, so
        // HUMIDITY must still be 0 at the end.
        TypeAndLeave(d, 1625, "77");
        Press(d, 2);
    });
    EXPECT_EQ(doc.EditWeatherCondition(0, 0, 0), 2);
    Script<CDlg_SettingsTachReadings>([](CDlg_SettingsTachReadings& d) {
        TypeAndLeave(d, 1003, "7000");
        Press(d, 2);
    });
    EXPECT_EQ(doc.EditSettingsTachReadings(0, 0, 0), 2);
    // Checked after both dialogs, so a hint from either cancelled edit would show here.
    EXPECT_TRUE(dialogHints_.hints.empty());
    EXPECT_FLOAT_EQ(doc.GetTest(0)->m_runInfo[0].HUMIDITY, 0.0f);
    EXPECT_FLOAT_EQ(doc.GetTest(0)->m_runInfo[0].MAX_RPM, 0.0f);
}

}  // namespace
