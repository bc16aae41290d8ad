#pragma once
// The report of a file that could not be read or written, in the words the
// program family uses for it: the caller's message, the cause, the function
// and the file, in a warning box.
#include <string>

namespace pelmora {

// A file failure as reported to the user: its cause (0..14) and the file.
struct FileException {
    int cause = 0;
    std::string fileName;
};

// The cause of a failure from the system's error number (1, unspecified, for
// 0 or a number without a cause of its own).
int FileExceptionCause(int error);
// The text of a cause; empty outside 0..14.
std::string FileExceptionCauseText(int cause);
std::string FileExceptionReportText(const std::string& message, const FileException& e, const std::string& function);
// Shows that text with a warning icon.
void ReportFileException(const std::string& message, const FileException& e, const std::string& function);

}  // namespace pelmora
