#pragma once
// "Find manuals...": the manuals web page, installing downloaded manuals into
// the HELP folder, and getting a PDF reader.
#include <QDialog>

#include <string>
#include <vector>

class CDlg_FindManuals : public QDialog {
    Q_OBJECT
public:
    explicit CDlg_FindManuals(QWidget* parent = nullptr);

    // The two pages the buttons open.
    static std::string ManualsPageAddress();
    static std::string ReaderPageAddress();

    void OnManualsWebPage();     // 1666
    void OnInstallManuals();     // 1667
    void OnReaderFromCdRom();    // 1669
    void OnReaderFromWebSite();  // 1668

    // Copies the correctly named manuals among `files` into HELP (created
    // when missing), refusing the others and telling which copies failed.
    // Returns the number installed.
    static int InstallManualFiles(const std::vector<std::string>& files, const std::string& appName);
};
