#include "analysis/run_info/rundialog.h"

#include <QApplication>
#include <QClipboard>

#include <memory>

#include "analysis/run_info/dlg_generalinfo.h"
#include "analysis/run_info/dlg_runperformance.h"
#include "analysis/run_info/dlg_settingstachreadings.h"
#include "analysis/run_info/dlg_weathercondition.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "run_dialog_support.h"
#include "tests/_common_code/gestione_drk/slip_times.h"
#include "tests/support/event_turns.h"
#include "tests/support/key_typing.h"
#include "tests/support/tool_tip.h"

namespace {

using runtest::Press;
using runtest::Script;

// Pastes text into the field at its end, as a user does with Ctrl+V.
void Paste(QLineEdit* edit, const char* utf8)
{
    QApplication::clipboard()->setText(QString::fromUtf8(utf8));
    edit->setFocus();
    edit->end(false);
    edit->paste();
}

// Pastes text over the whole text of the field.
void PasteOver(QLineEdit* edit, const char* utf8)
{
    QApplication::clipboard()->setText(QString::fromUtf8(utf8));
    edit->setFocus();
    edit->selectAll();
    edit->paste();
}

// The run dialog of a kind ("general", "performance", "weather" or
// "readings") on `run`.
std::unique_ptr<CRunDialog> MakeRunDialog(const std::string& kind, RUNINFO& run)
{
    if (kind == "general")
        return std::make_unique<CDlg_GeneralInfo>(&run, 1);
    if (kind == "performance")
        return std::make_unique<CDlg_RunPerformance>(&run, 1);
    if (kind == "weather")
        return std::make_unique<CDlg_WeatherCondition>(&run, 1);
    return std::make_unique<CDlg_SettingsTachReadings>(&run, 1);
}

// The text fields of the four run dialogs: the dialog, the field, what its
// boxes call it and what they say became of a refused text.
const struct RunTextField {
    const char* dialog;
    int id;
    const char* what;
    const char* consequence;
} kRunTextFields[] = {
    {"general", 1004, "run name", "The name was left as it was."},
    {"general", 1661, "run comments", "The comments were left as they were."},
    {"performance", 1658, "run performance comments", "The comments were left as they were."},
    {"weather", 1659, "weather comments", "The comments were left as they were."},
    {"readings", 1660, "readings comments", "The comments were left as they were."},
    {"readings", 1009, "launch comments", "The comments were left as they were."},
};

// Every text field of the four run dialogs goes into the run record in
// Windows-1252, on one line: a letter it lacks, or a line break, is refused
// where it is typed or pasted, with the reason, and the field keeps what it
// held; the letters it has (ó, ñ, –) stay. The numbers' fields refuse the
// same as they are typed, and every other letter through their checks.
TEST(RunDialogTexts, ALetterTheRecordCannotHoldIsRefusedWhereItIsTyped)
{
    for (const RunTextField& f : kRunTextFields) {
        SCOPED_TRACE(f.id);
        RUNINFO run;
        const std::string kind = f.dialog;
        const std::unique_ptr<CRunDialog> dialog = MakeRunDialog(kind, run);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        QLineEdit* edit = runtest::Edit(*dialog, f.id);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        pelmora::MessageCapture boxes;
        // "Q1 – Mañana" is held whole, then "Łódź ł" is refused whole, and so
        // are two lines.
        Paste(edit, "Q1 \xE2\x80\x93 Ma\xC3\xB1" "ana");
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        EXPECT_TRUE(boxes.Messages().empty());
        const QString held = QString::fromUtf8("Q1 \xE2\x80\x93 Ma\xC3\xB1" "ana");
        Paste(edit, " \xC5\x81\xC3\xB3" "d\xC5\xBA \xC5\x82");
        EXPECT_EQ(edit->text(), held);
        Paste(edit, " two\nlines");
        EXPECT_EQ(edit->text(), held);
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        ASSERT_EQ(boxes.Messages().size(), 2u);
        EXPECT_EQ(boxes.Messages()[0].text,
                  pelmora::NameNotStorableText(f.what, "\xC5\x81\xC5\xBA\xC5\x82") + "\n" + f.consequence);
        EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
        EXPECT_EQ(boxes.Messages()[1].text, "The " + std::string(f.what) +
                                                " cannot contain a line break: the field holds one line.\n" +
                                                f.consequence);
        // Typed letter by letter: each one is refused as it comes.
        edit->end(false);
        keytyping::TypeText(edit, QString::fromUtf8("\xC5\x82k"));
        EXPECT_EQ(edit->text(), held + "k");
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        ASSERT_EQ(boxes.Messages().size(), 3u);
        EXPECT_EQ(boxes.Messages()[2].text, pelmora::NameNotStorableText(f.what, "\xC5\x82") + "\n" + f.consequence);
        Press(*dialog, 1);
        // What the dialog hands back for the record holds no '?' in place of a letter.
        std::string stored;
        if (kind == "general") {
            tagGENERAL_INFO_INPUT input;
            static_cast<CDlg_GeneralInfo&>(*dialog).GetInput(input);
            stored = f.id == 1004 ? input.runName : input.noteRun;
        } else if (kind == "performance") {
            tagRUN_PERFORMANCE_INPUT input;
            static_cast<CDlg_RunPerformance&>(*dialog).GetInput(input);
            stored = input.noteTimeSlip;
        } else if (kind == "weather") {
            tagWEATHER_INPUT input;
            static_cast<CDlg_WeatherCondition&>(*dialog).GetInput(input);
            stored = input.noteWeather;
        } else {
            tagREADINGS_INPUT input;
            static_cast<CDlg_SettingsTachReadings&>(*dialog).GetInput(input);
            stored = f.id == 1660 ? input.noteReadings : input.noteSettings;
        }
        EXPECT_EQ(stored, "Q1 \x96 Ma\xF1" "anak");
    }
}

// A text typed or pasted past a field's limit says why where it covers no
// button of its dialog (OK and Cancel lie below the comments), within the
// dialog and the screen, its lines whole.
TEST(RunDialogTexts, TheLimitsReasonLiesOverNoButton)
{
    for (const RunTextField& f : kRunTextFields) {
        SCOPED_TRACE(f.id);
        RUNINFO run;
        const std::unique_ptr<CRunDialog> dialog = MakeRunDialog(f.dialog, run);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), eventturns::kBoundMs));
        QApplication::setActiveWindow(dialog.get());
        QLineEdit* edit = runtest::Edit(*dialog, f.id);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        Paste(edit, std::string(300, 'a').c_str());
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        ASSERT_TRUE(tooltip::ReasonBelow(edit).contains(QStringLiteral("at most"))) << tooltip::ReasonBelow(edit).toStdString();
        EXPECT_EQ(::testing::PrintToString(tooltip::ReasonMisplaced(edit)), "{}");
    }
}

