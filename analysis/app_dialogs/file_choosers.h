#pragma once
// The file-open boxes of the small dialogs, replaceable so that tests never
// block on a modal chooser.
#include <QStringList>

#include <functional>

class QWidget;

namespace pelmora {

// Returns the chosen files (one at most unless `multiple`), none when cancelled.
using OpenFilesChooser =
    std::function<QStringList(QWidget* parent, const QString& filter, const QString& initialName, bool multiple)>;
void SetOpenFilesChooser(OpenFilesChooser chooser);  // empty: the system's box
QStringList ChooseFilesToOpen(QWidget* parent, const QString& filter, const QString& initialName, bool multiple);

}  // namespace pelmora
