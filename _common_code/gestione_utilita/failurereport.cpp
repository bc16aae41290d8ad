/*
 * Builds the text of a failure and shows it in a warning box. A file failure travels as a cause
 * number: an errno value is mapped to a cause, and the cause picks a sentence for the report.
 * Other failures are described by their kind, and the lines of their report depend on what is
 * known about them. Building the text is separate from showing it and keeps no state.
 */
#include "_common_code/gestione_utilita/failurereport.h"

#include <cerrno>

#include "platform/notifier.h"

namespace pelmora {

std::string FileExceptionCauseText(int cause)
{
    // The index is the cause, so the order is fixed: FileExceptionCauseOfError returns positions
    // in this table. ENOSPC gives 13, which reads "The disk is full."
    static const char* const kTexts[] = {
        "No error occurred.",
        "An unspecified error occurred.",
        "The file could not be located.",
        "All or part of the path is invalid.",
        "The permitted number of open files was exceeded.",
        "The file could not be accessed.",
        "There was an attempt to use an invalid file handle.",
        "The current working directory cannot be removed.",
        "There are no more directory entries.",
        "There was an error trying to set the file pointer.",
        "There was a hardware error.",
        "A shared region of the file was locked.",
        "There was an attempt to lock a region that was already locked.",
        "The disk is full.",
        "The end of file was reached.",
    };
    // The upper bound is the last index of the table and must grow with it.
    return (cause >= 0 && cause <= 14) ? kTexts[cause] : std::string();
}

int FileExceptionCauseOfError(int error)
{
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case EIO: return 10;
    case ENOSPC:
    case EDQUOT: return 13;
    default: return 1;
    }
}

std::string FileExceptionReportText(const std::string& message, const FileException& e, const std::string& function)
{
    // A cause outside the table leaves an empty line here; the function and file lines still
    // follow.
    return message + "\n\n" + FileExceptionCauseText(e.cause) + "\n" + "QEL Function: " + function + "\n" +
           "QEL File: " + e.fileName;
}

std::string ExceptionReportText(const std::string& message, const std::string& function, const ExceptionInfo* e)
{
    // Either text may stay empty, and an empty one drops its line below: a Memory failure ends at
    // the function line, and Other has no Error line.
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
        // With no default case, a kind added to the enum but not here would also be reported
        // without an Error line.
        case ExceptionKind::Other: break;
        }
    }
    std::string text = message + "\n\n";
    if (!kindText.empty())
        text += "Error: " + kindText + "\n";
    // A null e has no text to quote, so the Cause line is left out; an empty message still gets
    // the label. The cut at 255 leaves shorter messages whole.
    if (e)
        text += "Cause: " + e->errorMessage.substr(0, 255) + "\n";
    text += "QEL Function: " + function;
    // The newline goes before the details, so the report does not end with a line break.
    if (!detail.empty())
        text += "\n" + detail;
    return text;
}

void ReportFileException(const std::string& message, const FileException& e, const std::string& function)
{
    ShowMessage(FileExceptionReportText(message, e, function), MessageIcon::Warning);
}

// A null e may be passed on as it is: ExceptionReportText has its own wording for it.
void ReportException(const std::string& message, const std::string& function, const ExceptionInfo* e)
{
    ShowMessage(ExceptionReportText(message, function, e), MessageIcon::Warning);
}

}  // namespace pelmora
