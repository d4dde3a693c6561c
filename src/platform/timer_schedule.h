#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace dra {

// The program timers and posted calls of an event loop, on the loop's own millisecond clock.
// The loop decides when to look; this decides what is due and in which order it runs.
class TimerSchedule {
public:
    // A repeating timer, first due one interval after now; intervals below 1 ms count as 1.
    int add(std::int64_t now, int interval_ms, std::function<void()> fn);
    // A one-shot call; a negative delay counts as none.
    int post(std::int64_t now, int delay_ms, std::function<void()> fn);
    // False when there was no such entry.
    bool remove(int id);

    // The earliest due time, or the largest int64 when nothing is scheduled.
    std::int64_t next_due() const;
    bool empty() const { return m_entries.empty(); }
    int size() const { return static_cast<int>(m_entries.size()); }

    // A repeating timer's next due time after it fired at now: its due time plus its interval,
    // or the first due time after now on the same rhythm when that one has passed too.
    static std::int64_t next_due_after(std::int64_t due, int interval, std::int64_t now);

    // Runs each entry due at now() once, in order of due time. now is asked again before each
    // entry, since a handler that waits may move the clock. before_call, when given, runs ahead
    // of each handler, so the loop can prepare for a wait inside it. Handlers may add, remove,
    // and re-enter this.
    void fire_due(const std::function<std::int64_t()>& now,
                  const std::function<void()>& before_call = {});

private:
    struct Entry {
        std::int64_t due;
        int interval;  // 0 for a one-shot call
        std::function<void()> fn;
    };

    std::map<int, Entry> m_entries;
    int m_next_id = 1;
};

}  // namespace dra
