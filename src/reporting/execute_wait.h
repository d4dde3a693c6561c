#pragma once

#include <cstdint>

namespace dra {

class EventLoop;

// Execute_Wait: waits a whole number of seconds while pending events run. It blocks on the event
// loop between events instead of spinning, and measures with the wrapping tick counter, so it
// ends on time across a wrap.
class ExecuteWait {
public:
    explicit ExecuteWait(EventLoop& loop) : m_loop(loop) {}
    void operator()(std::int32_t TimeToWait);

    // The milliseconds asked for so far, in all calls: the designed pauses, for a benchmark to
    // set a run's wall time against.
    std::int64_t requested_ms() const { return m_requested_ms; }

private:
    EventLoop& m_loop;
    std::int64_t m_requested_ms = 0;
};

}  // namespace dra
