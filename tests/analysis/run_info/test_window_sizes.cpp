// The run dialogs show every control whole at their default size and at
// their smallest, and fit a small screen.
#include <cstring>

#include "analysis/run_info/dlg_generalinfo.h"
#include "analysis/run_info/dlg_properties.h"
#include "analysis/run_info/dlg_runperformance.h"
#include "analysis/run_info/dlg_settingstachreadings.h"
#include "analysis/run_info/dlg_weathercondition.h"
#include "analysis/run_info/dlgetprediction.h"
#include "tests/analysis/core/doc_fixture.h"
#include "tests/support/window_fit.h"

namespace {

// Adds nothing to its base, which supplies settings_, Doc() and path_ to the test.
class RunDialogSizes : public doctest::DocumentWithDatabase {};

TEST_F(RunDialogSizes, EveryDialogFitsAtDefaultAndMinimumSize)
{
    // The vehicle type is set before the dialogs are built because it changes their layout: type
    // 2, for one, labels a row of the performance dialog "Snowmobile Reaction Time".
    for (const int vehicle : {0, 2}) {
        settings_.SetVehicleType(vehicle);
        // The dialogs receive a pointer to this record, so it is declared outside their blocks and
        // outlives each of them.
        RUNINFO run{};
        std::strcpy(run.NOME_RUN, "Elimination 1");
        // Keeps the names of the two passes apart, such as "weather_0" and "weather_2".
        const std::string v = std::to_string(vehicle);
        {
            CDlg_GeneralInfo dialog(&run, 1);
            windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "general_info_" + v);
        }
        {
            CDlg_RunPerformance dialog(&run, 100);
            windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "run_performance_" + v);
        }
        {
            CDlg_SettingsTachReadings dialog(&run, 200);
            windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "settings_readings_" + v);
        }
        {
            CDlg_WeatherCondition dialog(&run, 400);
            windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "weather_" + v);
        }
    }
    {
        PARGAR header{};
        PARGAR2 header2{};
        std::strcpy(header.testName, "Morning");
        CDlg_Properties dialog(&header, &header2);
        windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "properties");
    }
    {
        // This dialog works on the document instead of a record, so a run is loaded first; if that
        // fails, ASSERT_EQ leaves the test before the dialog is built.
        ASSERT_EQ(Doc().LoadRun(path_.string(), 1, 1), 1);
        CDlgETprediction dialog(&Doc());
        windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "et_prediction");
    }
}

}  // namespace
