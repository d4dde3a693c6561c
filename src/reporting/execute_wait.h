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

private:
    EventLoop& m_loop;
};

}  // namespace dra
