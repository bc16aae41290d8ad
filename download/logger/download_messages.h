#pragma once
// The messages of a download that failed: the result's own text, then what
// the worker found out about the failure and what the user can do.
#include <string>

#include "download/logger/download_state.h"

namespace qeldownload {

extern const char* const kDownloadFailedText;
// Said of every download that failed: nothing leaves the logger's memory
// before Save has written the test, so the data is there to download again.
extern const char* const kLoggerKeepsItsDataText;

// The message for a download that ended in failure (the dialog codes 1006
// and 1007) with the cause the worker recorded in the record; empty when it
// recorded none, and the result's own text then stands alone.
std::string DownloadFailureText(const tagDOWNLOAD_STATE& state);

}  // namespace qeldownload