// The number fields of the four run dialogs, and what their boxes call them.
const struct RunNumberField {
    const char* dialog;
    int id;
    const char* what;
} kRunNumberFields[] = {
    {"general", 1651, "event date"},
    {"general", 1005, "drive gear teeth"},
    {"general", 1006, "driven gear teeth"},
    {"general", 1007, "wheel circumference"},
    {"performance", 1641, "time of day"},
    {"performance", 1004, "dial-in time"},
    {"performance", 1005, "reaction time"},
    {"performance", 1006, "60' time"},
    {"performance", 1012, "330' time"},
    {"performance", 1013, "1/8th time"},
    {"performance", 1008, "1000' time"},
    {"performance", 1007, "1/4th time"},
    {"performance", 1009, "330' speed"},
    {"performance", 1010, "660' speed"},
    {"performance", 1011, "1320' speed"},
    {"performance", 1678, "shift RPM"},
    {"performance", 1679, "shift RPM distance"},
    {"performance", 1680, "shift RPM time"},
    {"performance", 1681, "rpm / shaft 1:1"},
    {"performance", 1682, "rpm / shaft 1:1 distance"},
    {"performance", 1683, "rpm / shaft 1:1 time"},
    {"performance", 1684, "car reaction time"},
    {"weather", 1638, "temperature"},
    {"weather", 1625, "humidity"},
    {"weather", 1626, "barometer"},
    {"weather", 1627, "wind speed"},
    {"weather", 1628, "wind direction"},
    {"weather", 1649, "corrected air factor"},
    {"weather", 1003, "density altitude"},
    {"weather", 1004, "air density ratio"},
    {"weather", 1005, "dew point"},
    {"readings", 1003, "max rpm"},
    {"readings", 1650, "max cylinder head temperature"},
    {"readings", 1004, "max exhaust temperature"},
    {"readings", 1005, "launch rpm"},
    {"readings", 1006, "launch cylinder head temperature"},
    {"readings", 1007, "launch exhaust temperature"},
    {"readings", 1008, "tire pressure"},
};

