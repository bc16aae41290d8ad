/*
 * Turns a system error number into a cause, the cause into a sentence, and the sentence into a
 * report shown with a warning icon. The mapping is a separate step: the report uses the cause
 * already stored in the FileException and does not look at errno.
 */
#include "_common_code/gestione_utilita/file_exception.h"

#include <cerrno>

#include "platform/notifier.h"

namespace pelmora {

int FileExceptionCause(int error)
{
    // Several errors share one cause: missing permission, a read-only file system and a directory
    // used as a file all give 5, "The file could not be accessed."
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

std::string FileExceptionCauseText(int cause)
{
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
    // The range is checked before indexing; 14 is the table's last index, so a new text needs a
    // new bound.
    return (cause >= 0 && cause <= 14) ? kTexts[cause] : std::string();
}

std::string FileExceptionReportText(const std::string& message, const FileException& e, const std::string& function)
{
    return message + "\n\n" + FileExceptionCauseText(e.cause) + "\n" + "QEL Function: " + function + "\n" +
           "QEL File: " + e.fileName;
}

void ReportFileException(const std::string& message, const FileException& e, const std::string& function)
{
    ShowMessage(FileExceptionReportText(message, e, function), MessageIcon::Warning);
}

}  // namespace pelmora
