#include "_common_code/xwinapp/xmdiframewnd.h"

#include <QEvent>
#include <QPixmap>
#include <QTimer>

#include "_common_code/clogo/logo.h"
#include "_common_code/xwinapp/xwinapp.h"
#include "platform/program_folder.h"

CXMDIFrameWnd::CXMDIFrameWnd(QString logoResource, std::string logoFileName, QWidget* parent)
    : QMainWindow(parent), m_logoResource(std::move(logoResource)), m_logoFileName(std::move(logoFileName))
{
}

CXMDIFrameWnd::~CXMDIFrameWnd() = default;

bool CXMDIFrameWnd::OnCreate()
{
    if (!CreateToolBars())
        return false;
    // Without its picture the frame simply has no logo.
    const QPixmap bitmap(m_logoResource);
    if (bitmap.isNull())
        return true;
    m_logo = new CBitmapButtonLogo(this);
    m_logo->setFixedSize(bitmap.size());
    m_logo->SetPicturePath(QString::fromStdString((pelmora::ProgramFolder() / m_logoFileName).string()));
    connect(m_logo, &CBitmapButtonLogo::logoClicked, this, &CXMDIFrameWnd::OnLogoClick);
    m_logo->show();
    m_logo->RecalcPosition();
    return true;
}

void CXMDIFrameWnd::OnLogoClick()
{
    CXWinApp* app = CXWinApp::Current();
    if (!app)
        return;
    app->OpenWebSite(CXWinApp::WebSiteAddress());
}

void CXMDIFrameWnd::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_logo)
        m_logo->RecalcPosition();
}

bool CXMDIFrameWnd::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    // The toolbar row settles after the layout runs: place the logo again then.
    if (m_logo && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
        QTimer::singleShot(0, m_logo, [logo = m_logo] { logo->RecalcPosition(); });
    return handled;
}
