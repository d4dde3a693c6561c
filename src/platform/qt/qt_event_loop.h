#pragma once

#include "platform/event_loop.h"
#include "platform/timer_schedule.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <set>

namespace dra {

// The real event loop on Qt Core. Program time runs time_scale times faster than the wall clock:
// timers, the tick counter, now() and every wait are scaled alike. Waits block in Qt's event
// dispatcher until something happens or the deadline passes; they never spin.
//
// Program timers are kept here, not as one QTimer each: Qt never delivers a timer's event while
// that timer's own handler is still running, but a program timer must be able to fire again
// inside its handler when the handler waits (a poll tick during a long access cycle).
class QtEventLoop : public QObject, public EventLoop {
public:
    explicit QtEventLoop(double time_scale = 1.0, std::uint32_t tick_offset = 0);
    ~QtEventLoop() override;

    std::uint32_t tick_count() const override;
    QDateTime now() const override;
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
    double time_scale() const { return m_scale; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void fire_due();
    // Starts a fresh Qt timer for the earliest entry, so it can fire even inside a handler
    // that the previous Qt timer is running.
    void arm();
    int real_ms_until(std::int64_t program_ms) const;

    double m_scale;
    std::uint32_t m_tick_offset;
    QElapsedTimer m_clock;
    QDateTime m_start;
    TimerSchedule m_schedule;
    int m_wake_id = 0;             // the Qt timer for the earliest entry
    std::set<int> m_deadline_ids;  // Qt timers that only end a wait
};

}  // namespace dra
