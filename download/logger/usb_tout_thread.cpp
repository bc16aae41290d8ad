/*
 * Runs a watchdog on its own thread that counts down a time budget and puts up an error box when
 * it runs out. CreateThread starts the thread and waits for its setup; SetBudget then arms or
 * disarms the countdown, and each idle pass takes off the time elapsed. The phase goes from
 * Watching to Alarm, then alternates between Shown and Alarm, so the box returns until the thread
 * ends. The mutex guards phase, budget and time stamps, while the end request is a separate flag
 * read between passes.
 */
#include "download/logger/usb_tout_thread.h"

#include <exception>
#include <future>
#include <string>
#include <system_error>

#include "platform/notifier.h"

namespace qeldownload {

const char* const kUsbTimeOutText = "USB - Time Out ERROR\n\nDISCONNECT USB CABLE from PC\n\nTERMINATE Program";
const char* const kUsbTimeOutCaption = "USB TIME OUT";
const char* const kUsbThreadExitText = "EXIT THREAD";
const char* const kUsbThreadCaption = "USB THREAD";

CUSB_ToutThread::CUSB_ToutThread() : ownClock_(std::make_unique<SteadyLoggerClock>()), clock_(*ownClock_) {}

// The clock is kept by reference, so it must outlive this object, whose destructor still joins a
// thread that uses it.
CUSB_ToutThread::CUSB_ToutThread(LoggerClock& clock) : clock_(clock) {}

CUSB_ToutThread::~CUSB_ToutThread() { EndThread(); }

bool CUSB_ToutThread::CreateThread() {
    if (thread_.joinable()) return false;
    endRequested_ = false;
    // Returns once InitInstance has run, so that a budget set right after
    // is not cleared by it.
    std::promise<bool> initialised;
    std::future<bool> ready = initialised.get_future();
    try {
        thread_ = std::thread([this, &initialised] { Run(initialised); });
    } catch (const std::system_error& e) {
        pelmora::Trace(std::string("CUSB_ToutThread::CreateThread: no thread: ") + e.what());
        return false;
    }
    // This wait also keeps the local promise alive while the new thread holds a reference to it.
    if (ready.get()) return true;
    thread_.join();
    return false;
}

void CUSB_ToutThread::EndThread() {
    endRequested_ = true;
    // A thread cannot join itself, so a call from the watchdog thread only sets the flag. Other
    // callers wait for the current pass and for the exit box.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CUSB_ToutThread::Run(std::promise<bool>& initialised) {
    bool started = false;
    try {
        started = InitInstance();
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CUSB_ToutThread::InitInstance: ") + e.what());
    }
    // Reached even when InitInstance throws; otherwise CreateThread would wait forever.
    initialised.set_value(started);
    if (!started) return;
    try {
        for (long count = 0; !endRequested_.load(); ++count) OnIdle(count);
        ExitInstance();
    } catch (const std::exception& e) {
        // A watchdog that fails must not take the program with it.
        pelmora::Trace(std::string("CUSB_ToutThread::Run: ") + e.what());
    }
}

void CUSB_ToutThread::SetBudget(int seconds) {
    std::lock_guard lock(mutex_);
    budgetSet_ = seconds > 0;
    remainingMs_ = budgetSet_ ? static_cast<std::int64_t>(seconds) * 1000 : 0;
    // Restarting the interval here keeps time from before this call off the new budget. Zero or
    // negative seconds disarm it.
    lastPassMs_ = clock_.NowMs();
}

int CUSB_ToutThread::Budget() const {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::Watching) return -1;
    if (!budgetSet_) return 0;
    // Rounds up: 1001 ms left gives 2, 1 ms gives 1.
    return static_cast<int>((remainingMs_ + 999) / 1000);
}

bool CUSB_ToutThread::TimedOut() const {
    std::lock_guard lock(mutex_);
    return phase_ != Phase::Watching;
}

bool CUSB_ToutThread::InitInstance() {
    std::lock_guard lock(mutex_);
    phase_ = Phase::Watching;
    budgetSet_ = false;
    remainingMs_ = 0;
    lastPassMs_ = clock_.NowMs();
    return true;
}

bool CUSB_ToutThread::OnIdle(long) {
    clock_.SleepMs(kIdleSleepMs);
    bool show = false;
    {
        std::lock_guard lock(mutex_);
        // Time passed on the monotonic clock: the time of day jumps with the
        // user's clock and starts its seconds again every minute.
        const std::uint64_t now = clock_.NowMs();
        const std::uint64_t elapsed = now - lastPassMs_;
        lastPassMs_ = now;
        switch (phase_) {
        case Phase::Alarm:
            show = true;
            break;
        case Phase::Shown:
            if (now - shownAtMs_ >= kShownAgainAfterMs) phase_ = Phase::Alarm;
            break;
        case Phase::Watching:
            // Counted in milliseconds: a budget that reaches 0 still runs
            // out on the next pass instead of stopping there.
            if (budgetSet_) {
                remainingMs_ -= static_cast<std::int64_t>(elapsed);
                // With 1000 ms left and passes of 400 ms, the third leaves -200 and raises the
                // alarm; the box follows on the next pass.
                if (remainingMs_ < 0) {
                    phase_ = Phase::Alarm;
                    budgetSet_ = false;
                }
            }
            break;
        }
    }
    if (show) {
        // Unlocked: the box waits for the user.
        pelmora::ShowMessage(kUsbTimeOutText, pelmora::MessageIcon::Error, pelmora::ButtonsOk,
                             kUsbTimeOutCaption);
        std::lock_guard lock(mutex_);
        phase_ = Phase::Shown;
        // The repeat interval starts when the box is closed, not when it appeared.
        shownAtMs_ = clock_.NowMs();
    }
    return true;
}

int CUSB_ToutThread::ExitInstance() {
    pelmora::ShowMessage(kUsbThreadExitText, pelmora::MessageIcon::Information, pelmora::ButtonsOk,
                         kUsbThreadCaption);
    return 0;
}

}  // namespace qeldownload
