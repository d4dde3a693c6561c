#include "platform/virtual_event_loop.h"

#include <algorithm>
#include <limits>

namespace dra {

VirtualEventLoop::VirtualEventLoop(QDateTime start, std::uint32_t tick_offset)
    : m_start(std::move(start)), m_tick_offset(tick_offset) {}

std::uint32_t VirtualEventLoop::tick_count() const {
    return m_tick_offset + static_cast<std::uint32_t>(m_now_ms & 0xFFFFFFFF);
}

QDateTime VirtualEventLoop::now() const { return m_start.addMSecs(m_now_ms); }

std::int64_t VirtualEventLoop::next_due() const {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const auto& [id, e] : m_entries) best = std::min(best, e.due);
    return best;
}

void VirtualEventLoop::fire_due() {
    // Collect first: handlers may add or remove entries, and may wait (re-entering the loop).
    std::vector<std::pair<std::int64_t, int>> due;
    for (const auto& [id, e] : m_entries)
        if (e.due <= m_now_ms) due.emplace_back(e.due, id);
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        auto it = m_entries.find(id);
        if (it == m_entries.end() || it->second.due > m_now_ms) continue;
        std::function<void()> fn = it->second.fn;
        if (it->second.interval > 0) {
            // A timer that fell behind fires once and resumes its rhythm from now.
            it->second.due = m_now_ms + it->second.interval;
        } else {
            m_entries.erase(it);
        }
        fn();
    }
}

void VirtualEventLoop::process_pending() {
    ++m_pumps;
    ++m_depth;
    fire_due();
    --m_depth;
}

void VirtualEventLoop::wait_next(int max_ms) {
    const std::int64_t limit = m_now_ms + std::max(0, max_ms);
    const std::int64_t due = next_due();
    m_now_ms = std::max(m_now_ms, std::min(limit, due));
    process_pending();
}

void VirtualEventLoop::advance(std::int64_t ms) {
    const std::int64_t target = m_now_ms + std::max<std::int64_t>(0, ms);
    while (true) {
        const std::int64_t due = next_due();
        if (due > target) break;
        m_now_ms = std::max(m_now_ms, due);
        process_pending();
    }
    m_now_ms = std::max(m_now_ms, target);
}

int VirtualEventLoop::add_timer(int interval_ms, std::function<void()> fn) {
    const int id = m_next_id++;
    const int iv = std::max(1, interval_ms);
    m_entries[id] = Entry{m_now_ms + iv, iv, std::move(fn)};
    return id;
}

void VirtualEventLoop::remove_timer(int id) { m_entries.erase(id); }

void VirtualEventLoop::post(int delay_ms, std::function<void()> fn) {
    const int id = m_next_id++;
    m_entries[id] = Entry{m_now_ms + std::max(0, delay_ms), 0, std::move(fn)};
}

}  // namespace dra
