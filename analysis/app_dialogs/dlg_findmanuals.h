#pragma once
// "Find manuals...": the manuals web page, installing downloaded manuals into
// the HELP folder, and where a PDF reader comes from.
#include <QDialog>
#include <QIcon>

#include <string>
#include <vector>

class CDlg_FindManuals : public QDialog {
    Q_OBJECT
public:
    explicit CDlg_FindManuals(QWidget* parent = nullptr);

    // The page the manuals button opens.
    static std::string ManualsPageAddress();
    // The PDF reader vendor's download page.
    static std::string ReaderPageAddress();
    // The picture beside the manuals web page button.
    static QIcon ManualIcon();

    void OnManualsWebPage();     // 1666
    void OnInstallManuals();     // 1667
    void OnReaderWebPage();      // 1668

    // Copies the correctly named manuals among `files` into HELP (created
    // when missing), refusing the others and telling which copies failed.
    // Returns the number installed.
    static int InstallManualFiles(const std::vector<std::string>& files, const std::string& appName);
};
