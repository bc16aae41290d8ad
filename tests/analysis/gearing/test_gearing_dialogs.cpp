/*
 * Drives the gear settings dialog and the gear charts as a user would, typing into fields and
 * clicking buttons and cells, and checks three results: the texts shown, the cell colours and the
 * values saved in INIGearSettings.ini. VehicleSettings gives a test its own program folder and
 * application context; a dialog is then opened on that folder's ini file, and widgets are fetched
 * by their numeric object names. The settings and the chart share nothing but that file, so
 * several tests close one dialog and open another to see what was stored. Both the application
 * context and the settings runner are global, so they are put back before the next test.
 */
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QComboBox>
#include <QTest>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/gearing/dlg_gearchartjunior.h"
#include "analysis/gearing/dlg_gearchartregular.h"
#include "analysis/gearing/dlg_gearsettings.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/window_fit.h"
#include "tests/support/event_turns.h"

namespace {

using pelmora::testing::TempFolder;

// A program folder with the main settings naming the vehicle type.
class VehicleSettings {
public:
    // The order matters: ReadVehicleType takes no path, so the folder override and the settings
    // file must both be in place before it is called.
    explicit VehicleSettings(int vehicleType)
    {
        pelmora::SetProgramFolderOverride(folder.Path());
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before the settings are read.
        std::ofstream(folder.Path() / CPelmoraSettings::kMainIniName)
            << "[Vehicle]\r\nType=" << vehicleType << "\r\n";
        settings.ReadVehicleType();
        CPelmoraAppContext context;
        // The context keeps a pointer to the member, so this object must outlive whatever reads
        // the context.
        context.settings = &settings;
        SetPelmoraAppContext(context);
    }
    // The body runs before the members are destroyed: the context lets go of the settings and the
    // override lets go of the folder while both still exist. As both are global, two of these
    // objects must not overlap in one test.
    ~VehicleSettings()
    {
        SetPelmoraAppContext({});
        pelmora::SetProgramFolderOverride({});
    }
    // The constructor does not create this file, so a dialog opened on it starts from the default
    // wheels and gears.
    std::filesystem::path Ini() const { return folder.Path() / "INIGearSettings.ini"; }

private:
    TempFolder folder;
    CPelmoraSettings settings;
};

// Searches the whole widget tree below the parent by object name and type. A missing widget is
// recorded as a failure but null is still returned, so a caller that uses the result at once stops
// the test program there.
template <typename T>
T* Child(QWidget* parent, const char* id)
{
    T* child = parent->findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(child, nullptr) << id;
    return child;
}

QStringList Rows(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Reads the file afresh, which shows what was really saved and not what a dialog holds in memory.
// The default text marks a key that is absent.
std::string FileValue(const std::filesystem::path& ini, const char* section, const char* key)
{
    return pelmora::profile::GetString(ini, section, key, "<missing>");
}

// ------------------------------------------------------------------ gear settings

TEST(GearSettingsDialog, AddChecksTheRangeAndKeepsTheListSorted)
{
    VehicleSettings env(0);
    CDlg_GearSettings dialog(env.Ini(), nullptr);
    QLineEdit* edit = Child<QLineEdit>(&dialog, "1701");
    QListWidget* list = Child<QListWidget>(&dialog, "1004");
    QPushButton* add = Child<QPushButton>(&dialog, "1677");

    struct Case {
        const char* typed;
        const char* shown;
        QStringList rows;
    };
    // The cases run in order on one dialog, so the rows add up. 7 and 51 are refused and 50 is
    // taken; "012" is read as 12, already listed by then, so the field is rewritten and the list
    // stays as it is.
    const Case cases[] = {
        {"7", "7", {"11", "13", "16", "18"}},
        {"51", "51", {"11", "13", "16", "18"}},
        {"abc", "abc", {"11", "13", "16", "18"}},
        {"12", "12", {"11", "12", "13", "16", "18"}},
        {"012", "12", {"11", "12", "13", "16", "18"}},
        {"50", "50", {"11", "12", "13", "16", "18", "50"}},
    };
    for (const Case& c : cases) {
        edit->setText(QString::fromLatin1(c.typed));
        add->click();
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(Rows(list), c.rows) << c.typed;
    }
    // Four defaults plus 12 and 50 make six. The keys count from 0 in sorted order: 11 is
    // Gear_0000 and 12 is Gear_0001.
    EXPECT_EQ(FileValue(env.Ini(), "Drive", "Nruote"), "6");
    EXPECT_EQ(FileValue(env.Ini(), "Drive", "Gear_0001"), "12");
}

TEST(GearSettingsDialog, SetReplacesTheSelectedRowOnlyWithANewValue)
{
    VehicleSettings env(0);
    CDlg_GearSettings dialog(env.Ini(), nullptr);
    QLineEdit* edit = Child<QLineEdit>(&dialog, "1707");
    QListWidget* list = Child<QListWidget>(&dialog, "1006");
    QPushButton* set = Child<QPushButton>(&dialog, "1708");

    // 95 replaces 85 and the list is sorted again, so the new value moves from row 2 to row 3 and
    // is saved as Gear_0003.
    list->setCurrentRow(2);  // 85
    edit->setText("95");
    set->click();
    EXPECT_EQ(Rows(list), (QStringList{"70", "80", "90", "95"}));
    EXPECT_EQ(edit->text(), "95");
    EXPECT_EQ(FileValue(env.Ini(), "Driven", "Gear_0003"), "95");

    // A value that another row already holds is refused, so 70 stays and 80 is not listed twice.
    list->setCurrentRow(0);
    edit->setText("80");  // already there
    set->click();
    EXPECT_EQ(Rows(list), (QStringList{"70", "80", "90", "95"}));

    // With no row to replace, Set does not fall back to adding the value.
    list->setCurrentRow(-1);
    edit->setText("60");
    set->click();
    EXPECT_EQ(Rows(list), (QStringList{"70", "80", "90", "95"}));
}

// A row the user deselected (Ctrl and a click) stays outlined as the list's
// current row: Set and Delete find no selected row and change nothing.
TEST(GearSettingsDialog, SetAndDeleteNeedASelectedRowNotJustTheOutlinedOne)
{
    VehicleSettings env(0);
    CDlg_GearSettings dialog(env.Ini(), nullptr);
    QLineEdit* edit = Child<QLineEdit>(&dialog, "1707");
    QListWidget* list = Child<QListWidget>(&dialog, "1006");
    // 1708 is Set and 1709 is Delete. Neither may change anything, so the second round can expect
    // the same four rows as the first.
    for (const char* button : {"1708", "1709"}) {
        list->setCurrentRow(1);
        list->clearSelection();
        // Confirms the situation under test: the selection is gone while row 1 is still the
        // current one. Code that asked for the current row alone would replace or delete 80.
        ASSERT_EQ(list->currentRow(), 1);
        edit->setText("95");
        Child<QPushButton>(&dialog, button)->click();
        EXPECT_EQ(Rows(list), (QStringList{"70", "80", "85", "90"})) << button;
        EXPECT_EQ(FileValue(env.Ini(), "Driven", "Nruote"), "4") << button;
    }
}

TEST(GearSettingsDialog, WheelSizesWithinTwoDecimalsAreOneWheel)
{
    VehicleSettings env(0);
    CDlg_GearSettings dialog(env.Ini(), nullptr);
    QLineEdit* edit = Child<QLineEdit>(&dialog, "1704");
    QListWidget* list = Child<QListWidget>(&dialog, "1005");
    QPushButton* add = Child<QPushButton>(&dialog, "1678");

    // A new size goes to its sorted place, between 56.50 and 58.00, and is shown with two
    // decimals.
    edit->setText("57.25");
    add->click();
    EXPECT_EQ(Rows(list), (QStringList{"55.00", "56.00", "56.50", "57.25", "58.00", "60.00"}));
    EXPECT_EQ(edit->text(), "57.25");

    // 55.001 shows as 55.00, which is listed already: the field takes the listed form and the
    // count stays at the five defaults plus 57.25.
    edit->setText("55.001");
    add->click();
    EXPECT_EQ(edit->text(), "55.00");
    EXPECT_EQ(list->count(), 6);
    EXPECT_EQ(FileValue(env.Ini(), "Tires", "Nsizes"), "6");
}

TEST(GearSettingsDialog, DeletingEveryGearBringsTheDefaultsBackAtTheNextLoad)
{
    VehicleSettings env(0);
    {
        CDlg_GearSettings dialog(env.Ini(), nullptr);
        QListWidget* list = Child<QListWidget>(&dialog, "1004");
        QPushButton* del = Child<QPushButton>(&dialog, "1703");
        // The loop selects no row itself. It ends because the dialog has a row selected at opening
        // and selects another after each deletion; without that, the clicks would delete nothing
        // and the loop would run forever.
        while (list->count() > 0)
            del->click();
        del->click();  // nothing selected: nothing happens
        EXPECT_EQ(FileValue(env.Ini(), "Drive", "Nruote"), "0");
    }
    // The saved count is 0, and loading a file with no drive gears gives the default four, so an
    // empty list does not last beyond the dialog.
    CINIGearSettings again(env.Ini());
    EXPECT_EQ(again.driveTeeth, (std::vector<std::uint16_t>{11, 13, 16, 18}));
}

TEST(GearSettingsDialog, GearCountIsClampedWhenLeftAndOnlyEnabledBeyondJuniors)
{
    for (int vehicle : {0, 1, 2}) {
        VehicleSettings env(vehicle);
        CDlg_GearSettings dialog(env.Ini(), nullptr);
        QLineEdit* count = Child<QLineEdit>(&dialog, "1700");
        QComboBox* combo = Child<QComboBox>(&dialog, "1601");
        EXPECT_EQ(count->isEnabled(), vehicle != 0);
        EXPECT_EQ(combo->isEnabled(), vehicle != 0);
        // The box holds one entry, but none is chosen at opening, and the gear count beside it is
        // empty, whatever the vehicle type.
        EXPECT_EQ(combo->count(), 1);
        EXPECT_EQ(combo->currentIndex(), -1);
        EXPECT_TRUE(count->text().isEmpty());
    }
    VehicleSettings env(1);
    CDlg_GearSettings dialog(env.Ini(), nullptr);
    QLineEdit* count = Child<QLineEdit>(&dialog, "1700");
    // Numbers outside the range go to its nearest end: 0 becomes 1 and 15 becomes 10. Text without
    // a number gives 4, although the field held 10 just before.
    const std::pair<const char*, const char*> cases[] = {{"0", "1"}, {"15", "10"}, {"abc", "4"}, {"6", "6"}};
    for (const auto& [typed, shown] : cases) {
        count->setText(typed);
        // Called directly, since setting the text from code moves no focus and would not start the
        // check.
        dialog.OnKillfocusGearCount();
        EXPECT_EQ(count->text(), shown) << typed;
    }
    // Kept in the dialog only.
    EXPECT_EQ(FileValue(env.Ini(), "GearBox", "Nmarce"), "4");
}

// Each number is read from its leading digits, so a pasted "1<ESC>2" was
// kept as 1: the fields refuse a control character as they are typed or
// pasted, name it by its code, and keep what they held.
TEST(GearSettingsDialog, ANumberFieldRefusesAControlCharacterNamedByItsCode)
{
    VehicleSettings env(1);
    CDlg_GearSettings dialog(env.Ini(), nullptr);
    dialog.show();
    const std::pair<const char*, std::string> fields[] = {
        {"1700", "number of gears"}, {"1701", "drive gear"}, {"1707", "driven gear"}, {"1704", "wheel circumference"}};
    for (const auto& [id, what] : fields) {
        SCOPED_TRACE(what);
        QLineEdit* edit = Child<QLineEdit>(&dialog, id);
        edit->setText(QStringLiteral("12"));
        // Made anew for each field, so the count of one message below concerns this field alone.
        pelmora::MessageCapture boxes;
        // The literal is split because a hexadecimal escape takes in every hex digit that follows:
        // written in one piece, the 2 would become part of the character code.
        QApplication::clipboard()->setText(QStringLiteral("1\x1B" "2"));
        edit->setFocus();
        // With the whole text selected, an accepted paste would replace it, so finding the old
        // value shows that the paste was refused as a whole.
        edit->selectAll();
        edit->paste();
        EXPECT_EQ(edit->text(), QStringLiteral("12"));
        // Posted events must have run before the messages are counted.
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text,
                  "The " + what + " cannot contain the control character U+001B: test files, settings files and "
                  "the lists of tests would not keep it as typed.\nThe " + what + " was left as it was.");
    }
}

// ------------------------------------------------------------------ gear chart

RUNINFO MakeRun(std::int32_t drive, std::int32_t driven, float wheelMm)
{
    // Sets the three values that make up the used ratio and leaves the other fields at their
    // defaults. The wheel is in millimetres, while the chart lists inches: 1397 x 0.03937008 =
    // 55.00.
    RUNINFO run;
    run.DRIVE_NUMBER = drive;
    run.DRIVEN_NUMBER = driven;
    run.WHEEL_CIRC = wheelMm;
    return run;
}

QStringList TabTitles(QTabBar* tabs)
{
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        out << tabs->tabText(i);
    return out;
}

// Sends a real click to the centre of the cell. The rectangle is in the coordinates of the
// viewport, so the click goes there and not to the list itself. A failed ASSERT leaves this helper
// only; the calling test goes on.
void ClickCell(CXListCtrl* list, int row, int column)
{
    QRect r;
    ASSERT_TRUE(list->GetSubItemRect(row, column, r));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

// Red marks the ratio the run used, yellow the one picked by a click or by changing the tab, and
// green the one reached with the faster and slower buttons.
constexpr COLORREF kRed = MakeColorRef(255, 0, 0);
constexpr COLORREF kYellow = MakeColorRef(255, 255, 0);
constexpr COLORREF kGreen = MakeColorRef(0, 255, 0);

TEST(GearChart, OpensAroundTheRunsRatio)
{
    VehicleSettings env(0);
    RUNINFO run = MakeRun(13, 80, 1397.0f);
    CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
    chart.show();
    CXTabCtrlGearChartJunior* tab = chart.GearTab();
    CXListCtrlGearChart* list = tab->RatioList();

    EXPECT_EQ(TabTitles(tab->TabBar()), (QStringList{"55.00", "56.00", "56.50", "58.00", "60.00"}));
    EXPECT_EQ(tab->TabBar()->currentIndex(), 0);
    ASSERT_EQ(list->GetItemCount(), 4);
    // Two leading columns, the second holding the driven teeth, come before the four drive gears.
    // A drive gear's column is thus its place in the list plus 2: 13 has place 1 and stands in
    // column 3.
    ASSERT_EQ(list->GetColumns(), 6);
    EXPECT_EQ(list->GetItemText(1, 1), "80");
    EXPECT_TRUE(list->GetButton(1, 1));
    EXPECT_EQ(list->GetItemText(1, 3), "13/80");
    EXPECT_EQ(list->GetItemBkColor(1, 3), kRed);
    EXPECT_EQ(list->GetItemBkColor(1, 4), kWhite);
    EXPECT_TRUE(tab->StepText().isEmpty());
    EXPECT_TRUE(tab->ExplainText().isEmpty());
    EXPECT_EQ(chart.minimumSize(), QSize(500, 300));
    EXPECT_EQ(chart.maximumSize(), QSize(1000, 800));
    windowfit::Save(chart, "gear_chart_junior_opened");
}

TEST(GearChart, ClickingACellExplainsItOnceAndButtonCellsPickNothing)
{
    VehicleSettings env(0);
    RUNINFO run = MakeRun(13, 80, 1397.0f);
    CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
    chart.show();
    CXTabCtrlGearChartJunior* tab = chart.GearTab();
    CXListCtrlGearChart* list = tab->RatioList();

    // On the same wheel and driven gear the gain is 16 / 13 = 1.2308, hence 23.08 %.
    ClickCell(list, 1, 4);  // 16/80
    EXPECT_EQ(list->GetItemBkColor(1, 4), kYellow);
    EXPECT_TRUE(tab->ExplainText().contains("23.08 % faster than used ratio")) << tab->ExplainText().toStdString();
    windowfit::Save(chart, "gear_chart_junior_ratio_16_80_selected");

    // The driven-teeth button cell is announced twice and picks nothing.
    const QString before = tab->ExplainText();
    ClickCell(list, 3, 1);
    EXPECT_EQ(tab->ExplainText(), before);
    EXPECT_EQ(list->GetItemBkColor(1, 4), kYellow);

    // Picking the used cell clears the yellow mark, and the cell stays red: the used mark wins
    // over the selected one.
    ClickCell(list, 1, 3);  // back to the used cell
    EXPECT_TRUE(tab->ExplainText().contains("the ratios are equally fast"));
    EXPECT_EQ(list->GetItemBkColor(1, 4), kWhite);
    EXPECT_EQ(list->GetItemBkColor(1, 3), kRed);

    // The picked gears stay the same on the new wheel, and 60 / 55 = 1.0909 gives 9.09 %. The cell
    // turns yellow because 13/80 is the used ratio on the 55 inch wheel and not on this one.
    tab->TabBar()->setCurrentIndex(4);
    EXPECT_EQ(list->GetItemBkColor(1, 3), kYellow);
    EXPECT_TRUE(tab->ExplainText().contains("9.09 % faster than used ratio"));
}

// A click gives the list the focus and makes the cell's row the list's
// current one: the row is never painted in the selection colour over the
// marks, which are the chart's own selection.
TEST(GearChart, AClickedCellShowsItsMarksWhileTheListHasTheFocus)
{
    VehicleSettings env(0);
    RUNINFO run = MakeRun(13, 80, 1397.0f);
    CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
    chart.show();
    chart.activateWindow();
    // A widget gets the keyboard focus only in an active window, and the focus is what this test
    // depends on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chart, eventturns::kBoundMs));
    CXListCtrlGearChart* list = chart.GearTab()->RatioList();
    ClickCell(list, 1, 4);  // 16/80, beside the used 13/80
    ASSERT_TRUE(list->hasFocus());
    // Takes the painted pixels. GetItemBkColor gives the colour set for a cell, which would not
    // show a selection colour drawn over it.
    const QImage shown = list->viewport()->grab().toImage();
    const auto background = [&](int row, int column) {
        QRect r;
        EXPECT_TRUE(list->GetSubItemRect(row, column, r));
        // Beside the centred text, clear of the cell's edge.
        return QColor(shown.pixel(r.left() + 4, r.center().y())).name();
    };
    EXPECT_EQ(background(1, 3), QColor(Qt::red).name());     // the used ratio
    EXPECT_EQ(background(1, 4), QColor(Qt::yellow).name());  // the clicked one
    EXPECT_EQ(background(1, 5), QColor(Qt::white).name());   // the rest of its row
    EXPECT_EQ(background(1, 2), QColor(Qt::white).name());
    windowfit::Save(chart, "gear_chart_junior_clicked_with_focus");
}

TEST(GearChart, FasterThenSlowerReturnsToTheUsedRatio)
{
    VehicleSettings env(0);
    RUNINFO run = MakeRun(13, 80, 1397.0f);
    CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
    chart.show();
    CXTabCtrlGearChartJunior* tab = chart.GearTab();
    // 1695 steps to a faster ratio and 1696 to a slower one. One step each way must end at the
    // used ratio itself, not at a neighbour.
    Child<QPushButton>(tab, "1695")->click();
    EXPECT_TRUE(tab->StepText().startsWith("faster [1] wheel ")) << tab->StepText().toStdString();
    windowfit::Save(chart, "gear_chart_junior_one_step_faster");
    Child<QPushButton>(tab, "1696")->click();
    EXPECT_EQ(tab->StepText(), "You selected used ratio");
}

// The demo's wheel, 1320 mm, goes to the list as 51.97 inches and comes back
// so from the file: after Settings and at the next opening, stepping still
// starts at the used ratio (51.97 x 15 / 60 = 12.99), and the explanation
// names it.
TEST(GearChart, AWheelListedRoundedStepsFromTheUsedRatio)
{
    VehicleSettings env(0);
    RUNINFO run = MakeRun(15, 60, 1320.0f);
    // Expects to begin at the used ratio, and ends one step below it with the used cell clicked.
    // Each later call therefore also checks that the stepping count started again. The neighbours
    // are 60 x 13 / 60 = 13.00 above 12.99 and 56.5 x 16 / 70 = 12.91 below.
    const auto stepAround = [](CDlg_GearChartJunior& chart, const char* when) {
        CXTabCtrlGearChartJunior* tab = chart.GearTab();
        CXListCtrlGearChart* list = tab->RatioList();
        QPushButton* faster = Child<QPushButton>(tab, "1695");
        QPushButton* slower = Child<QPushButton>(tab, "1696");
        faster->click();
        EXPECT_EQ(tab->StepText().toStdString(), "faster [1] wheel 60.00 - drive 13 - driven 60") << when;
        EXPECT_EQ(list->GetItemBkColor(0, 3), kGreen) << when;  // 13/60
        EXPECT_EQ(list->GetItemBkColor(0, 4), kRed) << when;    // 15/60, the used cell
        slower->click();
        EXPECT_EQ(tab->StepText().toStdString(), "You selected used ratio") << when;
        EXPECT_EQ(list->GetItemBkColor(0, 3), kWhite) << when;
        slower->click();
        EXPECT_EQ(tab->StepText().toStdString(), "slower [-1] wheel 56.50 - drive 16 - driven 70") << when;
        ClickCell(list, 0, 4);
        EXPECT_TRUE(tab->ExplainText().startsWith(" Used ratio: wheel 51.97 - drive 15 - driven 60\n"
                                                  " Selected ratio: wheel 51.97 - drive 15 - driven 60\n"
                                                  "\t- the ratios are equally fast\n"))
            << when << ": " << tab->ExplainText().toStdString();
    };
    // Takes the place of the settings dialog and accepts at once without an edit, so OnSettings
    // goes on with the file as the chart left it.
    CDlg_GearChartJunior::SetSettingsRunner([](const std::filesystem::path&) {
        return static_cast<int>(QDialog::Accepted);
    });
    {
        CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
        chart.show();
        stepAround(chart, "first opening");
        chart.OnSettings();
        stepAround(chart, "after Settings");
    }
    // The runner is static and outlives the chart, so it is cleared before another test could meet
    // it.
    CDlg_GearChartJunior::SetSettingsRunner({});
    EXPECT_EQ(FileValue(env.Ini(), "Tires", "Tire_0000"), "51.97");
    CDlg_GearChartJunior again(&run, env.Ini(), nullptr);
    again.show();
    stepAround(again, "next opening");
    windowfit::Save(again, "gear_chart_junior_rounded_wheel");
}

TEST(GearChart, RunValuesOutsideTheListsOpenWithoutAUsedCell)
{
    VehicleSettings env(0);
    // A driven gear of 0 gives no ratio, so the run has no cell to mark. The chart still opens,
    // still names the run's own values in the explanation, and can still step through the table.
    RUNINFO run = MakeRun(13, 0, 1397.0f);
    CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
    chart.show();
    CXListCtrlGearChart* list = chart.GearTab()->RatioList();
    for (int r = 0; r < list->GetItemCount(); ++r)
        for (int c = 2; c < list->GetColumns(); ++c)
            EXPECT_NE(list->GetItemBkColor(r, c), kRed) << r << "," << c;
    ClickCell(list, 0, 2);
    EXPECT_TRUE(chart.GearTab()->ExplainText().startsWith(" Used ratio: wheel 55.00 - drive 13 - driven 0\n"));
    Child<QPushButton>(chart.GearTab(), "1695")->click();
    EXPECT_FALSE(chart.GearTab()->StepText().isEmpty());
}

TEST(GearChart, AWheelMissingFromTheListGetsItsOwnTab)
{
    VehicleSettings env(0);
    // Dividing by the inch factor gives the millimetres that the chart turns back into 57 inches.
    RUNINFO run = MakeRun(13, 80, 57.0f / 0.03937008f);
    CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
    EXPECT_EQ(TabTitles(chart.GearTab()->TabBar()),
              (QStringList{"55.00", "56.00", "56.50", "57.00", "58.00", "60.00"}));
    // The added wheel takes its sorted place, tab 3 between 56.50 and 58.00, and that tab is
    // opened. It is also saved to the file at once, without a visit to the settings.
    EXPECT_EQ(chart.GearTab()->TabBar()->currentIndex(), 3);
    EXPECT_EQ(FileValue(env.Ini(), "Tires", "Tire_0003"), "57");
}

TEST(GearChart, AWheelWithinTwoDecimalsOfAListedOneIsThatWheel)
{
    VehicleSettings env(0);
    // 0.005 inches away from the listed 55.00: the run uses that tab, and the file still holds
    // five wheels.
    RUNINFO run = MakeRun(13, 80, 55.005f / 0.03937008f);
    CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
    EXPECT_EQ(TabTitles(chart.GearTab()->TabBar()), (QStringList{"55.00", "56.00", "56.50", "58.00", "60.00"}));
    EXPECT_EQ(chart.GearTab()->TabBar()->currentIndex(), 0);
    EXPECT_EQ(FileValue(env.Ini(), "Tires", "Nsizes"), "5");
}

TEST(GearChart, SettingsChangesShowEvenAfterEscape)
{
    VehicleSettings env(0);
    RUNINFO run = MakeRun(13, 80, 1397.0f);
    CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
    // Edits the file through the real settings dialog, then reports Rejected as Escape would. The
    // added gear is already saved by then, so the chart must read the file again whatever the
    // result is.
    CDlg_GearChartJunior::SetSettingsRunner([](const std::filesystem::path& file) {
        CDlg_GearSettings settings(file, nullptr);
        settings.findChild<QLineEdit*>("1701")->setText("12");
        settings.findChild<QPushButton*>("1677")->click();
        windowfit::Save(settings, "gear_settings_edited");
        return static_cast<int>(QDialog::Rejected);
    });
    chart.OnSettings();
    CDlg_GearChartJunior::SetSettingsRunner({});
    CXListCtrlGearChart* list = chart.GearTab()->RatioList();
    // Two leading columns and five drive gears. The new 12 stands before 13, so the used cell
    // moves from column 3 to column 4 and the red mark has to follow it.
    ASSERT_EQ(list->GetColumns(), 7);
    EXPECT_EQ(list->GetItemText(1, 4), "13/80");
    EXPECT_EQ(list->GetItemBkColor(1, 4), kRed);
}

TEST(GearChart, WindowRectangleIsRestoredAtTheNextOpening)
{
    VehicleSettings env(0);
    RUNINFO run = MakeRun(13, 80, 1397.0f);
    {
        CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
        // The size lies within the chart's limits of 500 x 300 and 1000 x 800; a size outside them
        // would be clamped and could not come back unchanged.
        chart.setGeometry(120, 130, 640, 420);
    }
    EXPECT_EQ(FileValue(env.Ini(), "Dialog", "width"), "640");
    CDlg_GearChartJunior again(&run, env.Ini(), nullptr);
    EXPECT_EQ(again.geometry(), QRect(120, 130, 640, 420));
}

}  // namespace

namespace {

QStringList DrivenRows(CXListCtrlGearChart* list)
{
    QStringList out;
    for (int r = 0; r < list->GetItemCount(); ++r)
        out << list->GetItemText(r, 1);
    return out;
}

// A driven gear added in the settings shows once in the chart, in its place.
TEST(GearChart, DrivenGearAddedInTheSettingsShowsOnceInOrder)
{
    VehicleSettings env(0);
    // 50 is not among the default driven gears, so the chart adds the run's own gear as the first
    // row.
    RUNINFO run = MakeRun(13, 50, 1397.0f);
    CDlg_GearChartJunior chart(&run, env.Ini(), nullptr);
    chart.show();
    CXListCtrlGearChart* list = chart.GearTab()->RatioList();
    EXPECT_EQ(DrivenRows(list), (QStringList{"50", "70", "80", "85", "90"}));
    QStringList held;
    // The list is captured by reference, so the runner must be cleared before that variable goes
    // away. The rows are copied while the settings dialog still exists.
    CDlg_GearChartJunior::SetSettingsRunner([&held](const std::filesystem::path& file) {
        CDlg_GearSettings settings(file, nullptr);
        settings.findChild<QLineEdit*>("1707")->setText("60");
        settings.findChild<QPushButton*>("1679")->click();
        held = Rows(settings.findChild<QListWidget*>("1006"));
        return static_cast<int>(QDialog::Accepted);
    });
    chart.OnSettings();
    CDlg_GearChartJunior::SetSettingsRunner({});
    // The settings list 50 as well, which shows that the chart had saved the run's gear to the
    // file. 60 then goes in after it, so the used cell stays in row 0.
    EXPECT_EQ(held, (QStringList{"50", "60", "70", "80", "85", "90"}));
    EXPECT_EQ(DrivenRows(list), held);
    EXPECT_EQ(list->GetItemBkColor(0, 3), kRed);
}

// ------------------------------------------------------------------ plain gear chart

// The plain gear chart is a frame captioned "Dialog" of 291 x 222 dialog
// units with "OK" above "Cancel" at its top right.
TEST(GearChartRegular, CaptionSizeAndButtonsAtTheTopRight)
{
    CDlg_GearChartRegular dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, eventturns::kBoundMs));
    EXPECT_EQ(dialog.objectName(), "182");
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    // Dialog units: a quarter of the average letter width, an eighth of the
    // character height.
    const QFontMetrics metrics(dialog.font());
    const double letter =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    // The tolerances allow for rounding in the font's measures: one pixel more or less in the
    // letter width changes the width by 291 / 4, and one in the character height changes the
    // height by 222 / 8.
    EXPECT_NEAR(dialog.width(), 291 * letter / 4, 291 / 4.0);
    EXPECT_NEAR(dialog.height(), 222.0 * metrics.height() / 8, 222 / 8.0);

