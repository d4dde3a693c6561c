#include "reporting/execute_wait.h"

#include "platform/virtual_event_loop.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace dra {
namespace {

struct WaitCase {
    std::uint32_t tick_offset;
    std::int32_t seconds;
};

class ExecuteWaitTest : public ::testing::TestWithParam<WaitCase> {};

// Ends at the first reading that shows more than the time asked for, also when the tick
// counter wraps during the wait.
TEST_P(ExecuteWaitTest, EndsAtTheFirstReadingPastTheTime) {
    VirtualEventLoop loop(QDateTime(QDate(2026, 7, 15), QTime(14, 0)), GetParam().tick_offset);
    ExecuteWait wait(loop);
    wait(GetParam().seconds);
    EXPECT_EQ(loop.elapsed_ms(), std::int64_t{GetParam().seconds} * 1000 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, ExecuteWaitTest,
    ::testing::Values(WaitCase{0, 1}, WaitCase{0, 5},
                      WaitCase{std::numeric_limits<std::uint32_t>::max() - 400, 1},
                      WaitCase{std::numeric_limits<std::uint32_t>::max() - 4999, 5},
                      WaitCase{std::numeric_limits<std::uint32_t>::max(), 1}));

TEST(ExecuteWait, ZeroAndNegativeReturnAfterOneTurn) {
    VirtualEventLoop loop;
    ExecuteWait wait(loop);
    wait(0);
    EXPECT_LE(loop.elapsed_ms(), 1);
    wait(-3);
    EXPECT_LE(loop.elapsed_ms(), 1);
}

TEST(ExecuteWait, EventsRunDuringTheWaitAtTheirOwnTime) {
    VirtualEventLoop loop;
    ExecuteWait wait(loop);
    std::vector<std::int64_t> ticks;
    std::int64_t clicked_at = -1;
    loop.add_timer(100, [&] { ticks.push_back(loop.elapsed_ms()); });
    loop.post(450, [&] { clicked_at = loop.elapsed_ms(); });
    wait(1);
    EXPECT_EQ(clicked_at, 450);
    EXPECT_EQ(ticks.size(), 10u);
    EXPECT_EQ(ticks.front(), 100);
    EXPECT_EQ(ticks.back(), 1000);
}

TEST(ExecuteWait, BlocksBetweenEventsInsteadOfTurningEveryMillisecond) {
    VirtualEventLoop loop;
    ExecuteWait wait(loop);
    wait(5);
    // A turn per second of an idle wait at most, plus the last millisecond.
    EXPECT_LE(loop.pump_count(), 7);
}

TEST(ExecuteWait, AWaitInsideAWaitEndsOnTimeAndTheOuterOneToo) {
    VirtualEventLoop loop;
    ExecuteWait wait(loop);
    std::int64_t inner_end = -1;
    loop.post(200, [&] {
        wait(1);
        inner_end = loop.elapsed_ms();
    });
    wait(1);
    EXPECT_EQ(inner_end, 1201);
    EXPECT_GE(loop.elapsed_ms(), 1201);
}

}  // namespace
}  // namespace dra
