#pragma once
// The utility operations that need the desktop: the folder picker, the
// program's default font and the two boxes that report exceptions (the file
// one in file_exception.h, which needs no desktop).
#include <QFont>

#include <functional>
#include <optional>
#include <string>

#include "_common_code/gestione_utilita/file_exception.h"

class QWidget;

namespace pelmora {

// Shows the folder picker; the chosen folder without one trailing '/' (the
// root stays "/"), or an empty text when cancelled.
std::string BrowseForFolder(QWidget* owner, const std::string& title);
// Replaces the picker (tests): gets the title, returns the folder or "".
using FolderChooser = std::function<std::string(QWidget* owner, const std::string& title)>;
void SetFolderChooser(FolderChooser chooser);

// Creates "Arial", 14 pixels high, normal weight, when the object holds no
// font yet; a font already there is left unchanged.
void CreateDefaultFont(std::optional<QFont>& font);

// The kinds of failure ReportException tells apart.
enum class ExceptionKind { Archive, Database, File, Ole, OleDispatch, Memory, NotSupported, Resource, User, Other };
struct ExceptionInfo {
    ExceptionKind kind = ExceptionKind::Other;
    std::string errorMessage;   // the failure's own text
    std::string fileName;       // archive and file failures
    int returnCode = 0;         // database failures
    std::string errorText;      // database failures
    std::string stateText;      // database failures
};

// e null: an unidentified failure.
std::string ExceptionReportText(const std::string& message, const std::string& function, const ExceptionInfo* e);
// Shows its text with a warning icon, as ReportFileException does.
void ReportException(const std::string& message, const std::string& function, const ExceptionInfo* e);

}  // namespace pelmora
