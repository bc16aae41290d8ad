/*
 * Passes a request for files to the installed chooser if there is one, and otherwise runs Qt's own
 * file dialog.
 */
#include "analysis/app_dialogs/file_choosers.h"

#include <QFileDialog>

namespace pelmora {

namespace {
// A function-local static is built on first use, so a chooser can be installed even during
// start-up.
OpenFilesChooser& Installed() {
    static OpenFilesChooser chooser;
    return chooser;
}
}  // namespace

void SetOpenFilesChooser(OpenFilesChooser chooser) { Installed() = std::move(chooser); }

QStringList ChooseFilesToOpen(QWidget* parent, const QString& filter, const QString& initialName, bool multiple) {
    if (Installed()) return Installed()(parent, filter, initialName, multiple);
    QFileDialog box(parent);
    box.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    box.setNameFilter(filter);
    box.setOption(QFileDialog::ReadOnly, false);
    // A pattern such as "*.jpg" names no file, so only a plain name is preselected.
    if (!initialName.isEmpty() && !initialName.contains('*')) box.selectFile(initialName);
    if (box.exec() != QDialog::Accepted) return {};
    return box.selectedFiles();
}

}  // namespace pelmora
