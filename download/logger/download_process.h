#pragma once
// The download runs on a worker thread; the dialog watches it once a second
// through the shared download-state record. This is the plain part of the
// progress bar: the worker, the stop handshake and the watch. The bar's timer
// calls OnTimer and forwards what it reports (progress, serial number and,
// now and then, a result code) to the dialog.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "download/logger/download_state.h"
#include "download/logger/imd_download.h"

namespace qeldownload {

// Result codes for the dialog.
enum DownloadDialogCode : int {
    kWorkerNotStarted = 1000,
    kRequestNotAcknowledged = 1001,
    kDownloadStalled = 1003,
    kDownloadFinished = 1004,
    kLoggerMemoryEmpty = 1005,
    kDownloadFailed = 1006,
    kLoggerNotFound = 1007,
};

// Name of the temporary image in the program folder.
extern const char* const kTemporaryImageName;

// Runs the download on the worker thread and returns the DownloadToImd code.
using DownloadFunction = std::function<int(tagDOWNLOAD_STATE&)>;

// The download of the temporary image from the logger on `link`.
DownloadFunction MakeImdDownload(CUsbLink& link);

// Maps a DownloadToImd code onto the record; 0 and the dialog code set.
void ApplyDownloadResult(tagDOWNLOAD_STATE& state, int downloadResult);

class CQelDownloadProcess {
public:
    // What one tick of the watch asks the bar to do.
    struct TickReport {
        int resultCode = 0;            // a result for the dialog, or 0
        int position = 0;              // the bar's position and the update's percent
        std::int32_t loggerSerial = -1;
        bool watchEnded = false;       // true: do not set the timer again
        unsigned nextPeriodMs = 1000;
    };

    // The timer's first period after StartDownload; every later one is 1000 ms.
    static constexpr unsigned kFirstTickMs = 10;

    CQelDownloadProcess(tagDOWNLOAD_STATE& state, DownloadFunction download);
    // Asks the worker to stop and joins it.
    ~CQelDownloadProcess();
    CQelDownloadProcess(const CQelDownloadProcess&) = delete;
    CQelDownloadProcess& operator=(const CQelDownloadProcess&) = delete;

    // Clears the record and starts the worker (first tick after 10 ms). With
    // downloading disabled no worker runs and `immediateResult` is 1004; else 0.
    int StartDownload(bool enabled, int& immediateResult);
    // Raises the stop request and waits until the worker has acknowledged it
    // or ended, at most `maxWaitMs`; 1 then, 0 when the wait ran out.
    int StopDownload(unsigned maxWaitMs = 30000);
    // One tick of the watch.
    TickReport OnTimer();

    int DownloadCompleted() const { return downloadCompleted_; }
    int Position() const { return position_; }
    bool WatchEnded() const { return watchEnded_; }

private:
    void WorkerThreadProc();
    void JoinWorker();

    tagDOWNLOAD_STATE& state_;
    DownloadFunction download_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int downloadCompleted_ = 0;
    int position_ = 0;
    bool watchEnded_ = false;
};

}  // namespace qeldownload
