#include "analysis/app_dialogs/dlg_findmanuals.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "_common_code/xwinapp/xwinapp.h"
#include "analysis/app_dialogs/file_choosers.h"
#include "platform/notifier.h"

namespace fs = std::filesystem;

// The library's pictures are linked in only when something asks for them.
static void InitAppDialogResources() { Q_INIT_RESOURCE(app_dialogs); }

QIcon CDlg_FindManuals::ManualIcon() {
    InitAppDialogResources();
    return QIcon(QStringLiteral(":/app_dialogs/manual.svg"));
}

namespace {

constexpr int kManualKind = 7;

std::string AppName() {
    const CXWinApp* app = CXWinApp::Current();
    return app && !app->GetAppName().empty() ? app->GetAppName() : std::string("DragPelmora");
}

QGroupBox* Step(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QGridLayout(box);
    auto* label = new QLabel(text, box);
    label->setWordWrap(true);
    label->setMinimumWidth(420);
    layout->addWidget(label, 0, 0, 1, 3);
    return box;
}

QPushButton* Button(QGroupBox* box, const char* id, const QString& text, int column) {
    auto* button = new QPushButton(text, box);
    button->setObjectName(QString::fromLatin1(id));
    static_cast<QGridLayout*>(box->layout())->addWidget(button, 1, column);
    return button;
}

}  // namespace

std::string CDlg_FindManuals::ManualsPageAddress() {
    return std::string("http://") + CXWinApp::WebSiteAddress() + "/660/software/";
}

std::string CDlg_FindManuals::ReaderPageAddress() { return "http://www.adobe.com/products/acrobat/readstep2.html"; }

CDlg_FindManuals::CDlg_FindManuals(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Find manuals..."));
    auto* layout = new QVBoxLayout(this);

    QGroupBox* web = Step(this, QStringLiteral("1) Find manuals on the web"),
                          QStringLiteral("Click the 'QEL manuals webpage...' button down here to download the latest "
                                         "version available of Pelmora manual and QEL dragster products information "
                                         "sheets"));
    auto* icon = new QLabel(web);
    icon->setObjectName(QStringLiteral("manual_icon"));
    icon->setPixmap(ManualIcon().pixmap(32, 32));
    static_cast<QGridLayout*>(web->layout())->addWidget(icon, 1, 0);
    connect(Button(web, "1666", QStringLiteral("QEL manuals webpage..."), 2), &QPushButton::clicked, this,
            &CDlg_FindManuals::OnManualsWebPage);
    layout->addWidget(web);

    QGroupBox* install = Step(this, QStringLiteral("2) Install a downloaded manual"),
                              QStringLiteral("Click the 'Install downloaded manual file(s)...' button down here to "
                                             "properly configure Pelmora in order to correctly open manual file(s)"));
    connect(Button(install, "1667", QStringLiteral("Install downloaded manual file(s)..."), 2), &QPushButton::clicked,
            this, &CDlg_FindManuals::OnInstallManuals);
    layout->addWidget(install);

    // The PDF reader comes from the system's own software or the vendor's
    // download page, not from a disc.
    QGroupBox* reader = Step(this, QStringLiteral("[ 3) Get a PDF reader ]"),
                             QStringLiteral("The manual is a PDF file. If no PDF reader is installed, install one "
                                            "with your system's software manager, then click again on the help "
                                            "menu."));
    connect(Button(reader, "1668", QStringLiteral("Download from Adobe website..."), 2), &QPushButton::clicked, this,
            &CDlg_FindManuals::OnReaderWebPage);
    layout->addWidget(reader);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // A layout's minimum ignores the height that wrapped texts need; at its
    // narrowest the dialog needs the height it starts with, and wider it
    // needs less, so that is its smallest.
    ensurePolished();
    setMinimumSize(sizeHint());
}

void CDlg_FindManuals::OnManualsWebPage() { CQELGestioneUtility::OpenInBrowserOrTell(ManualsPageAddress(), true); }

void CDlg_FindManuals::OnReaderWebPage() { CQELGestioneUtility::OpenInBrowserOrTell(ReaderPageAddress(), true); }

void CDlg_FindManuals::OnInstallManuals() {
    const QStringList chosen =
        pelmora::ChooseFilesToOpen(this, QStringLiteral("PDF Files (.pdf ) (*.pdf)"), QString(), true);
    if (chosen.isEmpty()) return;
    std::vector<std::string> files;
    for (const QString& f : chosen) files.push_back(f.toStdString());
    InstallManualFiles(files, AppName());
}

int CDlg_FindManuals::InstallManualFiles(const std::vector<std::string>& files, const std::string& appName) {
    int installed = 0;
    for (const std::string& file : files) {
        const std::string name = fs::path(file).filename().string();
        const std::string target = CQELGestioneUtility::GetHelpPath(name);
        if (CQELGestioneUtility::IsManualFile(kManualKind, target) != 1) {
            pelmora::ShowMessage("The file '" + name + "' is not a valid " + appName + " help file.",
                                 pelmora::MessageIcon::Warning);
            continue;
        }
        // HELP is not made by the installation of the program; without it
        // every copy would fail.
        std::error_code ec;
        fs::create_directories(CQELGestioneUtility::GetHelpPath(), ec);
        const bool same = fs::equivalent(file, target, ec);
        ec.clear();
        if (same || fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec)) {
            ++installed;
        } else {
            pelmora::ShowMessage("The file '" + name + "' could not be copied into '" +
                                     CQELGestioneUtility::GetHelpPath() + "'.\n" + ec.message(),
                                 pelmora::MessageIcon::Warning);
        }
    }
    if (installed > 0)
        pelmora::ShowMessage(appName + " help correctly installed." +
                                 "Close the 'Find manuals...' dialog window and click again on " + appName +
                                 " help menu.",
                             pelmora::MessageIcon::Information);
    return installed;
}
