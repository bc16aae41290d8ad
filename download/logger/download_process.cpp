/*
 * Runs a download on a worker thread and reports its outcome to the dialog. StartDownload clears
 * the record and starts WorkerThreadProc, whose download code ApplyDownloadResult turns into a
 * result or an acknowledgement; OnTimer polls the record and ends the watch with one result code.
 * The two sides meet in the record's atomics, while the mutex and condition variable serve to wake
 * StopDownload. The position and the end-of-watch flag have no lock, so starts and ticks belong on
 * one thread.
 */
#include "download/logger/download_process.h"

#include <chrono>
#include <system_error>

#include "platform/notifier.h"
#include "platform/program_folder.h"

namespace qeldownload {

const char* const kTemporaryImageName = "qelDownloadTmp.IMD";

DownloadFunction MakeImdDownload(CUsbLink& link) {
    // The link is held by reference and must outlive the returned function. The path is worked out
    // at each run, and the logger info is dropped when the run ends.
    return [&link](tagDOWNLOAD_STATE& state) {
        const std::string path = (pelmora::ProgramFolder() / kTemporaryImageName).string();
        tagLOGGER_INFO info{};
        return DownloadToImd(link, SaveFileChooser{}, path, state, info);
    };
}

void ApplyDownloadResult(tagDOWNLOAD_STATE& state, int downloadResult) {
    switch (downloadResult) {
    case kDownloadDone:
        state.result = kDownloadFinished;
        break;
    case kDownloadMemoryEmpty:
        state.result = kLoggerMemoryEmpty;
        break;
    case kDownloadNoLogger:
        state.result = kLoggerNotFound;
        break;
    case kDownloadStopped:
        // A stop or a cancel leaves result at 0: the acknowledgement alone answers the request.
        state.stopAck = 1;
        break;
    case kDownloadCancelled:
        state.cancelAck = 1;
        break;
    default:
        // Every other code, the file errors 15 and 16 included, is a failed
        // download: a code the watch did not know would leave it waiting.
        state.result = kDownloadFailed;
        break;
    }
}

CQelDownloadProcess::CQelDownloadProcess(tagDOWNLOAD_STATE& state, DownloadFunction download)
    : state_(state), download_(std::move(download)) {}

CQelDownloadProcess::~CQelDownloadProcess() {
    if (worker_.joinable()) {
        // The worker uses this object and the record, so it must have ended before either goes
        // away; this wait has no time limit.
        state_.stopRequest = 1;
        worker_.join();
    }
}

void CQelDownloadProcess::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

void CQelDownloadProcess::WorkerThreadProc() {
    state_.started = 1;
    int downloadResult = kDownloadFailed;
    try {
        downloadResult = download_ ? download_(state_) : kDownloadNoLogger;
    } catch (const std::exception& e) {
        // An exception leaving the thread function would end the program, so it becomes a code
        // that ApplyDownloadResult maps to kDownloadFailed.
        pelmora::Trace(std::string("CQelDownloadProcess::WorkerThreadProc: ") + e.what());
        downloadResult = kDownloadFileFailed;
    }
    ApplyDownloadResult(state_, downloadResult);
    {
        // Set under the lock so that StopDownload cannot find the flag still 0, miss the
        // notification and then sleep on.
        std::lock_guard<std::mutex> lock(mutex_);
        state_.workerEnded = 1;
    }
    changed_.notify_all();
}

int CQelDownloadProcess::StartDownload(bool enabled, int& immediateResult) {
    immediateResult = 0;
    JoinWorker();  // a previous worker has ended or is told to end below
    position_ = 0;
    watchEnded_ = false;
    // Cleared after the old worker is joined and before the new one starts, so that the flags of
    // one run neither leak into the next nor get wiped.
    state_.ClearForStart();
    state_.startRequest = 1;
    if (!enabled) {
        immediateResult = kDownloadFinished;
        state_.workerEnded = 1;
        downloadCompleted_ = 1;
        // started stays 0 here although startRequest is 1; the ended watch keeps OnTimer from
        // reporting that as kWorkerNotStarted.
        watchEnded_ = true;
        return 1;
    }
    try {
        worker_ = std::thread([this] { WorkerThreadProc(); });
    } catch (const std::system_error& e) {
        pelmora::Trace(std::string("CQelDownloadProcess::StartDownload: no worker thread: ") + e.what());
        // The watch reports the worker that never started (1000).
    }
    return 1;
}

int CQelDownloadProcess::StopDownload(unsigned maxWaitMs) {
    state_.stopRequest = 1;
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done = changed_.wait_for(lock, std::chrono::milliseconds(maxWaitMs), [this] {
            return state_.stopAck.load() != 0 || downloadCompleted_ != 0 || state_.workerEnded.load() != 0 ||
                   !worker_.joinable();
        });
    }
    // The acknowledgement comes before the worker's last step (closing the
    // device): joining waits for that step only.
    if (done) JoinWorker();
    // After a 0 the worker has not been joined; a later stop or start, or the destructor, does
    // that.
    return done ? 1 : 0;
}

