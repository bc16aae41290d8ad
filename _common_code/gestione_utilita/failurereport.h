#pragma once
// The two reports of a failure that the program gives the user: a file that
// could not be read or written (its cause, the operation and the file), and
// any other failure (its kind, its own text, the operation and the details of
// its kind). Both are shown with a warning icon through the notifier.
#include <string>

namespace pelmora {

// A file failure as reported to the user: its cause (0..14) and the file.
struct FileException {
    int cause = 0;
    std::string fileName;
};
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

// The text of a cause; empty outside 0..14.
std::string FileExceptionCauseText(int cause);
// The cause (0..14) of a file failure the system gave as an errno value;
// 0 and what has no cause of its own are an unspecified error (1).
int FileExceptionCauseOfError(int error);
std::string FileExceptionReportText(const std::string& message, const FileException& e, const std::string& function);
// e null: an unidentified failure.
std::string ExceptionReportText(const std::string& message, const std::string& function, const ExceptionInfo* e);
// Both show their text with a warning icon.
void ReportFileException(const std::string& message, const FileException& e, const std::string& function);
void ReportException(const std::string& message, const std::string& function, const ExceptionInfo* e);

}  // namespace pelmora
