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
// held; the letters it has (ó, ñ, –) stay. The numbers' fields refuse every
// letter through their checks.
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
