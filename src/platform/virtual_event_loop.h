#pragma once

#include "platform/event_loop.h"
#include "platform/timer_schedule.h"

namespace dra {

// An event loop on a virtual clock. Time moves only when the program waits (wait_next) or a test
// advances it; due timers fire in time order. Used by tests and, scaled, nowhere else.
class VirtualEventLoop : public EventLoop {
public:
    // tick_offset lets a test start the tick counter just below its wrap-around.
    explicit VirtualEventLoop(QDateTime start = QDateTime(QDate(2026, 7, 15), QTime(14, 0, 0)),
                              std::uint32_t tick_offset = 0);

    std::uint32_t tick_count() const override;
    QDateTime now() const override;
    void process_pending() override;
    void wait_next(int max_ms) override;
    int add_timer(int interval_ms, std::function<void()> fn) override;
    void remove_timer(int id) override;
    void post(int delay_ms, std::function<void()> fn) override;

    // Moves the clock forward by ms, firing everything that falls due on the way.
    void advance(std::int64_t ms);
    // Runs until the clock has reached the given program time.
    void run_until(std::int64_t elapsed_ms) { advance(elapsed_ms - m_now_ms); }
    std::int64_t elapsed_ms() const { return m_now_ms; }
    // Counts of process_pending() calls, for tests that check a wait yields.
    int pump_count() const { return m_pumps; }
    // Number of scheduled entries (timers and posted calls).
    int pending_count() const { return m_schedule.size(); }

private:
    QDateTime m_start;
    std::uint32_t m_tick_offset;
    std::int64_t m_now_ms = 0;
    TimerSchedule m_schedule;
    int m_pumps = 0;
    int m_depth = 0;
};

}  // namespace dra
