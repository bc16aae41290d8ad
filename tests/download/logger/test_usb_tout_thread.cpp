#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "download/logger/usb_tout_thread.h"
#include "platform/notifier.h"

namespace qeldownload {
namespace {

// Records every box with the clock's time when it came up; a box may keep
// the user reading for a while (the clock moves on meanwhile). Safe to call
// from the watchdog's thread.
class BoxRecorder {
public:
    struct Box {
        pelmora::Message message;
        std::uint64_t shownAtMs;
    };

    BoxRecorder(ManualLoggerClock& clock, std::uint64_t readingMs = 0) {
        pelmora::SetMessageHandler([this, &clock, readingMs](const pelmora::Message& message) {
            {
                std::lock_guard lock(mutex_);
                boxes_.push_back({message, clock.NowMs()});
            }
            changed_.notify_all();
            clock.Advance(readingMs);
            return int(pelmora::ResultOk);
        });
    }
    ~BoxRecorder() { pelmora::SetMessageHandler({}); }

    std::vector<Box> Boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    // Waits until a box with this caption came up; one that never comes is
    // ended by the test's own time limit. True once it came.
    bool WaitFor(const std::string& caption) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            for (const Box& box : boxes_)
                if (box.message.caption == caption) return true;
            return false;
        });
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Box> boxes_;
};

TEST(CUSB_ToutThread, TimeOutIsToldOnceMoreThanTheBudgetHasPassed) {
    for (int budget : {1, 2, 7}) {
        ManualLoggerClock clock;
        BoxRecorder recorder(clock);
        CUSB_ToutThread watchdog(clock);
        ASSERT_TRUE(watchdog.InitInstance());
        watchdog.SetBudget(budget);
        const std::uint64_t start = clock.NowMs();
        long passes = 0;
        while (recorder.Boxes().empty() && passes < 1000) {
            EXPECT_TRUE(watchdog.OnIdle(passes++));
            if (clock.NowMs() - start == 1000) {
                EXPECT_EQ(watchdog.Budget(), budget - 1);
            }
        }
        // Each pass waits half a second.
        EXPECT_EQ(clock.NowMs() - start, static_cast<std::uint64_t>(passes) * 500);
        const std::vector<BoxRecorder::Box> boxes = recorder.Boxes();
        ASSERT_EQ(boxes.size(), 1u) << budget;
        const std::uint64_t after = boxes[0].shownAtMs - start;
        EXPECT_GT(after, static_cast<std::uint64_t>(budget) * 1000) << budget;
        EXPECT_LE(after, static_cast<std::uint64_t>(budget) * 1000 + 1000) << budget;
        EXPECT_EQ(boxes[0].message.text, "USB - Time Out ERROR\n\nDISCONNECT USB CABLE from PC\n\nTERMINATE Program");
        EXPECT_EQ(boxes[0].message.caption, "USB TIME OUT");
        EXPECT_EQ(boxes[0].message.icon, pelmora::MessageIcon::Error);
        EXPECT_EQ(watchdog.Budget(), -1);
        EXPECT_TRUE(watchdog.TimedOut());
    }
}

TEST(CUSB_ToutThread, ToldAgainSixSecondsAfterEachBoxIsClosed) {
    ManualLoggerClock clock;
    const std::uint64_t readingMs = 3000;
    BoxRecorder recorder(clock, readingMs);
    CUSB_ToutThread watchdog(clock);
    watchdog.InitInstance();
    watchdog.SetBudget(1);
    for (long pass = 0; recorder.Boxes().size() < 4 && pass < 1000; ++pass) watchdog.OnIdle(pass);
    const std::vector<BoxRecorder::Box> boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        const std::uint64_t closedAt = boxes[i - 1].shownAtMs + readingMs;
        EXPECT_GE(boxes[i].shownAtMs - closedAt, 6000u) << i;
        EXPECT_LE(boxes[i].shownAtMs - closedAt, 7000u) << i;
        EXPECT_EQ(boxes[i].message.caption, "USB TIME OUT");
    }
}

TEST(CUSB_ToutThread, WithoutBudgetNothingIsTold) {
    ManualLoggerClock clock;
    BoxRecorder recorder(clock);
    CUSB_ToutThread watchdog(clock);
    watchdog.InitInstance();
    long pass = 0;
    for (; pass < 2000; ++pass) watchdog.OnIdle(pass);  // a quarter of an hour
    EXPECT_EQ(watchdog.Budget(), 0);
    watchdog.SetBudget(5);
    for (int i = 0; i < 8; ++i) watchdog.OnIdle(pass++);
    EXPECT_EQ(watchdog.Budget(), 1);
    watchdog.SetBudget(0);  // cleared before it ran out
    for (int i = 0; i < 2000; ++i) watchdog.OnIdle(pass++);
    EXPECT_TRUE(recorder.Boxes().empty());
    EXPECT_FALSE(watchdog.TimedOut());
}

TEST(CUSB_ToutThread, BudgetCountsFromWhenItIsSet) {
    ManualLoggerClock clock;
    BoxRecorder recorder(clock);
    CUSB_ToutThread watchdog(clock);
    watchdog.InitInstance();
    long pass = 0;
    for (; pass < 120; ++pass) watchdog.OnIdle(pass);  // a minute with no budget
    clock.Advance(400);                                  // set between two passes
    watchdog.SetBudget(3);
    const std::uint64_t setAt = clock.NowMs();
    while (recorder.Boxes().empty() && pass < 1000) watchdog.OnIdle(pass++);
    ASSERT_EQ(recorder.Boxes().size(), 1u);
    EXPECT_GT(recorder.Boxes()[0].shownAtMs - setAt, 3000u);
    EXPECT_LE(recorder.Boxes()[0].shownAtMs - setAt, 4000u);
}

TEST(CUSB_ToutThread, ThreadTellsTheTimeOutAndSaysExitThreadAtItsEnd) {
    ManualLoggerClock clock;  // the thread's half-second waits pass at once
    BoxRecorder recorder(clock);
    {
        CUSB_ToutThread watchdog(clock);
        ASSERT_TRUE(watchdog.CreateThread());
        EXPECT_FALSE(watchdog.CreateThread());  // one thread at a time
        watchdog.SetBudget(2);
        // Had the thread's start cleared the budget, no time-out would come.
        ASSERT_TRUE(recorder.WaitFor("USB TIME OUT"));
        watchdog.EndThread();
        const std::vector<BoxRecorder::Box> boxes = recorder.Boxes();
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes.back().message.text, "EXIT THREAD");
        EXPECT_EQ(boxes.back().message.caption, "USB THREAD");
        EXPECT_EQ(boxes.front().message.caption, "USB TIME OUT");
    }
    std::size_t exits = 0;
    for (const BoxRecorder::Box& box : recorder.Boxes()) exits += box.message.text == "EXIT THREAD";
    EXPECT_EQ(exits, 1u);  // ending again at destruction says nothing more
}

}  // namespace
}  // namespace qeldownload
