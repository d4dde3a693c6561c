#include "platform/timer_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dra {
namespace {

// A handler that moves the clock: a later entry of the same pass runs at the moved time, and
// having missed a whole interval it comes due next on its own rhythm, not a burst behind.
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
    EXPECT_EQ(schedule.next_due(), 300);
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
    EXPECT_EQ(schedule.next_due(), 300);
}

// Lateness does not add up: the next due time follows the due time, not the late firing; a
// timer a whole interval or more behind drops the ticks it missed.
TEST(TimerSchedule, ARepeatingTimerKeepsItsRhythmAndSkipsWhatItMissed) {
    struct Case {
        std::int64_t due, fired_at, next;
    };
    const Case cases[] = {
        {1000, 1000, 2000},  // on time
        {1000, 1003, 2000},  // late by a little
        {1000, 1999, 2000},  // late by all but a millisecond: due again at once, on the rhythm
        {1000, 2000, 3000},  // a whole interval behind: the tick at 2000 is dropped
        {1000, 4500, 5000},  // several behind: no burst, the next one on the rhythm
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimerSchedule::next_due_after(c.due, 1000, c.fired_at), c.next)
            << c.due << " fired at " << c.fired_at;
}

// A timer whose ticks each run a little late still ticks once per interval over a long run.
TEST(TimerSchedule, LateTicksDoNotDriftTheTimer) {
    TimerSchedule schedule;
    std::int64_t clock = 0;
    int ticks = 0;
    schedule.add(clock, 60000, [&] { ++ticks; });
    while (clock < 6000LL * 60000) {
        clock = schedule.next_due() + 400;  // every tick seen 0.4 s late
        schedule.fire_due([&] { return clock; });
    }
    EXPECT_EQ(ticks, 6000);
}

}  // namespace
}  // namespace dra
