#pragma once
// How the application base's file boxes are run. By default the box is shown
// and waited for; a test installs a runner that looks at the box as it was
// set up and answers in the user's place, so that nothing blocks.
#include <QFileDialog>

#include <functional>
#include <string>

namespace qeldownload {

// Gets the box set up for its question; returns the chosen path (UTF-8), or
// empty for Cancel.
using FileDialogRunner = std::function<std::string(QFileDialog& dialog)>;
void SetFileDialogRunner(FileDialogRunner runner);  // empty: the box itself

// The filter of both boxes: every file, whatever its name.
inline constexpr const char* kAllFilesFilter = "All Files (*)";

}  // namespace qeldownload
