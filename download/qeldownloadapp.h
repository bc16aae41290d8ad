#pragma once
// The download program's application: one instance per user, the command
// line's switches, and the main dialog, which is the whole program.
#include <memory>
#include <string>

#include "download/download_services.h"
#include "download/qelwinapp.h"

namespace qeldownload {

class LoggerConnection;

class CQelDownloadApp : public XQELWinApp_KZV {
public:
    CQelDownloadApp();
    ~CQelDownloadApp() override;

    // Refuses a second instance of the same user (the first one's window comes
    // forward), reads the switches, and runs the dialog. 0 in every case: the
    // program ends when the dialog closes.
    int InitInstance() override;

    int IsDownloadEnabled() const { return IsDownloadEnabledFlag(); }
    int IsDoNotErase() const { return IsDoNotEraseFlag(); }
    std::string GetVersionText() const { return VersionSwitchText(); }
    int IsNewDriverEnabled() const { return IsNewDriverFlag(); }

    // The services of the dialog for this program: the logger named by the
    // environment, the conversion, and the desktop's file choosers.
    DownloadServices MakeServices();

private:
    std::unique_ptr<LoggerConnection> m_logger;
};

}  // namespace qeldownload
