// The windows that write their settings as they go, in their destructors:
// the plot settings panel and the measure information (the main settings
// file), a workspace window (its placement file) and the gear chart (the
// gear settings file). Memory that runs out during such a write is told as a
// write that fails, naming the file, and the program ends in order.
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/gearing/dlg_gearchartjunior.h"
#include "analysis/time_plot/viewforminfo.h"
#include "analysis/time_plot/viewformsetplot.h"
#include "analysis/wndmdichild.h"
#include "platform/notifier.h"
#include "platform/settings_writes.h"
#include "tests/analysis/allocation_failure.h"
#include "tests/analysis/app_fixture.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

using DestructorWrites = AppFixture;

TEST_F(DestructorWrites, AWindowsLastWriteWithoutMemoryIsToldAndTheProgramEndsInOrder)
{
    CPelmoraSettings settings;
    CPelmoraDoc document;
    RUNINFO run{};
    const struct {
        const char* window;
        const char* file;
        std::function<QWidget*()> make;
        bool there = false;  // the file is there before: the next start reads it
    } cases[] = {
        {"the plot settings panel", "DragPelmoraMain.ini",
         [&]() -> QWidget* { return new CViewFormSetPlot(&settings, &document); }},
        {"the measure information", "DragPelmoraMain.ini",
         [&]() -> QWidget* { return new CViewFormInfo(&settings, &document); }},
        {"a workspace window", "DragPelmoraChildWindows.ini",
         []() -> QWidget* {
             auto* frame = new CWndMDIChild(3);
             frame->setWidget(new QWidget);
             frame->PlaceInClient(QRect(0, 0, 1000, 800));
             return frame;
         }},
        {"the gear chart", "INIGearSettings.ini", [&]() -> QWidget* { return new CDlg_GearChartJunior(&run); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int status = childprocess::StatusOfChild([&] {
            ::close(fds[0]);
            pelmora::MessageCapture answer(pelmora::ResultOk);
            QWidget* window = c.make();
            bool failed = false;
            {
                const pelmora::SettingsSaveAction end(pelmora::SettingsSaveAction::kProgramEnd);
                allocationfailure::FailTheNextOnThisThread();
                delete window;
                failed = allocationfailure::HasFailed();
            }
            std::string said = failed ? "" : "no allocation failed|";
            for (const pelmora::Message& message : answer.Messages())
                said += message.text + "|";
            (void)!::write(fds[1], said.data(), said.size());
            ::close(fds[1]);
        });
        ::close(fds[1]);
        std::string said = childprocess::ReadToEnd(fds[0]);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "the program did not end in order: "
                          << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                  : "exit " + std::to_string(WEXITSTATUS(status)));
            continue;
        }
        EXPECT_EQ(said, "The settings file '" + (Folder() / c.file).string() +
                            "' cannot be saved: there was not enough memory to write it.\nClose other programs to "
                            "free some memory before the next start.\nThe program ends now without these settings; "
                            "the next start " +
                            (c.there ? "reads what the file held before"
                                     : "takes the program's defaults, unless the file is there by then") +
                            ".|");
    }
}

}  // namespace