    QPushButton* ok = Child<QPushButton>(&dialog, "1");
    QPushButton* cancel = Child<QPushButton>(&dialog, "2");
    // Both pointers are used from here on, so the test stops if either button is missing.
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(cancel->text(), "Cancel");
    const QRect okAt = ok->geometry(), cancelAt = cancel->geometry();
    EXPECT_LT(okAt.top(), dialog.height() / 8);
    EXPECT_LT(okAt.bottom(), cancelAt.top());
    EXPECT_LT(cancelAt.bottom(), dialog.height() / 3);
    for (const QRect& r : {okAt, cancelAt}) {
        EXPECT_GT(r.left(), dialog.width() * 2 / 3);
        EXPECT_GT(r.right(), dialog.width() - 20);
    }

    struct Case {
        const char* what;
        std::function<void()> act;
        int result;
    } cases[] = {
        {"OK", [&] { QTest::mouseClick(ok, Qt::LeftButton); }, QDialog::Accepted},
        {"Cancel", [&] { QTest::mouseClick(cancel, Qt::LeftButton); }, QDialog::Rejected},
        {"Escape", [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }, QDialog::Rejected},
        {"Return", [&] { QTest::keyClick(&dialog, Qt::Key_Return); }, QDialog::Accepted},
    };
    for (const Case& c : cases) {
        // -1 is neither Accepted nor Rejected, so a result left over from the case before cannot
        // pass for this one. The dialog is shown again because the previous action closed it.
        dialog.setResult(-1);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, eventturns::kBoundMs)) << c.what;
        c.act();
        EXPECT_FALSE(dialog.isVisible()) << c.what;
        EXPECT_EQ(dialog.result(), c.result) << c.what;
    }
}

// The gear chart list's own message is registered at the program's start:
// its number is taken and no later registration gets it.
TEST(GearChart, ListMessageIsRegisteredAtStart)
{
    EXPECT_GE(WM_XLISTCTRLGEARCHART_BTN_LBUTTONDOWN, static_cast<int>(QEvent::User));
    EXPECT_LE(WM_XLISTCTRLGEARCHART_BTN_LBUTTONDOWN, static_cast<int>(QEvent::MaxUser));
    // Qt returns the requested number if it is still free and another one if it is taken, so a
    // different answer shows that the number was registered before.
    EXPECT_NE(QEvent::registerEventType(WM_XLISTCTRLGEARCHART_BTN_LBUTTONDOWN), WM_XLISTCTRLGEARCHART_BTN_LBUTTONDOWN);
}

}  // namespace
