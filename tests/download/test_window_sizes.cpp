// The download program's main window shows every control whole at its
// default size and at its smallest, and fits a small screen.
#include <gtest/gtest.h>

#include "dialog_harness.h"
#include "download_fixture.h"
#include "tests/support/window_fit.h"

namespace qeldownload {
namespace {

class DownloadWindowSizes : public testing::DownloadFolder {};

TEST_F(DownloadWindowSizes, MainWindowFitsAtDefaultAndMinimumSize)
{
    CreateDatabase();
    testing::DialogHarness h;
    CQelDownloadDlg& dlg = h.Open();
    windowfit::ExpectFitsAtDefaultAndMinimum(dlg, "qeldownload");
    h.WaitCompleted();
    dlg.resize(dlg.sizeHint());
    windowfit::ExpectFitsAtDefaultAndMinimum(dlg, "qeldownload_done");
}

}  // namespace
}  // namespace qeldownload
