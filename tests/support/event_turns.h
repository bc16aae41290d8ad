#pragma once
// Waits for the event loop's own progress instead of a time: a test that
// proves that something does NOT happen waits until it would have happened.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTest>
#include <QTimerEvent>

#include <limits>

namespace eventturns {

// No bound of a wait's own: a state is waited for until it comes, however
// loaded the machine (a sanitized build under a whole parallel test run may
// need minutes), and a state that never comes is ended by the test's own
// CTest time limit. (QTest::qWaitFor takes no "forever"; this is 24 days.)
constexpr int kBoundMs = std::numeric_limits<int>::max();

// True once everything posted to the event queue before the call has been
// delivered, a call queued with Qt::QueuedConnection or a zero-time
// QTimer::singleShot included: posted events are delivered in order.
inline bool PostedEventsDelivered(int boundMs = kBoundMs)
{
    QObject marker;
    bool delivered = false;
    QMetaObject::invokeMethod(&marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&delivered] { return delivered; }, boundMs);
}

// True once what was posted before the call is done and laid out: a size
// given by a posted call takes effect when the layout request that call posts
// is delivered in turn.
inline bool PostedEventsAndLayoutsDone(int boundMs = kBoundMs)
{
    if (!PostedEventsDelivered(boundMs))
        return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return true;
}

// Counts the turns of an object's own timer (QObject::startTimer) of the
// given interval, told apart from the object's other timers by it.
class TimerTurns : public QObject {
public:
    TimerTurns(QObject* watched, int intervalMs) : watched_(watched), intervalMs_(intervalMs)
    {
        watched_->installEventFilter(this);
    }
    ~TimerTurns() override { watched_->removeEventFilter(this); }

    int Count() const { return count_; }

    // True once the timer has run `more` times after the call.
    bool WaitFor(int more, int boundMs = kBoundMs)
    {
        const int until = count_ + more;
        return QTest::qWaitFor([this, until] { return count_ >= until; }, boundMs);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == watched_ && event->type() == QEvent::Timer) {
            const int id = static_cast<QTimerEvent*>(event)->timerId();
            for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(object))
                if (timer.timerId == id && timer.interval == intervalMs_)
                    ++count_;
        }
        return false;
    }

private:
    QObject* watched_;
    int intervalMs_;
    int count_ = 0;
};

}  // namespace eventturns
