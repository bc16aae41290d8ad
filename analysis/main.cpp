// DragPelmora: the analysis program.
#include <memory>
#include <optional>

#include "_common_code/xwinapp/widgetmap.h"
#include "_common_code/xwinapp/xapplication.h"
#include "analysis/core/dbselection.h"
#include "analysis/mainframe.h"
#include "analysis/pelmoraapp.h"
#include "analysis/pelmoraviews.h"
#include "platform/settings_writes.h"

int main(int argc, char** argv)
{
    CXApplication application(argc, argv);
    CXApplication::setApplicationName(QStringLiteral("DragPelmora"));
    CXApplication::setDesktopFileName(QStringLiteral("dragpelmora"));
    pelmora::InstallMessageBoxHandler();
    pelmora::InstallProgressBoxHandler();
    pelmora::StartWidgetMapOnRequest(&application);

    RegisterPelmoraViews();
    auto app = std::make_unique<CPelmoraApp>();
    app->EnableCrashReport();
    // The start and the end run outside the event loop: what escapes them is
    // told as an escaped command is, and the program ends in order.
    int started = 0;
    const bool ran = CXApplication::RunOutsideLoop([&] { started = app->InitInstance(); });
    if (!ran || !started) {
        CXApplication::RunOutsideLoop([&] {
            app->ExitInstance();
            CDBSelection::Release();
        });
        // A start that could not run (a database that cannot be opened) is a
        // failure to whoever started the program; handing over to the
        // instance already running is not.
        return ran && !app->StartFailed() ? 0 : 1;
    }
    // Closing the main window ends the program: what its close and the end
    // write of their own accord (window placement, panel sizes, personal
    // selections) and cannot is told in one message, after the last of them.
    std::optional<pelmora::SettingsSaveAction> endWrites;
    const auto beginEnd = [&] {
        if (!endWrites)
            endWrites.emplace(pelmora::SettingsSaveAction::kProgramEnd);
    };
    QObject::connect(app->GetMainFrame(), &CMainFrame::programEnding, beginEnd);
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, [&] {
        if (app && app->GetMainFrame() && !app->GetMainFrame()->isVisible())
            beginEnd();
    });
    const int code = CXApplication::exec();
    beginEnd();
    int exitCode = 0;
    if (!CXApplication::RunOutsideLoop([&] {
            exitCode = app->ExitInstance();
            // The personal selections are written here, while a message can
            // still be shown: nothing writes settings once main has returned.
            CDBSelection::Release();
            app.reset();
        }))
        exitCode = 1;
    endWrites.reset();
    return code != 0 ? code : exitCode;
}
