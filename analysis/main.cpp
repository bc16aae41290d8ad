// DragPelmora: the analysis program.
#include <memory>

#include "_common_code/xwinapp/widgetmap.h"
#include "_common_code/xwinapp/xapplication.h"
#include "analysis/pelmoraapp.h"
#include "analysis/pelmoraviews.h"
#include "platform/settings_writes.h"

int main(int argc, char** argv)
{
    CXApplication application(argc, argv);
    CXApplication::setApplicationName(QStringLiteral("DragPelmora"));
    CXApplication::setDesktopFileName(QStringLiteral("dragpelmora"));
    pelmora::InstallMessageBoxHandler();
    pelmora::StartWidgetMapOnRequest(&application);

    RegisterPelmoraViews();
    auto app = std::make_unique<CPelmoraApp>();
    app->EnableCrashReport();
    // The start and the end run outside the event loop: what escapes them is
    // told as an escaped command is, and the program ends in order.
    int started = 0;
    const bool ran = CXApplication::RunOutsideLoop([&] { started = app->InitInstance(); });
    if (!ran || !started) {
        CXApplication::RunOutsideLoop([&] { app->ExitInstance(); });
        return ran ? 0 : 1;
    }
    const int code = CXApplication::exec();
    int exitCode = 0;
    {
        // The windows write their placement and sizes as they go: told once, after the last.
        const pelmora::SettingsSaveAction endWrites(pelmora::SettingsSaveAction::kProgramOwn);
        if (!CXApplication::RunOutsideLoop([&] {
                exitCode = app->ExitInstance();
                app.reset();
            }))
            exitCode = 1;
    }
    return code != 0 ? code : exitCode;
}
