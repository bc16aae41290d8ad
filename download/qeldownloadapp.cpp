/*
 * Starts the program: takes the single-instance guard, lets the base class start, gathers the
 * switches and runs the dialog until it closes. The dialog reaches the logger, the conversion and
 * the file choosers through the callbacks made here. The app owns the connection behind them, so
 * it outlives the dialog.
 */
#include "download/qeldownloadapp.h"

#include <QFileDialog>

#include "_common_code/xwinapp/single_instance.h"
#include "download/loggerconnection.h"
#include "download/qeldownloaddlg.h"
#include "platform/notifier.h"

namespace qeldownload {

CQelDownloadApp::CQelDownloadApp() = default;
CQelDownloadApp::~CQelDownloadApp() = default;

DownloadServices CQelDownloadApp::MakeServices() {
    DownloadServices services;
    m_logger = LoggerConnection::FromEnvironment();
    m_logger->Wire(services);
    LoggerConnection::WireConversion(services);
    services.chooseTestFile = [](const std::string& initial) {
        // No overwrite question is asked here: Save itself offers a numbered name when the test
        // file exists.
        const QString chosen = QFileDialog::getSaveFileName(nullptr, {}, QString::fromStdString(initial),
                                                            "File DRK (.drk ) (*.drk)", nullptr,
                                                            QFileDialog::DontConfirmOverwrite);
        // A cancelled choice gives back the path the dialog had; the image chooser below gives an
        // empty text instead, which the dialog takes as no choice.
        return chosen.isEmpty() ? initial : chosen.toStdString();
    };
    services.chooseImage = [] {
        return QFileDialog::getOpenFileName(nullptr, {}, {}, "File IMD (.imd ) (*.imd *.IMD)").toStdString();
    };
    return services;
}

int CQelDownloadApp::InitInstance() {
    pelmora::SingleInstance guard(QString::fromStdString(kInstanceBaseName));
    if (SingleInstanceCheck() && !guard.Acquire("activate")) {
        pelmora::ShowMessage(kAnotherInstanceText, pelmora::MessageIcon::Information, pelmora::ButtonsOk,
                             "QelDownload");
        return 0;
    }
    if (!XQELWinApp_KZV::InitInstance()) return 0;
    tagDLG_SELECTION selection;
    selection.vehicle = selection.track = selection.driver = "None";
    DialogStart start;
    start.downloadEnabled = IsDownloadEnabled();
    start.doNotErase = IsDoNotErase();
    start.versionText = GetVersionText();
    start.newDriver = IsNewDriverEnabled();
    CQelDownloadDlg dialog(selection, start, MakeServices());
    // With the dialog as context the connection ends with it, before the guard, which was made
    // first, goes.
    QObject::connect(&guard, &pelmora::SingleInstance::activationRequested, &dialog, [&dialog] {
        // A second start brings this window forward.
        if (dialog.isMinimized()) dialog.showNormal();
        dialog.raise();
        dialog.activateWindow();
    });
    dialog.exec();
    return 0;
}

}  // namespace qeldownload
