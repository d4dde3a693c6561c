#include "platform/qt/qt_event_loop.h"

#include <QCoreApplication>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace dra {

QtEventLoop::QtEventLoop(double time_scale, std::uint32_t tick_offset)
    : m_scale(time_scale > 0 ? time_scale : 1.0),
      m_tick_offset(tick_offset),
      m_start(QDateTime::currentDateTime()) {
    m_clock.start();
}

QtEventLoop::~QtEventLoop() {
    if (m_wake_id) killTimer(m_wake_id);
    for (int id : m_deadline_ids) killTimer(id);
}

std::int64_t QtEventLoop::elapsed_ms() const {
    return static_cast<std::int64_t>(
        std::floor(static_cast<double>(m_clock.nsecsElapsed()) * m_scale / 1e6));
}

void QtEventLoop::restart_clock() {
    if (!m_schedule.empty()) return;
    m_start = QDateTime::currentDateTime();
    m_clock.restart();
}

std::uint32_t QtEventLoop::tick_count() const {
    return m_tick_offset + static_cast<std::uint32_t>(elapsed_ms() & 0xFFFFFFFF);
}

QDateTime QtEventLoop::now() const {
    return m_start.addMSecs(elapsed_ms());
}

int QtEventLoop::real_ms_until(std::int64_t program_ms) const {
    const double left = static_cast<double>(program_ms - elapsed_ms()) / m_scale;
    if (left <= 0) return 0;
    return static_cast<int>(std::min(std::ceil(left), double{std::numeric_limits<int>::max()}));
}

void QtEventLoop::arm() {
    if (m_wake_id) killTimer(m_wake_id);
    m_wake_id = 0;
    const std::int64_t next = m_schedule.next_due();
    if (next == std::numeric_limits<std::int64_t>::max()) return;
    m_wake_id = startTimer(real_ms_until(next), Qt::PreciseTimer);
}

void QtEventLoop::fire_due() {
    // The clock is read afresh before each entry: a handler that blocked has moved it, and a
    // timer re-armed from a stale reading would come due again before a full interval.
    // The handler may wait: the next entry must be able to wake that inner wait.
    m_schedule.fire_due([this] { return elapsed_ms(); }, [this] { arm(); });
    arm();
}

void QtEventLoop::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    if (m_deadline_ids.erase(id)) {
        killTimer(id);
        return;
    }
    if (id != m_wake_id) {
        killTimer(id);
        return;
    }
    killTimer(id);
    m_wake_id = 0;
    fire_due();
}

void QtEventLoop::process_pending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    fire_due();
}

void QtEventLoop::wait_next(int max_ms) {
    if (max_ms <= 0) {
        process_pending();
        return;
    }
    const std::int64_t deadline = elapsed_ms() + max_ms;
    const int deadline_id = startTimer(real_ms_until(deadline), Qt::PreciseTimer);
    m_deadline_ids.insert(deadline_id);
    // Blocks in the dispatcher until at least one event (a program timer, the deadline, input,
    // a socket) has been handled.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (m_deadline_ids.erase(deadline_id)) killTimer(deadline_id);
    fire_due();
}

int QtEventLoop::add_timer(int interval_ms, std::function<void()> fn) {
    const int id = m_schedule.add(elapsed_ms(), interval_ms, std::move(fn));
    arm();
    return id;
}

void QtEventLoop::remove_timer(int id) {
    if (m_schedule.remove(id)) arm();
}

void QtEventLoop::post(int delay_ms, std::function<void()> fn) {
    m_schedule.post(elapsed_ms(), delay_ms, std::move(fn));
    arm();
}

}  // namespace dra
