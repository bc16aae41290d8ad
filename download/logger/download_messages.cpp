/*
 * Words the message for a failed download. DownloadFailureText picks the sentences by the cause
 * the worker stored in the record, and Lines joins them with line breaks, ending with what the
 * user can do. The worker stores the cause and its numbers before the result, so the record should
 * be read once the result is in.
 */
#include "download/logger/download_messages.h"

#include <initializer_list>
#include <string>

#include "download/logger/usb_link.h"

namespace qeldownload {

const char* const kDownloadFailedText = "Error on download operation.";
const char* const kLoggerKeepsItsDataText =
    "The logger keeps its data: nothing is erased from it before a test is saved.";

namespace {

// Shared by the causes where the logger is still on the bus but its answer was unreadable, short
// or missing.
const char* const kReconnect =
    "What to do: reconnect the logger (unplug its USB cable and plug it in again), then start QelDownload again to "
    "download it.";

std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        // The break goes before a line rather than after it, so the joined text does not end in
        // one: a and b give a, break, b.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace

std::string DownloadFailureText(const tagDOWNLOAD_STATE& state) {
    switch (state.failure.load()) {
    case kFailureLoggerHeld:
        return Lines({kUsbBusyText, kDownloadFailedText,
                      "Another program holds the logger's USB device: QelDownload cannot read the logger while it "
                      "does.",
                      kLoggerKeepsItsDataText,
                      "What to do: close the other program that holds the logger, then start QelDownload again to "
                      "download it."});
    case kFailureLoggerForbidden:
        // This text stands alone, without the failure and keeps-its-data lines that the other
        // causes carry.
        return kUsbAccessDeniedText;
    case kFailureInfoUnreadable:
        return Lines({kDownloadFailedText,
                      "The logger answers, but its information block, which names its model and serial number, "
                      "cannot be read.",
                      kLoggerKeepsItsDataText, kReconnect});
    case kFailureModel:
        // With family 5 and sub-model 7 in the record, the brackets read (family 5, sub-model 7).
        return Lines({kDownloadFailedText,
                      "This logger model (family " + std::to_string(state.loggerFamily.load()) + ", sub-model " +
                          std::to_string(state.loggerSubModel.load()) + ") cannot be downloaded by this program.",
                      kLoggerKeepsItsDataText,
                      "What to do: download this logger with a program made for its model; QelDownload downloads "
                      "the loggers of family 5, sub-models 4 and 8."});
    case kFailureLoggerLost:
        return Lines({kDownloadFailedText, "The logger was disconnected in the middle of the download.",
                      kLoggerKeepsItsDataText,
                      "What to do: reconnect the logger, then start QelDownload again to download it."});
    case kFailureShortBlock:
        return Lines({kDownloadFailedText,
                      "The logger sent a memory block of " + std::to_string(state.failureBytes.load()) +
                          " bytes instead of 256: a block that is not whole is not taken for the logger's data.",
                      kLoggerKeepsItsDataText, kReconnect});
    case kFailureNoAnswer:
        return Lines({kDownloadFailedText, "The logger stopped answering during the download.", kLoggerKeepsItsDataText,
                      kReconnect});
    default:
        // kFailureUnknown ends here, as does a value that has no case.
        return {};
    }
}

}  // namespace qeldownload
