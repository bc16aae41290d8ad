#pragma once
// A watchdog over a time budget of the USB link, on a thread of its own.
// Once more than the budget has passed since it was set, the watchdog tells
// the user to disconnect the cable and end the program, and tells it again
// six seconds after each box is closed. Without a budget it only waits.
//
// The thread runs InitInstance once, then OnIdle over and over (each pass
// sleeps 500 ms first) until it is told to end, then ExitInstance.
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "download/logger/usb_transport.h"

namespace qeldownload {

extern const char* const kUsbTimeOutText;
extern const char* const kUsbTimeOutCaption;
extern const char* const kUsbThreadExitText;
extern const char* const kUsbThreadCaption;

class CUSB_ToutThread {
public:
    static constexpr unsigned kIdleSleepMs = 500;
    static constexpr std::uint64_t kShownAgainAfterMs = 6000;

    // On the system's monotonic clock.
    CUSB_ToutThread();
    // On the given clock, which must outlive the watchdog.
    explicit CUSB_ToutThread(LoggerClock& clock);
    // Ends the thread and waits for it.
    ~CUSB_ToutThread();
    CUSB_ToutThread(const CUSB_ToutThread&) = delete;
    CUSB_ToutThread& operator=(const CUSB_ToutThread&) = delete;

    // Starts the thread and returns once its InitInstance has run; false
    // when it runs already or none could be made.
    bool CreateThread();
    // Tells the thread to end after its current pass (a box on the screen
    // is closed first) and waits for it.
    void EndThread();

    // Sets the budget in whole seconds, counted from now; 0 or less clears
    // it. Once the watchdog has timed out, it stays so.
    void SetBudget(int seconds);
    // Whole seconds left (rounded up), -1 once timed out, 0 without a budget.
    int Budget() const;
    bool TimedOut() const;

    // The steps of the thread, one pass at a time.
    bool InitInstance();
    // Always true: the watchdog wants the next pass.
    bool OnIdle(long count);
    int ExitInstance();

private:
    enum class Phase { Watching, Alarm, Shown };
    void Run(std::promise<bool>& initialised);

    std::unique_ptr<SteadyLoggerClock> ownClock_;
    LoggerClock& clock_;
    mutable std::mutex mutex_;
    Phase phase_ = Phase::Watching;
    bool budgetSet_ = false;
    std::int64_t remainingMs_ = 0;
    std::uint64_t lastPassMs_ = 0;
    std::uint64_t shownAtMs_ = 0;
    std::atomic<bool> endRequested_{false};
    std::thread thread_;
};

}  // namespace qeldownload