// A control character pasted or typed into a number field is refused where
// it comes, as in every text field: the field keeps what it held, a box
// names the character by its code, and leaving the field brings back what it
// showed. A pasted "1<ESC>2" no longer reads as 1.
TEST(RunDialogNumbers, AControlCharacterPastedOrTypedIsRefusedNamedByItsCode)
{
    for (const RunNumberField& f : kRunNumberFields) {
        SCOPED_TRACE(std::string(f.dialog) + " " + f.what);
        RUNINFO run = sliptimes::RunWithSlip({15000, 30000, 40000, 60000, 80000});
        run.TEMP_AIR = 21.5f;
        run.MAX_RPM = 9123.0f;
        const std::unique_ptr<CRunDialog> dialog = MakeRunDialog(f.dialog, run);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        QLineEdit* edit = runtest::Edit(*dialog, f.id);
        ASSERT_NE(edit, nullptr);
        const QString before = edit->text();
        const std::string refused = "The " + std::string(f.what) + " cannot contain the control character ";
        const std::string why = ": test files, settings files and the lists of tests would not keep it as typed.\nThe " +
                                std::string(f.what) + " was left as it was.";
        pelmora::MessageCapture boxes;
        PasteOver(edit, "1\x1B" "2");
        EXPECT_EQ(edit->text().toStdString(), before.toStdString());
        edit->setFocus();
        edit->end(false);
        keytyping::TypeText(edit, QString(QChar(0x9B)));
        EXPECT_EQ(edit->text().toStdString(), before.toStdString());
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        ASSERT_EQ(boxes.Messages().size(), 2u);
        EXPECT_EQ(boxes.Messages()[0].text, refused + "U+001B" + why);
        EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
        EXPECT_EQ(boxes.Messages()[1].text, refused + "U+009B" + why);
        QTest::keyClick(edit, Qt::Key_Tab);
        EXPECT_EQ(edit->text().toStdString(), before.toStdString());
    }
}

// Through the document: the 60' time and the temperature keep their values
// after a paste of "1<ESC>2" and "7<ESC>5" over them and OK.
using RunDialogNumberRecord = runtest::RunDialogTest;

TEST_F(RunDialogNumberRecord, APastedControlCharacterStoresNothing)
{
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    const RUNINFO before = doc.GetTest(0)->m_runInfo[0];
    ASSERT_GT(+before.TIMENEW_0060, 0);
    pelmora::MessageCapture boxes;
    Script<CDlg_RunPerformance>([](CDlg_RunPerformance& d) {
        PasteOver(runtest::Edit(d, 1006), "1\x1B" "2");
        EXPECT_TRUE(eventturns::PostedEventsDelivered());
        Press(d, 1);
    });
    ASSERT_EQ(doc.EditRunPerformance(0, 0, 104), 1);
    Script<CDlg_WeatherCondition>([](CDlg_WeatherCondition& d) {
        PasteOver(runtest::Edit(d, 1638), "7\x1B" "5");
        EXPECT_TRUE(eventturns::PostedEventsDelivered());
        Press(d, 1);
    });
    ASSERT_EQ(doc.EditWeatherCondition(0, 0, 403), 1);
    const RUNINFO& after = doc.GetTest(0)->m_runInfo[0];
    EXPECT_EQ(+after.TIMENEW_0060, +before.TIMENEW_0060);
    EXPECT_EQ(+after.TIME_0060, +before.TIME_0060);
    EXPECT_EQ(+after.TEMP_AIR, +before.TEMP_AIR);
    ASSERT_EQ(boxes.Messages().size(), 2u);
    EXPECT_NE(boxes.Messages()[0].text.find("60' time cannot contain the control character U+001B"), std::string::npos);
    EXPECT_NE(boxes.Messages()[1].text.find("temperature cannot contain the control character U+001B"),
              std::string::npos);
}

// Through the document: the loaded test and the run's row keep what the
// fields showed, never a '?' for a refused letter.
using RunDialogRecord = runtest::RunDialogTest;

TEST_F(RunDialogRecord, TheRunNameAndCommentsKeepWhatTheFieldsShowed)
{
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    pelmora::MessageCapture boxes;
    Script<CDlg_GeneralInfo>([](CDlg_GeneralInfo& d) {
        QLineEdit* name = runtest::Edit(d, 1004);
        name->clear();
        // Twenty characters fit the name, but not the one the record lacks:
        // the paste is refused whole.
        Paste(name, "ABCDEFGHIJKLMNOPQRS\xC5\x81T");
        EXPECT_EQ(name->text(), QString());
        Paste(name, "Q1 \xE2\x80\x93 Ma\xC3\xB1" "ana ");
        QLineEdit* comments = runtest::Edit(d, 1661);
        comments->clear();
        Paste(comments, "\xC5\x81\xC3\xB3" "d\xC5\xBA run \xC5\x82 ok");
        Paste(comments, "\xC3\xB3" "d run ok");
        EXPECT_TRUE(eventturns::PostedEventsDelivered());
        Press(d, 1);
    });
    ASSERT_EQ(doc.EditGeneralInfo(0, 1, 0), 1);
    EXPECT_EQ(boxes.Messages().size(), 2u);
    const RUNINFO& r = doc.GetTest(0)->m_runInfo[1];
    EXPECT_EQ(pelmora::FieldToString(r.NOME_RUN), "Q1 \x96 Ma\xF1" "ana ");
    EXPECT_EQ(pelmora::FieldToString(r.NOTE_RUN), "\xF3" "d run ok");
    EXPECT_EQ(Column("NOME_RUN"), "row 1|Q1 \xE2\x80\x93 Ma\xC3\xB1" "ana |row 3|row 4");
}

}  // namespace
