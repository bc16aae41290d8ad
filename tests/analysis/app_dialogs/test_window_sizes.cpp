// The small dialogs of the analysis program show every control whole at
// their default size and at their smallest, and fit a small screen.
#include <gtest/gtest.h>

#include "analysis/app_dialogs/dlg_custype.h"
#include "analysis/app_dialogs/dlg_findmanuals.h"
#include "analysis/app_dialogs/dlg_plotsettings.h"
#include "analysis/app_dialogs/dlg_preferences.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/window_fit.h"

namespace {

class AppDialogSizes : public ::testing::Test {
protected:
    AppDialogSizes() { pelmora::SetProgramFolderOverride(folder_.Path()); }
    ~AppDialogSizes() override { pelmora::SetProgramFolderOverride({}); }

private:
    pelmora::testing::TempFolder folder_;
};

TEST_F(AppDialogSizes, EveryDialogFitsAtDefaultAndMinimumSize)
{
    {
        int kind = 0;
        CDlg_custype dialog(kind);
        windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "custype");
    }
    {
        CDlg_FindManuals dialog;
        windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "find_manuals");
    }
    {
        CDlg_PlotSettings dialog;
        windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "plot_settings");
    }
    {
        CDlg_Preferences dialog;
        windowfit::ExpectFitsAtDefaultAndMinimum(dialog, "preferences");
    }
}

}  // namespace
