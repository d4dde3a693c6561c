#include "platform/qt/qt_event_loop.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace dra {

namespace {
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
}

QtEventLoop::QtEventLoop(double time_scale, std::uint32_t tick_offset)
    : m_scale(time_scale > 0 ? time_scale : 1.0),
      m_tick_offset(tick_offset),
      m_origin(Clock::now()),
      m_start(QDateTime::currentDateTime()),
      m_start_ms(m_start.toMSecsSinceEpoch()) {
#ifdef __linux__
    m_timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timer_fd >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_timer_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this,
                         [this] { on_wake(); });
    }
#endif
}

QtEventLoop::~QtEventLoop() {
    m_notifier.reset();
#ifdef __linux__
    if (m_timer_fd >= 0) ::close(m_timer_fd);
#endif
    if (m_fallback_id) killTimer(m_fallback_id);
}

std::int64_t QtEventLoop::elapsed_ms() const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_origin);
    return static_cast<std::int64_t>(std::floor(static_cast<double>(ns.count()) * m_scale / 1e6));
}

QtEventLoop::Clock::time_point QtEventLoop::real_time_of(std::int64_t program_ms) const {
    // One nanosecond past the exact moment, so that elapsed_ms() there is not a rounding short.
    const double ns = std::ceil(static_cast<double>(program_ms) * 1e6 / m_scale) + 1;
    const double cap = 1e18;  // some 30 years: "never" for a wake-up
    return m_origin + std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(ns, cap)));
}

void QtEventLoop::restart_clock() {
    if (!m_schedule.empty()) return;
    m_start = QDateTime::currentDateTime();
    m_start_ms = m_start.toMSecsSinceEpoch();
    m_origin = Clock::now();
}

std::uint32_t QtEventLoop::tick_count() const {
    return m_tick_offset + static_cast<std::uint32_t>(elapsed_ms() & 0xFFFFFFFF);
}

QDateTime QtEventLoop::now() const {
    return m_start.addMSecs(elapsed_ms());
}

QDateTime QtEventLoop::now_at_offset() const {
#ifdef __linux__
    // A local time in Qt asks the C library for mktime(), which looks at the time zone file
    // again on every call (two file status calls for now() and one more for its offset);
    // localtime_r() uses the zone already loaded and gives the offset with the wall clock.
    const qint64 ms = m_start_ms + elapsed_ms();
    const auto secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    tm parts{};
    if (::localtime_r(&secs, &parts))
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC,
                                              static_cast<int>(parts.tm_gmtoff));
#endif
    return EventLoop::now_at_offset();
}

void QtEventLoop::arm() {
    std::int64_t next = m_schedule.next_due();
    if (!m_deadlines.empty()) next = std::min(next, *m_deadlines.begin());
#ifdef __linux__
    if (m_timer_fd >= 0) {
        itimerspec wake_at{};  // all zero disarms
        if (next != kNever) {
            const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         real_time_of(next).time_since_epoch())
                                         .count();
            wake_at.it_value.tv_sec = static_cast<time_t>(since_epoch / 1000000000);
            wake_at.it_value.tv_nsec = static_cast<long>(since_epoch % 1000000000);
            if (wake_at.it_value.tv_sec == 0 && wake_at.it_value.tv_nsec == 0)
                wake_at.it_value.tv_nsec = 1;
        }
        ::timerfd_settime(m_timer_fd, TFD_TIMER_ABSTIME, &wake_at, nullptr);
        return;
    }
#endif
    // A fresh Qt timer each time, so it can fire even inside a handler that the previous one
    // is running.
    if (m_fallback_id) killTimer(m_fallback_id);
    m_fallback_id = 0;
    if (next == kNever) return;
    const double left_ms =
        std::chrono::duration<double, std::milli>(real_time_of(next) - Clock::now()).count();
    const int ms = left_ms <= 0 ? 0
                                : static_cast<int>(std::min(
                                      std::ceil(left_ms), double{std::numeric_limits<int>::max()}));
    m_fallback_id = startTimer(ms, Qt::PreciseTimer);
}

void QtEventLoop::on_wake() {
#ifdef __linux__
    // Drained first: the descriptor stays readable until read, and a handler below may wait.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_timer_fd, &expirations, sizeof expirations);
#endif
    // A deadline that has passed has done its work: the wait it belongs to is awake.
    const std::int64_t now = elapsed_ms();
    m_deadlines.erase(m_deadlines.begin(), m_deadlines.upper_bound(now));
    fire_due();
}

void QtEventLoop::fire_due() {
    // The clock is read afresh before each entry: a handler that blocked has moved it.
    // The handler may wait: the next entry must be able to wake that inner wait.
    m_schedule.fire_due([this] { return elapsed_ms(); }, [this] { arm(); });
    arm();
}

void QtEventLoop::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    killTimer(id);
    if (id != m_fallback_id) return;
    m_fallback_id = 0;
    on_wake();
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
    m_deadlines.insert(deadline);
    arm();
    // Blocks in the dispatcher until at least one event (a program timer, the deadline, input,
    // a socket) has been handled.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto it = m_deadlines.find(deadline);
    if (it != m_deadlines.end()) m_deadlines.erase(it);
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
