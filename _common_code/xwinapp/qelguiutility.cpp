#include "_common_code/xwinapp/qelguiutility.h"

#include <QFileDialog>

#include "platform/notifier.h"

namespace pelmora {

namespace {

FolderChooser& Chooser()
{
    static FolderChooser chooser;
    return chooser;
}

}  // namespace

void SetFolderChooser(FolderChooser chooser) { Chooser() = std::move(chooser); }

std::string BrowseForFolder(QWidget* owner, const std::string& title)
{
    std::string folder;
    if (Chooser())
        folder = Chooser()(owner, title);
    else
        folder = QFileDialog::getExistingDirectory(owner, QString::fromStdString(title)).toStdString();
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void CreateDefaultFont(std::optional<QFont>& font)
{
    if (font)
        return;
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(14);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    font = f;
}

std::string ExceptionReportText(const std::string& message, const std::string& function, const ExceptionInfo* e)
{
    std::string kindText;
    std::string detail;
    if (!e) {
        kindText = "Unidentified system exception";
    } else {
        switch (e->kind) {
        case ExceptionKind::Archive:
            kindText = "System Archive exception";
            detail = "File: " + e->fileName;
            break;
        case ExceptionKind::Database:
            kindText = "System DB exception";
            detail = "ODBC return code: " + std::to_string(e->returnCode) + "\n" + "Error description: " + e->errorText +
                     "\n" + "ODBC error code: " + e->stateText;
            break;
        case ExceptionKind::File:
            kindText = "System File exception";
            detail = "File: " + e->fileName;
            break;
        case ExceptionKind::Ole: kindText = "System Ole exception"; break;
        case ExceptionKind::OleDispatch: kindText = "System Ole Dispatch exception"; break;
        case ExceptionKind::Memory: kindText = "System Memory exception"; break;
        case ExceptionKind::NotSupported: kindText = "System Not Supported exception"; break;
        case ExceptionKind::Resource: kindText = "System Resource exception"; break;
        case ExceptionKind::User: kindText = "System User exception"; break;
        case ExceptionKind::Other: break;
        }
    }
    std::string text = message + "\n\n";
    if (!kindText.empty())
        text += "Error: " + kindText + "\n";
    if (e)
        text += "Cause: " + e->errorMessage.substr(0, 255) + "\n";
    text += "QEL Function: " + function;
    if (!detail.empty())
        text += "\n" + detail;
    return text;
}

void ReportException(const std::string& message, const std::string& function, const ExceptionInfo* e)
{
    ShowMessage(ExceptionReportText(message, function, e), MessageIcon::Warning);
}

}  // namespace pelmora
