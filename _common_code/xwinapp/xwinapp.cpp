#include "_common_code/xwinapp/xwinapp.h"

#include <QObject>
#include <QWidget>

#include <filesystem>

#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "_common_code/xwinapp/crashreport.h"
#include "_common_code/xwinapp/dlg_aboutrt.h"
#include "_common_code/xwinapp/instance_keys.h"
#include "_common_code/xwinapp/single_instance.h"
#include "_common_code/xwinapp/xexceptionhandler.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/session.h"

namespace {

constexpr const char* kBugSection = "Bug_Trace";
constexpr const char* kBugKey = "ErrorNumber";
constexpr const char* kPreviewSection = "Settings";
constexpr const char* kPreviewKey = "PreviewPages";
constexpr int kMaxErrorNumber = pelmora::kMaxCrashReportNumber;

CXWinApp* g_currentApp = nullptr;

CXWinApp::UrlOpener& Opener()
{
    static CXWinApp::UrlOpener opener;
    return opener;
}

}  // namespace

CXWinApp::CXWinApp(std::string appName, std::string releaseText, std::string buildText, std::string iniFileName,
                   std::string reportSuffix, std::string dumpSuffix, bool singleInstance, std::string mutexBaseName)
    : m_appName(std::move(appName)),
      m_releaseText(std::move(releaseText)),
      m_buildText(std::move(buildText)),
      m_iniFileName(std::move(iniFileName)),
      m_reportSuffix(std::move(reportSuffix)),
      m_dumpSuffix(std::move(dumpSuffix)),
      m_singleInstance(singleInstance),
      m_mutexBaseName(std::move(mutexBaseName))
{
    // A second object (a second start being refused) does not take over.
    if (!g_currentApp)
        g_currentApp = this;
}

CXWinApp::~CXWinApp()
{
    if (g_currentApp == this)
        g_currentApp = nullptr;
}

CXWinApp* CXWinApp::Current() { return g_currentApp; }

std::string CXWinApp::GetProfilePath() const
{
    return m_iniFilePath.empty() ? (pelmora::ProgramFolder() / m_iniFileName).string() : m_iniFilePath;
}

const char* CXWinApp::WebSiteAddress() { return "www.dragpelmora.example"; }

const char* CXWinApp::CreditText()
{
    return "Data analysis for drag-racing data loggers.\n"
           "Built with Qt, SQLite and libusb.";
}

void CXWinApp::SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

std::string CXWinApp::BuildInstanceName(const std::string& base, int kind)
{
    return pelmora::InstanceName(base, kind);
}

int CXWinApp::InitInstance()
{
    if (m_singleInstance) {
        m_instance = std::make_unique<pelmora::SingleInstance>(
            QString::fromStdString(BuildInstanceName(m_mutexBaseName, 3)));
        if (!m_instance->Acquire(QByteArrayLiteral("activate"))) {
            m_instance.reset();
            return 0;
        }
        QObject::connect(m_instance.get(), &pelmora::SingleInstance::activationRequested, m_instance.get(),
                         [this](const QByteArray&) { ActivateMainWindow(); });
    }
    m_iniFilePath = (pelmora::ProgramFolder() / m_iniFileName).string();
    std::error_code ec;
    if (std::filesystem::is_regular_file(m_iniFilePath, ec))
        m_firstRun = 0;
    m_previewPages = pelmora::profile::GetInt(m_iniFilePath, kPreviewSection, kPreviewKey, 0);
    return 1;
}

int CXWinApp::ExitInstance()
{
    if (m_previewPagesChanged && !m_iniFilePath.empty())
        pelmora::profile::WriteString(m_iniFilePath, kPreviewSection, kPreviewKey,
                                      pelmora::FormatC("%d", m_previewPages));
    m_previewPagesChanged = false;
    return 0;
}

void CXWinApp::SetPreviewPages(int pages)
{
    if (pages == GetPreviewPages())
        return;
    m_previewPages = pages;
    m_previewPagesChanged = true;
}

