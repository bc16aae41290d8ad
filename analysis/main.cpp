// DragPelmora: the analysis program.
#include "_common_code/xwinapp/widgetmap.h"
#include "_common_code/xwinapp/xapplication.h"
#include "analysis/pelmoraapp.h"
#include "analysis/pelmoraviews.h"

int main(int argc, char** argv)
{
    CXApplication application(argc, argv);
    CXApplication::setApplicationName(QStringLiteral("DragPelmora"));
    CXApplication::setDesktopFileName(QStringLiteral("dragpelmora"));
    pelmora::InstallMessageBoxHandler();
    pelmora::InstallProgressBoxHandler();
    pelmora::StartWidgetMapOnRequest(&application);

    RegisterPelmoraViews();
    CPelmoraApp app;
    app.EnableCrashReport();
    if (!app.InitInstance()) {
        app.ExitInstance();
        return 0;
    }
    const int code = CXApplication::exec();
    const int exitCode = app.ExitInstance();
    return code != 0 ? code : exitCode;
}