CQelDownloadProcess::TickReport CQelDownloadProcess::OnTimer() {
    TickReport report;
    // Later ticks repeat the position and serial number with result code 0, so the dialog gets a
    // result once.
    if (watchEnded_) {
        report.watchEnded = true;
        report.position = position_;
        report.loggerSerial = state_.loggerSerial.load();
        return report;
    }
    const int previous = position_;
    const int progress = state_.progress.load();
    position_ = progress;

    auto endWith = [&](int code) {
        report.resultCode = code;
        report.watchEnded = true;
        watchEnded_ = true;
    };
    const std::uint16_t ticks = state_.tickCount.load();
    if (state_.startRequest.load() != state_.started.load()) {
        // The count is 0 after a start, so the tenth tick ends the watch: about 9 seconds, as the
        // first tick comes after 10 ms.
        state_.tickCount = static_cast<std::uint16_t>(ticks + 1);
        // One report is enough: the dialog shows it once and the watch stops.
        if (ticks + 1 >= 10) endWith(kWorkerNotStarted);
    } else if (state_.cancelRequest.load() != state_.cancelAck.load() ||
               state_.stopRequest.load() != state_.stopAck.load()) {
        state_.tickCount = static_cast<std::uint16_t>(ticks + 1);
        if (ticks + 1 >= 20) {
            state_.tickCount = 0;
            endWith(kRequestNotAcknowledged);
        }
    } else if (state_.cancelRequest.load() != 0) {
        downloadCompleted_ = 0;
        endWith(kDownloadStalled);
    } else {
        switch (state_.result.load()) {
        case kDownloadFinished:
            position_ = 100;
            downloadCompleted_ = 1;
            endWith(kDownloadFinished);
            break;
        case kLoggerMemoryEmpty:
            position_ = 0;
            downloadCompleted_ = 0;
            endWith(kLoggerMemoryEmpty);
            break;
        case kLoggerNotFound:
            endWith(kLoggerNotFound);
            break;
        case kDownloadFailed:
            endWith(kDownloadFailed);
            break;
        default:
            // Any change of progress restarts the count. A bar that then stays at 42 for 60 ticks,
            // about a minute, counts as stalled.
            if (progress == previous) {
                state_.tickCount = static_cast<std::uint16_t>(ticks + 1);
                if (ticks + 1 >= 60) {
                    // The worker gives up at its next block and acknowledges;
                    // the dialog has its answer already.
                    state_.cancelRequest = 1;
                    endWith(kDownloadStalled);
                }
            } else {
                state_.tickCount = 0;
            }
            break;
        }
    }
    report.position = position_;
    report.loggerSerial = state_.loggerSerial.load();
    return report;
}

}  // namespace qeldownload