void CXWinApp::ActivateMainWindow()
{
    QWidget* window = m_mainWindow;
    if (!window)
        return;  // still starting: nothing to bring forward yet
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

bool CXWinApp::ActivateDownloadInstance()
{
    return pelmora::SingleInstance::AskToComeForward(QString::fromLatin1(pelmora::kDownloadInstanceKey),
                                                     kInstanceAnswerMs);
}

bool CXWinApp::ActivateThirdInstance()
{
    // No program of this suite listens under that name: it answers only
    // when such a program of the family runs for this user.
    return pelmora::SingleInstance::AskToComeForward(QString::fromLatin1(pelmora::kThirdInstanceKey),
                                                     kInstanceAnswerMs);
}

int CXWinApp::OpenUrlInBrowser(const std::string& address)
{
    std::string url = address;
    if (url.find("://") == std::string::npos && url.rfind("mailto:", 0) != 0)
        url = "http://" + url;
    if (Opener())
        return Opener()(url) ? 0 : 2;
    // The desktop is asked which browser is set first: handing the address
    // over blindly reports success even when nothing can show it.
    return CQELGestioneUtility::OpenInBrowser(url);
}

bool CXWinApp::OpenWebSite(const std::string& address)
{
    const int result = OpenUrlInBrowser(address);
    if (result == 1)
        pelmora::ShowMessage("The desktop is unable to locate your default internet browser.\nPlease visit website '" +
                                 address + "'",
                             pelmora::MessageIcon::Warning);
    else if (result == 2)
        pelmora::ShowMessage("Your default internet browser is unable to open the QEL website.\nPlease visit website '" +
                                 address + "'",
                             pelmora::MessageIcon::Warning);
    return result == 0;
}

int CXWinApp::ReadErrorNumber(int& number) const
{
    const std::filesystem::path ini = pelmora::ProgramFolder() / m_iniFileName;
    number = pelmora::profile::GetInt(ini, kBugSection, kBugKey, 0);
    if (number < 0)
        number = 0;
    if (number > kMaxErrorNumber)
        number = kMaxErrorNumber;
    return 1;
}

bool CXWinApp::IsErrorNumberStored() const
{
    pelmora::profile::ProfileFile ini(pelmora::ProgramFolder() / m_iniFileName);
    return ini.Load() && ini.HasKey(kBugSection, kBugKey);
}

int CXWinApp::WriteErrorNumber(int number) const
{
    if (number > kMaxErrorNumber)
        number = 0;
    const std::filesystem::path ini = pelmora::ProgramFolder() / m_iniFileName;
    return pelmora::profile::WriteString(ini, kBugSection, kBugKey, pelmora::FormatC("%d", number)) ? 1 : 0;
}

void CXWinApp::WriteCrashReport(CXExceptionHandler* e)
{
    std::string description, system, modules;
    e->GetExceptionDescription(description);
    e->GetSystemDescription(system);
    e->GetModuleList(modules);

    int number = 0;
    ReadErrorNumber(number);
    const std::string folder = pelmora::ProgramFolder().string();
    const std::string report = pelmora::CrashReportPath(folder, number, m_reportSuffix);
    // Numbered as the signal handler's reports, so that the next start finds
    // it and offers it as it offers theirs.
    const std::string text = GetAppTitle() + "\r\n\r\n" + description + "\r\n\r\n" + system + "\r\n" + modules + "\r\n";
    if (!pelmora::WriteFileAtomically(report, text))
        pelmora::Trace("WriteCrashReport: report not written: " + report + "\n");
    e->WriteMiniDump(pelmora::CrashReportPath(folder, number, m_dumpSuffix), GetAppTitle());

    // The next report, and a later crash of this run, take a number whose
    // files are free.
    const int next = pelmora::FreeCrashReportNumber(folder, number + 1, m_reportSuffix, m_dumpSuffix);
    WriteErrorNumber(next);
    if (pelmora::IsCrashReportInstalled())
        pelmora::InstallCrashReport(folder, next, m_appName, GetAppTitle(), m_reportSuffix, m_dumpSuffix);

    const bool continuable = e->IsContinuable() != 0;
    e->Delete();
    if (continuable)
        return;
    pelmora::ShowMessage("An internal error occurred:\n" + m_appName + " will be terminated!",
                         pelmora::MessageIcon::Error, pelmora::ButtonsOk);
    // The windows go with the process: closing them would run their own
    // writes after a fault that left the program's state in doubt.
    std::_Exit(EXIT_FAILURE);
}

void CXWinApp::OnAppAbout(QWidget* parent)
{
    CDlg_AboutRT box(m_appName, m_appName + m_releaseText, CreditText(), WebSiteAddress(), parent);
    box.DoModal();
}
