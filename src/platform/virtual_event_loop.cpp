#include "platform/virtual_event_loop.h"

#include <algorithm>

namespace dra {

VirtualEventLoop::VirtualEventLoop(QDateTime start, std::uint32_t tick_offset)
    : m_start(std::move(start)), m_tick_offset(tick_offset) {}

std::uint32_t VirtualEventLoop::tick_count() const {
    return m_tick_offset + static_cast<std::uint32_t>(m_now_ms & 0xFFFFFFFF);
}

QDateTime VirtualEventLoop::now() const {
    return m_start.addMSecs(m_now_ms);
}

void VirtualEventLoop::process_pending() {
    ++m_pumps;
    ++m_depth;
    // Reads the clock afresh for each entry: a handler that waits moves it.
    m_schedule.fire_due([this] { return m_now_ms; });
    --m_depth;
}

void VirtualEventLoop::wait_next(int max_ms) {
    const std::int64_t limit = m_now_ms + std::max(0, max_ms);
    const std::int64_t due = m_schedule.next_due();
    m_now_ms = std::max(m_now_ms, std::min(limit, due));
    process_pending();
}

void VirtualEventLoop::advance(std::int64_t ms) {
    const std::int64_t target = m_now_ms + std::max<std::int64_t>(0, ms);
    while (true) {
        const std::int64_t due = m_schedule.next_due();
        if (due > target) break;
        m_now_ms = std::max(m_now_ms, due);
        process_pending();
    }
    m_now_ms = std::max(m_now_ms, target);
}

int VirtualEventLoop::add_timer(int interval_ms, std::function<void()> fn) {
    return m_schedule.add(m_now_ms, interval_ms, std::move(fn));
}

void VirtualEventLoop::remove_timer(int id) {
    m_schedule.remove(id);
}

void VirtualEventLoop::post(int delay_ms, std::function<void()> fn) {
    m_schedule.post(m_now_ms, delay_ms, std::move(fn));
}

}  // namespace dra
