#include "platform/timer_schedule.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace dra {

std::int64_t TimerSchedule::next_due_after(std::int64_t due, int interval, std::int64_t now) {
    // The rhythm is kept from the due time, not from a late firing: lateness does not add up.
    // A timer that fell a whole interval or more behind fires once and drops the ticks it
    // missed, as a system timer does, instead of catching up in a burst.
    const std::int64_t next = due + interval;
    if (next > now) return next;
    return next + (now - next) / interval * interval + interval;
}

int TimerSchedule::add(std::int64_t now, int interval_ms, std::function<void()> fn) {
    const int id = m_next_id++;
    const int iv = std::max(1, interval_ms);
    m_entries[id] = Entry{now + iv, iv, std::move(fn)};
    return id;
}

int TimerSchedule::post(std::int64_t now, int delay_ms, std::function<void()> fn) {
    const int id = m_next_id++;
    m_entries[id] = Entry{now + std::max(0, delay_ms), 0, std::move(fn)};
    return id;
}

bool TimerSchedule::remove(int id) {
    return m_entries.erase(id) > 0;
}

std::int64_t TimerSchedule::next_due() const {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const auto& [id, e] : m_entries) best = std::min(best, e.due);
    return best;
}

void TimerSchedule::fire_due(const std::function<std::int64_t()>& now,
                             const std::function<void()>& before_call) {
    // Collect first: handlers may add or remove entries, and may wait (re-entering the loop).
    const std::int64_t start = now();
    std::vector<std::pair<std::int64_t, int>> due;
    for (const auto& [id, e] : m_entries)
        if (e.due <= start) due.emplace_back(e.due, id);
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        auto it = m_entries.find(id);
        const std::int64_t t = now();
        if (it == m_entries.end() || it->second.due > t) continue;
        // A copy: the handler may remove its own entry.
        std::function<void()> fn = it->second.fn;
        if (it->second.interval > 0) {
            it->second.due = next_due_after(it->second.due, it->second.interval, t);
        } else {
            m_entries.erase(it);
        }
        if (before_call) before_call();
        fn();
    }
}

}  // namespace dra
