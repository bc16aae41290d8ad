/*
 * Runs CQelDownloadProcess on a tagDOWNLOAD_STATE that the test, the process and the worker thread
 * share. Most tests put a lambda or nothing in place of the download, so that an outcome can be
 * forced; the last two read a simulated logger through a CUsbLink. The tests call OnTimer
 * themselves, so its limits count in ticks and not in elapsed time. Where a worker runs, the test
 * first waits for a state the worker sets, since the outcome would otherwise depend on thread
 * timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "download/logger/download_process.h"
#include "download/logger/simulated_logger.h"
#include "logger_fixture.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"

namespace qeldownload {
namespace {

// Polls until `done` holds: the worker runs on its own thread, which nothing
// here can wait on but its state. A state that never comes is ended by the
// test's own time limit, however loaded the machine. True once it holds.
template <typename Done>
bool WaitUntil(Done done) {
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

// Waits until the worker has returned.
bool WaitForWorker(const tagDOWNLOAD_STATE& state) {
    return WaitUntil([&state] { return state.workerEnded.load() != 0; });
}

// Codes 8 and 9 are the two that leave the result at 0: they only acknowledge a stop or a cancel,
// so there is nothing to report. Codes 0, 5 and 10 have results of their own, and the rest of the
// table shares 1006.
TEST(ApplyDownloadResult, MapsEveryDownloadCode) {
    struct Case {
        int download;
        int result, stopAck, cancelAck;
    } cases[] = {{0, 1004, 0, 0},  {5, 1005, 0, 0},  {10, 1007, 0, 0}, {1, 1006, 0, 0},  {2, 1006, 0, 0},
                 {3, 1006, 0, 0},  {7, 1006, 0, 0},  {11, 1006, 0, 0}, {12, 1006, 0, 0}, {13, 1006, 0, 0},
                 {15, 1006, 0, 0}, {16, 1006, 0, 0}, {8, 0, 1, 0},     {9, 0, 0, 1}};
    for (const Case& c : cases) {
        tagDOWNLOAD_STATE state;
        ApplyDownloadResult(state, c.download);
        EXPECT_EQ(state.result.load(), c.result) << c.download;
        EXPECT_EQ(state.stopAck.load(), c.stopAck) << c.download;
        EXPECT_EQ(state.cancelAck.load(), c.cancelAck) << c.download;
    }
}

TEST(DownloadProcess, ReportsAResultOnceAndEndsTheWatch) {
    struct Case {
        int download;
        int code, position, completed;
    } cases[] = {{0, 1004, 100, 1}, {5, 1005, 0, 0}, {10, 1007, 40, 0}, {12, 1006, 40, 0}, {16, 1006, 40, 0}};
    // The worker leaves progress at 40 in each case. Code 0 moves the reported position to 100 and
    // code 5 puts it back to 0, while the other failures keep the 40 that was reached.
    for (const Case& c : cases) {
        tagDOWNLOAD_STATE state;
        // Starting from -1 shows that the 4711 reported below came from the worker.
        state.loggerSerial = -1;
        CQelDownloadProcess process(state, [&c](tagDOWNLOAD_STATE& s) {
            s.loggerSerial = 4711;
            s.progress = 40;
            return c.download;
        });
        int immediate = -1;
        EXPECT_EQ(process.StartDownload(true, immediate), 1);
        EXPECT_EQ(immediate, 0);
        ASSERT_TRUE(WaitForWorker(state));
        const auto first = process.OnTimer();
        EXPECT_EQ(first.resultCode, c.code) << c.download;
        EXPECT_EQ(first.position, c.position);
        EXPECT_EQ(first.loggerSerial, 4711);
        EXPECT_TRUE(first.watchEnded);
        EXPECT_EQ(process.DownloadCompleted(), c.completed);
        // The first tick used the result up, so a second one has nothing left to report.
        EXPECT_EQ(process.OnTimer().resultCode, 0);
    }
}

TEST(DownloadProcess, DisabledDownloadFinishesAtOnce) {
    tagDOWNLOAD_STATE state;
    bool ran = false;
    CQelDownloadProcess process(state, [&ran](tagDOWNLOAD_STATE&) {
        ran = true;
        return 0;
    });
    int immediate = 0;
    process.StartDownload(false, immediate);
    // A disabled download gives the code of a finished one through the out parameter, without a
    // tick and without calling the download function.
    EXPECT_EQ(immediate, 1004);
    EXPECT_EQ(process.DownloadCompleted(), 1);
    EXPECT_EQ(process.StopDownload(0), 1);
    EXPECT_FALSE(ran);
}

TEST(DownloadProcess, StopWithoutAWorkerReturnsAtOnce) {
    tagDOWNLOAD_STATE state;
    CQelDownloadProcess process(state, {});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(process.StopDownload(), 1);
    // Far below the 30 s a stop waits for a worker, and far above what a
    // loaded machine takes for a call that waits for nothing.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST(DownloadProcess, StopHandshake) {
    tagDOWNLOAD_STATE state;
    // Atomic because the worker thread sets it while the test thread polls it.
    std::atomic<bool> inside{false};
    CQelDownloadProcess process(state, [&inside](tagDOWNLOAD_STATE& s) {
        inside = true;
        // A download between two blocks, until it is told to stop.
        return static_cast<int>(WaitUntil([&s] { return StopRequested(s) != 0; }) ? kDownloadStopped
                                                                                   : kDownloadDone);
    });
    int immediate = 0;
    process.StartDownload(true, immediate);
    // Without this wait the stop could arrive before the download function has begun, and the
    // handshake would not be exercised.
    ASSERT_TRUE(WaitUntil([&inside] { return inside.load(); }));
    EXPECT_EQ(process.StopDownload(), 1);
    // StopDownload returns after the worker has ended, so these states are read without another
    // wait.
    EXPECT_EQ(state.stopAck.load(), 1);
    EXPECT_EQ(state.result.load(), 0);
    EXPECT_EQ(state.workerEnded.load(), 1);
}

TEST(DownloadProcess, StallRaisesTheCancelAfter60TicksThenTheWatchEnds) {
    tagDOWNLOAD_STATE state;
    CQelDownloadProcess process(state, [](tagDOWNLOAD_STATE& s) {
        s.progress = 30;
        // Frozen until told to give up.
        return static_cast<int>(WaitUntil([&s] { return s.cancelRequest.load() != 0; }) ? kDownloadCancelled
                                                                                        : kDownloadDone);
    });
    int immediate = 0;
    process.StartDownload(true, immediate);
    // The first tick has to see progress at 30 already; if the change came later, it would restart
    // the stall count in the middle of the loop.
    ASSERT_TRUE(WaitUntil([&state] { return state.progress.load() == 30; }));
    ASSERT_EQ(process.OnTimer().resultCode, 0);  // progress moved from 0 to 30
    // Ticks 1 to 59 without movement stay silent, and the 60th, after the loop, reports 1003.
    for (int tick = 1; tick < 60; ++tick) ASSERT_EQ(process.OnTimer().resultCode, 0) << tick;
    const auto stalled = process.OnTimer();
    EXPECT_EQ(stalled.resultCode, 1003);
    EXPECT_TRUE(stalled.watchEnded);
    EXPECT_EQ(state.cancelRequest.load(), 1);
    // The worker polls cancelRequest, which the 60th tick has just set, so only now can it return.
    ASSERT_TRUE(WaitForWorker(state));
    EXPECT_EQ(state.cancelAck.load(), 1);
    for (int tick = 0; tick < 30; ++tick) EXPECT_EQ(process.OnTimer().resultCode, 0);
}

TEST(DownloadProcess, WorkerThatNeverStartsGives1000Once) {
    tagDOWNLOAD_STATE state;
    CQelDownloadProcess process(state, {});
    // Setting the request by hand, without StartDownload, means that no thread exists to answer
    // it. Nine ticks pass silently and the tenth gives 1000.
    state.startRequest = 1;  // requested, but no worker marks itself started
    for (int tick = 1; tick < 10; ++tick) ASSERT_EQ(process.OnTimer().resultCode, 0);
    EXPECT_EQ(process.OnTimer().resultCode, 1000);
    for (int tick = 0; tick < 30; ++tick) EXPECT_EQ(process.OnTimer().resultCode, 0);
}

TEST(DownloadProcess, UnacknowledgedStopGives1001Once) {
    tagDOWNLOAD_STATE state;
    CQelDownloadProcess process(state, {});
    state.startRequest = 1;
    // With started set, the missing-start check does not apply, and the open stop request is what
    // the ticks count: 19 silent ones, then 1001 on the 20th.
    state.started = 1;
    state.stopRequest = 1;
    for (int tick = 1; tick < 20; ++tick) ASSERT_EQ(process.OnTimer().resultCode, 0);
    EXPECT_EQ(process.OnTimer().resultCode, 1001);
    // Reporting the code also puts the tick counter back to 0.
    EXPECT_EQ(state.tickCount.load(), 0);
    for (int tick = 0; tick < 40; ++tick) EXPECT_EQ(process.OnTimer().resultCode, 0);
}

TEST(DownloadProcess, SerialIsMinusOneUntilTheLoggerIsKnown) {
    tagDOWNLOAD_STATE state;
    CQelDownloadProcess process(state, {});
    state.startRequest = 1;
    state.started = 1;
    // One tick is far below the limits for a start or a stall, so the watch goes on.
    const auto tick = process.OnTimer();
    EXPECT_EQ(tick.loggerSerial, -1);
    EXPECT_FALSE(tick.watchEnded);
}

TEST(DownloadProcess, AnotherProductOfTheVendorIsNoLogger) {
    ManualLoggerClock clock;
    SimulatedLogger logger(&clock);
    testing::SetUpLogger(logger, testing::LoggerSetup{});
    logger.ids = {0x3C8A, 0x0102};
    CUsbLink link(logger, clock);
    tagDOWNLOAD_STATE state;
    CQelDownloadProcess process(state, MakeImdDownload(link));
    int immediate = 0;
    process.StartDownload(true, immediate);
    ASSERT_TRUE(WaitForWorker(state));
    EXPECT_EQ(process.OnTimer().resultCode, 1007);  // "Logger is not connected."
    // The device is turned down by its ids alone, before it is opened.
    EXPECT_EQ(logger.Opens(), 0);
}

TEST(DownloadProcess, DownloadsFromTheSimulatedLoggerIntoTheProgramFolder) {
    pelmora::testing::TempFolder folder;
    // The download writes its image into the program folder, so the override has to be in place
    // before the worker starts.
    pelmora::SetProgramFolderOverride(folder.Path());
    ManualLoggerClock clock;
    SimulatedLogger logger(&clock);
    testing::SetUpLogger(logger, testing::LoggerSetup{});
    CUsbLink link(logger, clock);
    tagDOWNLOAD_STATE state;
    {
        CQelDownloadProcess process(state, MakeImdDownload(link));
        int immediate = 0;
        process.StartDownload(true, immediate);
        ASSERT_TRUE(WaitForWorker(state));
        const auto tick = process.OnTimer();
        EXPECT_EQ(tick.resultCode, 1004);
        EXPECT_EQ(tick.loggerSerial, 123456);
    }
    // The image is the logger memory plus 65542 bytes: 65536 + 65542 = 131078 for the default
    // memory size of 0x10000.
    EXPECT_EQ(std::filesystem::file_size(folder.Path() / "qelDownloadTmp.IMD"), 131078u);
    pelmora::SetProgramFolderOverride({});
}

}  // namespace
}  // namespace qeldownload
