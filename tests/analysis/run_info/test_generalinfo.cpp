#include "analysis/run_info/dlg_generalinfo.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>

#include "platform/text_codec.h"
#include "run_dialog_support.h"
#include "tests/support/window_fit.h"

namespace {

using runtest::Press;
using runtest::RunDialogTest;
using runtest::Script;
using runtest::TypeAndLeave;

using GeneralInfoDialog = RunDialogTest;

TEST_F(GeneralInfoDialog, FieldsAreCheckedWhenLeftAndOkStoresThem)
{
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    dialogHints_.hints.clear();
    Script<CDlg_GeneralInfo>([](CDlg_GeneralInfo& d) {
        const QString drive = runtest::Edit(d, 1005)->text();
        EXPECT_EQ(TypeAndLeave(d, 1005, "abc"), drive);
        EXPECT_EQ(TypeAndLeave(d, 1006, "75"), "75");
        EXPECT_EQ(TypeAndLeave(d, 1007, "64"), "64.00");
        EXPECT_EQ(TypeAndLeave(d, 1007, "x64"), "64.00");
        EXPECT_EQ(TypeAndLeave(d, 1651, "5/12/2007"), "Sat 05 12 2007");
        EXPECT_EQ(TypeAndLeave(d, 1004, QString::fromUtf8("Café run")), QString::fromUtf8("Café run"));
        d.findChild<QRadioButton*>("1654")->click();
        runtest::Edit(d, 1661)->setText(QString::fromUtf8("Très bien"));
        windowfit::Save(d, "general_information_values_typed");
        Press(d, 1);
    });
    ASSERT_EQ(doc.EditGeneralInfo(0, 1, 0), 1);
    EXPECT_EQ(dialogHints_.Numbers(), std::vector<int>{HINT_GENERAL_INFO_CHANGED});
    const RUNINFO& r = doc.GetTest(0)->m_runInfo[1];
    EXPECT_NEAR(r.WHEEL_CIRC, 1625.6f, 0.01f);
    EXPECT_EQ(+r.DRIVEN_NUMBER, 75);
    EXPECT_EQ(+r.CODICE_TIPO_RUN, 2);
    EXPECT_EQ(CQELUtilityRunInfo::FormatDate(static_cast<std::time_t>(r.DATE_TIME)), "Sat 05 12 2007");
    // Names and notes go into their byte fields as Windows-1252.
    EXPECT_EQ(pelmora::FieldToString(r.NOME_RUN), "Caf\xE9 run");
    EXPECT_EQ(pelmora::FieldToString(r.NOTE_RUN), "Tr\xE8s bien");
    EXPECT_EQ(Column("ROUND(WHEEL_CIRC, 1)"), "0.0|1625.6|0.0|0.0");
    EXPECT_EQ(Column("IFNULL(DRIVEN_NUMBER, '-') || ',' || CODICE_TIPO_RUN"), "-,0|75,2|-,0|-,0");
}

// No driven teeth (a divisor of the speed) and a day the month lacks are
// refused like any bad text, also when Enter confirms while still typing.
TEST_F(GeneralInfoDialog, ZeroDrivenTeethAndImpossibleDatesAreRefused)
{
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    Script<CDlg_GeneralInfo>([](CDlg_GeneralInfo& d) {
        EXPECT_EQ(TypeAndLeave(d, 1006, "60"), "60");
        EXPECT_EQ(TypeAndLeave(d, 1006, "0"), "60");
        EXPECT_EQ(TypeAndLeave(d, 1651, "5/12/2007"), "Sat 05 12 2007");
        for (const char* impossible : {"02/30/2008", "4/31/2007", "2/29/2007"})
            EXPECT_EQ(TypeAndLeave(d, 1651, impossible), "Sat 05 12 2007") << impossible;
        EXPECT_EQ(TypeAndLeave(d, 1651, "2/29/2008"), "Fri 02 29 2008");
        // Typed and confirmed with Enter without leaving the field.
        QLineEdit* driven = runtest::Edit(d, 1006);
        driven->setFocus();
        driven->setText(QStringLiteral("0"));
        QTest::keyClick(driven, Qt::Key_Return);
    });
    ASSERT_EQ(doc.EditGeneralInfo(0, 1, 0), 1);
    const RUNINFO& r = doc.GetTest(0)->m_runInfo[1];
    EXPECT_EQ(+r.DRIVEN_NUMBER, 60);
    EXPECT_EQ(CQELUtilityRunInfo::FormatDate(static_cast<std::time_t>(r.DATE_TIME)), "Fri 02 29 2008");
}

TEST_F(GeneralInfoDialog, CancelChangesNothing)
{
    CPelmoraDoc& doc = DialogDoc();
    ASSERT_EQ(doc.LoadRun(path_.string(), -1, 0), 1);
    const RUNINFO before = doc.GetTest(0)->m_runInfo[0];
    dialogHints_.hints.clear();
    Script<CDlg_GeneralInfo>([](CDlg_GeneralInfo& d) {
        TypeAndLeave(d, 1007, "64");
        Press(d, 2);
    });
    EXPECT_EQ(doc.EditGeneralInfo(0, 0, 7), 2);
    EXPECT_TRUE(dialogHints_.hints.empty());
    EXPECT_EQ(std::memcmp(&before, &doc.GetTest(0)->m_runInfo[0], sizeof(RUNINFO)), 0);
    EXPECT_EQ(Column("ROUND(WHEEL_CIRC, 1)"), "0.0|0.0|0.0|0.0");
}

TEST(GeneralInfoDialogAlone, FocusCodesNameTheirField)
{
    RUNINFO run;
    const std::pair<int, const char*> cases[] = {{1, "1651"}, {2, "1652"}, {3, "1004"}, {4, "1651"}, {5, "1005"},
                                                 {6, "1006"}, {7, "1007"}, {8, "1651"}, {9, "1661"}, {77, "1651"}};
    for (const auto& [code, id] : cases) {
        CDlg_GeneralInfo d(&run, code);
        d.show();
        QApplication::setActiveWindow(&d);
        ASSERT_NE(d.focusWidget(), nullptr) << code;
        EXPECT_EQ(d.focusWidget()->objectName(), id) << code;
    }
}

TEST(GeneralInfoDialogAlone, UnknownRunTypeChecksNoButtonAndReadsBackAsUnknown)
{
    RUNINFO run;
    run.CODICE_TIPO_RUN = 255;
    CDlg_GeneralInfo d(&run, 1);
    for (int id : {1652, 1653, 1654})
        EXPECT_FALSE(d.findChild<QRadioButton*>(QString::number(id))->isChecked());
    QMetaObject::invokeMethod(d.findChild<QPushButton*>("1"), "click");
    tagGENERAL_INFO_INPUT input;
    d.GetInput(input);
    EXPECT_EQ(d.m_runType, -1);
    EXPECT_EQ(input.runType, 255);
}

// The edit limits are for typing: a run name longer than 20 characters (the
// record keeps 39) and a wheel of 113.14 inches (six characters) are shown
// and handed back whole, and typing adds nothing to them.
TEST(GeneralInfoDialogAlone, StoredTextsLongerThanTheTypingLimitsComeBackWhole)
{
    RUNINFO run;
    const std::string name = "Qualifying round two left lane";
    pelmora::CopyToField(run.NOME_RUN, name);
    run.WHEEL_CIRC = 113.14f * 25.4f;
    CDlg_GeneralInfo d(&run, 3);
    d.show();
    QApplication::setActiveWindow(&d);
    QLineEdit* nameEdit = runtest::Edit(d, 1004);
    EXPECT_EQ(nameEdit->text().toStdString(), name);
    EXPECT_EQ(runtest::Edit(d, 1007)->text(), QStringLiteral("113.14"));
    windowfit::Save(d, "general_information_long_name");
    nameEdit->setFocus();
    nameEdit->end(false);
    QTest::keyClicks(nameEdit, QStringLiteral("XY"));
    EXPECT_EQ(nameEdit->text().toStdString(), name);
    QMetaObject::invokeMethod(d.findChild<QPushButton*>("1"), "click");
    tagGENERAL_INFO_INPUT input;
    d.GetInput(input);
    EXPECT_EQ(input.runName, name);
    EXPECT_EQ(input.wheelCirc, "113.14");
}

// The dialog names a run's type as the grid, the report and the slip do.
TEST(GeneralInfoDialogAlone, RunTypeButtonsUseTheWordsOfTheGridAndTheReport)
{
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "Time Trial"}, {1, "Qualifying Run"}, {2, "Elimination Run"}};
    for (const auto& [code, text] : cases) {
        RUNINFO run;
        run.CODICE_TIPO_RUN = code;
        CDlg_GeneralInfo d(&run, 1);
        auto* button = d.findChild<QRadioButton*>(QString::number(1652 + code));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isChecked()) << text;
        EXPECT_EQ(button->text(), QString::fromLatin1(text));
    }
}

TEST_F(GeneralInfoDialog, SnowmobileNamesTheTrackDriver)
{
    RUNINFO run;
    for (int type : {0, 2}) {
        SetVehicleType(type);
        CDlg_GeneralInfo d(&run, 1);
        EXPECT_EQ(d.findChild<QLabel*>("1718")->text(),
                  type == 2 ? "Track driver circumference" : "Wheel circumference");
    }
}

}  // namespace
