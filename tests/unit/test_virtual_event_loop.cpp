/*
 * Checks VirtualEventLoop through its own clock: each test builds a new loop, registers callbacks,
 * moves time with advance() or wait_next() and compares the callbacks that ran with the time
 * reached. The last test drives a Timer on a Form through the same loop, where enabling, disabling
 * and shutting down decide whether ticks arrive.
 */
#include "platform/form.h"
#include "platform/virtual_event_loop.h"

#include <gtest/gtest.h>

namespace dra {
namespace {

TEST(VirtualEventLoop, TimersFireInTimeOrderAndRepeat) {
    VirtualEventLoop loop;
    std::vector<std::pair<qint64, char>> fired;
    loop.add_timer(300, [&] { fired.emplace_back(loop.elapsed_ms(), 'a'); });
    loop.add_timer(200, [&] { fired.emplace_back(loop.elapsed_ms(), 'b'); });
    loop.advance(650);
    // Both timers are due at 600 and 'a' must come first. It was added first and also ran last at
    // 300, against 400 for 'b'.
    const std::vector<std::pair<qint64, char>> expected{
        {200, 'b'}, {300, 'a'}, {400, 'b'}, {600, 'a'}, {600, 'b'}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(loop.elapsed_ms(), 650);
}

TEST(VirtualEventLoop, RemovedTimerStopsAndPostRunsOnce) {
    VirtualEventLoop loop;
    int ticks = 0, posted = 0;
    const int id = loop.add_timer(100, [&] { ++ticks; });
    loop.post(50, [&] { ++posted; });
    loop.advance(250);
    loop.remove_timer(id);
    loop.advance(1000);
    // The ticks at 100 and 200 precede the removal at 250.
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(posted, 1);
}

TEST(VirtualEventLoop, WaitNextStopsAtTheDeadlineOrTheNextEvent) {
    VirtualEventLoop loop;
    int ticks = 0;
    loop.add_timer(1000, [&] { ++ticks; });
    loop.wait_next(300);
    EXPECT_EQ(loop.elapsed_ms(), 300);
    EXPECT_EQ(ticks, 0);
    // The tick at 1000 comes before the deadline of 300 + 5000 = 5300, so the wait ends there.
    loop.wait_next(5000);
    EXPECT_EQ(loop.elapsed_ms(), 1000);
    EXPECT_EQ(ticks, 1);
}

TEST(VirtualEventLoop, HandlerThatWaitsLetsOtherTimersAndItselfRunInside) {
    VirtualEventLoop loop;
    int outer_depth = 0, max_depth = 0, other = 0;
    loop.add_timer(1000, [&] {
        ++outer_depth;
        max_depth = std::max(max_depth, outer_depth);
        if (outer_depth == 1) {
            const qint64 until = loop.elapsed_ms() + 2500;
            // wait_next() returns at each event, so it is repeated with the time left until 1000 +
            // 2500 = 3500. The ticks at 2000 and 3000 run inside this wait.
            while (loop.elapsed_ms() < until)
                loop.wait_next(static_cast<int>(until - loop.elapsed_ms()));
        }
        --outer_depth;
    });
    loop.add_timer(400, [&] { ++other; });
    loop.advance(3600);
    EXPECT_EQ(max_depth, 2);  // the same timer ticked again while its first tick waited
    // Ticks at 400, 800 and so on to 3600 make 9, so none was lost during the wait.
    EXPECT_EQ(other, 9);
}

TEST(VirtualEventLoop, TickCounterWrapsLikeTheSystemCounter) {
    VirtualEventLoop loop(QDateTime(QDate(2026, 7, 1), QTime(12, 0)), 0xFFFFFF00u);
    const std::uint32_t start = loop.tick_count();
    loop.advance(0x200);
    EXPECT_LT(loop.tick_count(), start);
    // The counter went from 0xFFFFFF00 to 0x100; unsigned subtraction still gives the 0x200 that
    // passed.
    EXPECT_EQ(loop.tick_count() - start, 0x200u);
    EXPECT_EQ(loop.now(), QDateTime(QDate(2026, 7, 1), QTime(12, 0)).addMSecs(0x200));
}

TEST(ControlTimer, EnablingSchedulesAndDisablingStops) {
    VirtualEventLoop loop;
    Form form(QStringLiteral("W"), QStringLiteral("W"), 100, 100);
    Timer t(form, QStringLiteral("T"), 60000, loop);
    int ticks = 0;
    t.on_tick = [&] { ++ticks; };
    loop.advance(120000);
    EXPECT_EQ(ticks, 0);  // disabled on creation
    t.set_enabled(true);
    loop.advance(120000);
    EXPECT_EQ(ticks, 2);
    t.set_enabled(false);
    loop.advance(120000);
    EXPECT_EQ(ticks, 2);
    t.set_enabled(true);
    t.shut_down();
    loop.advance(120000);
    EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace dra
