// The gear settings and the gear chart show every control whole at their
// default size and at their smallest, and fit a small screen.
#include <gtest/gtest.h>

#include <fstream>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/gearing/dlg_gearchartjunior.h"
#include "analysis/gearing/dlg_gearchartregular.h"
#include "analysis/gearing/dlg_gearsettings.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/window_fit.h"

namespace {

// Runs the settings dialog and the junior chart once per vehicle type, since their content may
// depend on it, and the regular chart once.
TEST(GearingWindowSizes, EveryDialogFitsAtDefaultAndMinimumSize)
{
    for (const int vehicle : {0, 1, 2}) {
        pelmora::testing::TempFolder folder;
        pelmora::SetProgramFolderOverride(folder.Path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // ReadVehicleType looks for it.
        std::ofstream(folder.Path() / CPelmoraSettings::kMainIniName) << "[Vehicle]\r\nType=" << vehicle << "\r\n";
        CPelmoraSettings settings;
        settings.ReadVehicleType();
        CPelmoraAppContext context;
        context.settings = &settings;
        // The context holds a pointer to the local settings, so it must be replaced before this
        // pass of the loop ends.
        SetPelmoraAppContext(context);
        const auto ini = folder.Path() / "INIGearSettings.ini";
        const std::string v = std::to_string(vehicle);
        {
            CDlg_GearSettings dialog(ini, nullptr);
            windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "gear_settings_" + v);
        }
        {
            // Declared before the dialog that receives its address, so it is destroyed after it.
            RUNINFO run{};
            run.DRIVE_NUMBER = 15;
            run.DRIVEN_NUMBER = 60;
            run.WHEEL_CIRC = 1320.0f;
            CDlg_GearChartJunior dialog(&run, ini, nullptr);
            windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "gear_chart_" + v);
        }
        // Both dialogs are already gone here, closed by their own blocks while the context was
        // still valid.
        SetPelmoraAppContext({});
        pelmora::SetProgramFolderOverride({});
    }
    CDlg_GearChartRegular regular;
    windowfit::ExpectFitsAtDefaultAndMinimum(regular, "gear_chart_regular");
}

}  // namespace
