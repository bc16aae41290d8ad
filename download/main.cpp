// QelDownload: downloads the logger's memory, names and saves the test, and
// hands it to DragPelmora.
#include <string>

#include "_common_code/xwinapp/xapplication.h"
#include "download/qeldownloadapp.h"

int main(int argc, char** argv) {
    CXApplication application(argc, argv);
    application.setApplicationName("QelDownload");
    pelmora::InstallMessageBoxHandler();
    // The switches are one text split at "[#]": arguments join with blanks,
    // as the shell hands a program its command line.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += " ";
        commandLine += argv[i];
    }
    qeldownload::CQelDownloadApp app;
    app.SetCommandLine(commandLine);
    // The dialog runs inside the start: what escapes the start itself is told
    // as an escaped command is, and the program ends in order.
    int code = 0;
    if (!CXApplication::RunOutsideLoop([&] { code = app.InitInstance(); })) code = 1;
    return code;
}
