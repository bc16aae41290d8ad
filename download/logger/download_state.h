#pragma once
// The record that the download worker and the dialog's progress watch share.
// Each field has one writer at a time; each side only raises flags and polls
// the other side's, so plain atomics suffice. The worker writes `result`
// before `workerEnded`.
#include <atomic>
#include <cstdint>

namespace qeldownload {

// Why a download failed, as far as the worker could tell.
enum DownloadFailure : int {
    kFailureUnknown = 0,      // nothing more than the result code says
    kFailureLoggerHeld,       // another program holds the logger's USB device
    kFailureLoggerForbidden,  // this user may not open the logger's USB device
    kFailureInfoUnreadable,   // the logger is there; its information block cannot be read
    kFailureModel,            // a logger model this program does not download
    kFailureLoggerLost,       // the logger left the bus in the middle of the download
    kFailureShortBlock,       // a memory block came back shorter than it was asked for
    kFailureNoAnswer,         // the logger stays on the bus but stopped answering
};

struct tagDOWNLOAD_STATE {
    std::atomic<std::uint16_t> startRequest{0};
    std::atomic<std::uint16_t> started{0};
    std::atomic<std::uint16_t> cancelRequest{0};
    std::atomic<std::uint16_t> cancelAck{0};
    std::atomic<std::uint16_t> result{0};
    std::atomic<std::uint16_t> stopRequest{0};
    std::atomic<std::uint16_t> stopAck{0};
    std::atomic<std::uint16_t> workerEnded{0};
    std::atomic<std::uint16_t> tickCount{0};
    std::atomic<std::uint16_t> progress{0};
    std::atomic<std::int32_t> loggerSerial{-1};
    // The system's error number when the memory image could not be written;
    // 0 otherwise. Written by the worker before `result`.
    std::atomic<int> imageError{0};
    // What the worker knows of a failed download (a DownloadFailure), and the
    // facts its message names; written before `result`.
    std::atomic<int> failure{kFailureUnknown};
    std::atomic<int> failureBytes{0};  // bytes a short block held
    std::atomic<std::uint16_t> loggerFamily{0};
    std::atomic<std::uint16_t> loggerSubModel{0};

    // Everything from `started` to `tickCount`, the image error and the
    // failure back to 0; progress and the serial number keep their values.
    void ClearForStart() {
        started = 0;
        cancelRequest = 0;
        cancelAck = 0;
        result = 0;
        stopRequest = 0;
        stopAck = 0;
        workerEnded = 0;
        tickCount = 0;
        imageError = 0;
        failure = kFailureUnknown;
        failureBytes = 0;
        loggerFamily = 0;
        loggerSubModel = 0;
    }
};

}  // namespace qeldownload
