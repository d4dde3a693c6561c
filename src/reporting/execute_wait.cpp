#include "reporting/execute_wait.h"

#include "platform/event_loop.h"

#include <algorithm>

namespace dra {

void ExecuteWait::operator()(std::int32_t TimeToWait) {
    const std::uint32_t start = m_loop.tick_count();
    const std::int64_t wait_ms = std::int64_t{TimeToWait} * 1000;
    m_requested_ms += std::max<std::int64_t>(0, wait_ms);
    while (true) {
        // Unsigned difference: right across a wrap of the counter.
        const std::uint32_t elapsed = m_loop.tick_count() - start;
        if (std::int64_t{elapsed} > wait_ms) return;
        const std::int64_t left = wait_ms - elapsed + 1;
        m_loop.wait_next(static_cast<int>(std::clamp<std::int64_t>(left, 1, 1000)));
    }
}

}  // namespace dra
