/*
 * Asks the user for a file to save to or to open. Both XWinApp_KZV methods go through Browse,
 * which sets the box up and hands it to the installed runner, or to RunBox when there is none.
 */
#include "download/file_dialogs.h"

#include <filesystem>

#include "download/qelwinapp.h"

namespace qeldownload {

namespace {

FileDialogRunner& Runner() {
    // Built on first use, so a runner can be installed even while other files' statics are being
    // set up.
    static FileDialogRunner runner;
    return runner;
}

std::string RunBox(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

std::string Browse(bool save, const std::string& proposedName, QWidget* parent) {
    QFileDialog dialog(parent);
    // Files without an extension are files too: the filter shows them all.
    dialog.setNameFilter(kAllFilesFilter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const std::filesystem::path proposed(proposedName);
    // A proposal of /data/run1.drk opens the box in /data with run1.drk selected; a bare run1.drk
    // leaves the folder to the box.
    if (proposed.has_parent_path()) dialog.setDirectory(QString::fromStdString(proposed.parent_path().string()));
    if (proposed.has_filename()) dialog.selectFile(QString::fromStdString(proposed.filename().string()));
    return Runner() ? Runner()(dialog) : RunBox(dialog);
}

}  // namespace

void SetFileDialogRunner(FileDialogRunner runner) { Runner() = std::move(runner); }

std::string XWinApp_KZV::BrowseSaveFile(const std::string& proposedName, QWidget* parent) {
    return Browse(true, proposedName, parent);
}

std::string XWinApp_KZV::BrowseOpenFile(const std::string& proposedName, QWidget* parent) {
    return Browse(false, proposedName, parent);
}

}  // namespace qeldownload
