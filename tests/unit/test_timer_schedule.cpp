#include "platform/timer_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dra {
namespace {

// A handler that moves the clock: later entries of the same pass re-arm from the moved time.
TEST(TimerSchedule, EachEntryOfAPassSeesTheClockAsItIsWhenItsTurnComes) {
    TimerSchedule schedule;
    std::int64_t clock = 0;
    const int a = schedule.add(clock, 100, [&] { clock = 250; });
    int b_runs = 0;
    schedule.add(clock, 100, [&] { ++b_runs; });
    clock = 100;
    schedule.fire_due([&] { return clock; });
    EXPECT_EQ(b_runs, 1);
    EXPECT_EQ(schedule.next_due(), 200);  // a, re-armed before it moved the clock
    schedule.remove(a);
    EXPECT_EQ(schedule.next_due(), 350);
}

// A handler that re-enters: what the inner pass ran is not run again by the outer one, and
// what a handler removes does not run.
TEST(TimerSchedule, ReentrantPassRunsEachEntryOnceAndRemovedEntriesNotAtAll) {
    TimerSchedule schedule;
    std::int64_t clock = 0;
    int a_runs = 0, b_runs = 0, c_runs = 0;
    int c = 0;
    schedule.add(clock, 100, [&] {
        if (++a_runs > 1) return;
        schedule.remove(c);
        clock = 250;
        schedule.fire_due([&] { return clock; });
    });
    schedule.add(clock, 100, [&] { ++b_runs; });
    c = schedule.post(clock, 100, [&] { ++c_runs; });
    clock = 100;
    schedule.fire_due([&] { return clock; });
    EXPECT_EQ(a_runs, 2);  // again inside its own handler, as it fell due again
    EXPECT_EQ(b_runs, 1);
    EXPECT_EQ(c_runs, 0);
    EXPECT_EQ(schedule.size(), 2);
    EXPECT_EQ(schedule.next_due(), 350);
}

}  // namespace
}  // namespace dra
