#pragma once

#include "platform/event_loop.h"
#include "platform/timer_schedule.h"

#include <QDateTime>
#include <QObject>
#include <chrono>
#include <memory>
#include <set>

class QSocketNotifier;

namespace dra {

// The real event loop on Qt Core. Program time runs time_scale times faster than the wall clock:
// timers, the tick counter, now() and every wait are scaled alike. Waits block in Qt's event
// dispatcher until something happens or the deadline passes; they never spin.
//
// Program timers are kept here, not as one QTimer each: Qt never delivers a timer's event while
// that timer's own handler is still running, but a program timer must be able to fire again
// inside its handler when the handler waits (a poll tick during a long access cycle).
//
// The loop wakes through one kernel timer (a timerfd the dispatcher watches) set to the earliest
// of the next program timer and the deadlines of the waits in progress, to the nanosecond: at a
// high time scale a program second is well under a real millisecond, which Qt's own timers
// would round up to a whole one. Where there is no timerfd, a Qt precise timer stands in.
class QtEventLoop : public QObject, public EventLoop {
public:
    explicit QtEventLoop(double time_scale = 1.0, std::uint32_t tick_offset = 0);
    ~QtEventLoop() override;

    std::uint32_t tick_count() const override;
    QDateTime now() const override;
    QDateTime now_at_offset() const override;
    void process_pending() override;
    void wait_next(int max_ms) override;
    int add_timer(int interval_ms, std::function<void()> fn) override;
    void remove_timer(int id) override;
    void post(int delay_ms, std::function<void()> fn) override;

    // Program milliseconds since the loop was made or its clock restarted.
    std::int64_t elapsed_ms() const;
    // Makes program time start now, so a slow set-up does not eat into it. Only before the
    // first timer or posted call.
    void restart_clock();
    double time_scale() const override { return m_scale; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    using Clock = std::chrono::steady_clock;

    void fire_due();
    void on_wake();
    // Sets the wake-up to the earliest program timer or wait deadline.
    void arm();
    // The real moment at which elapsed_ms() reaches program_ms.
    Clock::time_point real_time_of(std::int64_t program_ms) const;

    double m_scale;
    std::uint32_t m_tick_offset;
    Clock::time_point m_origin;
    QDateTime m_start;
    qint64 m_start_ms = 0;  // m_start since the epoch
    TimerSchedule m_schedule;
    std::multiset<std::int64_t> m_deadlines;  // program times at which a wait must wake
    int m_timer_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_fallback_id = 0;  // the Qt timer standing in when there is no timerfd
};

}  // namespace dra
