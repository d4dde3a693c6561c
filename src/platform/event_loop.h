#pragma once

#include <QDateTime>
#include <cstdint>
#include <functional>

namespace dra {

// Time and the event queue. The program runs on one thread; everything that waits goes through
// here, so a virtual implementation can run hours of program time in milliseconds.
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Milliseconds since some start, wrapping at 2^32 like the platform's tick counter.
    virtual std::uint32_t tick_count() const = 0;
    // Local wall-clock time as the program sees it.
    virtual QDateTime now() const = 0;
    // The same moment at the local offset from UTC of that moment, as a fixed offset without
    // the time zone's rules: cheap to make and to write out, for a time stamp. Arithmetic that
    // may cross a change of offset (a day later, at the same hour) belongs on now().
    virtual QDateTime now_at_offset() const {
        const QDateTime t = now();
        return t.toOffsetFromUtc(t.offsetFromUtc());
    }

    // Runs every event that is due now (timer ticks, posted calls, user input), then returns.
    virtual void process_pending() = 0;
    // Blocks until an event is due or max_ms have passed, then runs what is due.
    virtual void wait_next(int max_ms) = 0;

    // A repeating timer; the callback runs every interval_ms from now until removed.
    virtual int add_timer(int interval_ms, std::function<void()> fn) = 0;
    virtual void remove_timer(int id) = 0;
    // Runs fn once after delay_ms.
    virtual void post(int delay_ms, std::function<void()> fn) = 0;
    // How many times faster than the wall clock program time runs: 1 but for a host sped up
    // for tests. A bound set by the world outside (the end of a desktop session) is real time.
    virtual double time_scale() const { return 1.0; }
};

}  // namespace dra
