// The real event loop of both hosts: scaled time, timers that fire inside their own waiting
// handler, and waits that end on time across a wrap of the tick counter.

#include "platform/qt/qt_event_loop.h"
#include "reporting/execute_wait.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <limits>
#include <vector>

namespace dra {
namespace {

TEST(QtEventLoop, TimeRunsScaledForTheClockTheTickCounterAndWaits) {
    QtEventLoop loop(100);
    ExecuteWait wait(loop);
    const QDateTime start = loop.now();
    const std::uint32_t ticks = loop.tick_count();
    QElapsedTimer real;
    real.start();
    wait(5);
    const qint64 real_ms = real.elapsed();
    EXPECT_GE(loop.elapsed_ms(), 5001);
    EXPECT_GE(static_cast<std::int64_t>(loop.tick_count() - ticks), 5001);
    EXPECT_GE(start.msecsTo(loop.now()), 5001);
    EXPECT_GE(real_ms, 45);
    EXPECT_LT(real_ms, 1000);
}

// A time stamp at the local offset is the same moment as now(), written as now() is written,
// also on a sped-up clock and in a zone whose offset is not the machine's.
TEST(QtEventLoop, TheStampAtTheLocalOffsetIsTheMomentOfNowAtItsOffset) {
    const QByteArray zone_before = qgetenv("TZ");
    const bool had_zone = qEnvironmentVariableIsSet("TZ");
    struct Zone {
        const char* tz;
        int winter_offset_s;
    };
    for (const Zone& z : {Zone{"UTC0", 0}, Zone{"EST5EDT,M3.2.0,M11.1.0", -5 * 3600},
                          Zone{"IST-5:30", 5 * 3600 + 1800}}) {
        SCOPED_TRACE(z.tz);
        qputenv("TZ", z.tz);
        ::tzset();
        QtEventLoop loop(100);
        ExecuteWait wait(loop);
        wait(3);
        const QDateTime before = loop.now();
        const QDateTime stamp = loop.now_at_offset();
        const QDateTime after = loop.now();
        EXPECT_NE(stamp.timeSpec(), Qt::LocalTime);
        EXPECT_GE(stamp.toMSecsSinceEpoch(), before.toMSecsSinceEpoch());
        EXPECT_LE(stamp.toMSecsSinceEpoch(), after.toMSecsSinceEpoch());
        EXPECT_EQ(stamp.offsetFromUtc(), stamp.toLocalTime().offsetFromUtc());
        // In winter or summer, the offset is the zone's at that moment.
        const int summer = stamp.toLocalTime().isDaylightTime() ? 3600 : 0;
        EXPECT_EQ(stamp.offsetFromUtc(), z.winter_offset_s + summer);
        const QDateTime local = stamp.toLocalTime();
        EXPECT_EQ(stamp.toString(Qt::ISODate).toStdString(),
                  local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate).toStdString());
    }
    if (had_zone)
        qputenv("TZ", zone_before);
    else
        qunsetenv("TZ");
    ::tzset();
}

TEST(QtEventLoop, AWaitEndsOnTimeAcrossAWrapOfTheTickCounter) {
    QtEventLoop loop(50, std::numeric_limits<std::uint32_t>::max() - 999);
    ExecuteWait wait(loop);
    QElapsedTimer real;
    real.start();
    wait(2);
    EXPECT_GE(loop.elapsed_ms(), 2001);
    EXPECT_LT(loop.tick_count(), 5000u);  // it did wrap
    EXPECT_LT(real.elapsed(), 1000);
}

TEST(QtEventLoop, ATimerFiresAgainInsideItsOwnHandlerWhileTheHandlerWaits) {
    QtEventLoop loop(100);
    ExecuteWait wait(loop);
    int depth = 0, max_depth = 0, calls = 0;
    int other = 0;
    loop.add_timer(1000, [&] {
        ++calls;
        ++depth;
        max_depth = std::max(max_depth, depth);
        if (depth == 1 && calls == 1) wait(3);
        --depth;
    });
    loop.add_timer(500, [&] { ++other; });
    wait(5);
    EXPECT_EQ(max_depth, 2);
    EXPECT_GE(calls, 3);
    EXPECT_GE(other, 6);
}

// A handler that blocks without letting events run (a slow disk, say): a timer due in the same
// pass ticks once when it is over, not in a burst, and then keeps its own rhythm rather than
// starting a new one from the late tick.
TEST(QtEventLoop, ATimerBehindABlockingHandlerTicksOnceThenKeepsItsRhythm) {
    QtEventLoop loop(20);
    ExecuteWait wait(loop);
    bool blocked = false;
    loop.add_timer(1000, [&] {
        if (blocked) return;
        blocked = true;
        QThread::msleep(75);  // 1500 ms of program time
    });
    std::vector<std::int64_t> ticks;
    loop.add_timer(1000, [&] { ticks.push_back(loop.elapsed_ms()); });
    wait(4);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_GE(ticks[0], 2500);  // the tick due at 1000, late; the one due at 2000 is dropped
    for (size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i] / 1000, ticks[i - 1] / 1000 + 1) << i;  // one tick an interval
        EXPECT_LT(ticks[i] % 1000, 500) << i;                      // on the rhythm of 1000
    }
}

// At 2000 times real time a program second is half a real millisecond: a wait rounded up to
// whole real milliseconds would last twice as long as asked.
TEST(QtEventLoop, WaitsShorterThanARealMillisecondLastAsLongAsAsked) {
    QtEventLoop loop(2000);
    ExecuteWait wait(loop);
    const std::int64_t start = loop.elapsed_ms();
    constexpr int kWaits = 40;
    for (int i = 0; i < kWaits; ++i) wait(1);
    const double per_wait = static_cast<double>(loop.elapsed_ms() - start) / kWaits;
    EXPECT_GT(per_wait, 1000);
    EXPECT_LT(per_wait, 1800);
}

// A timer of a few real milliseconds keeps its rhythm over a run: each tick is late only by the
// wake-up of its own moment, never by the lateness of the ticks before it (re-arming from each
// late firing would carry some 10 program ms a tick forward, 500 by the fiftieth).
TEST(QtEventLoop, AFastTimerKeepsItsRhythm) {
    QtEventLoop loop(200);  // one program second is 5 real ms
    ExecuteWait wait(loop);
    std::vector<std::int64_t> lateness;
    loop.add_timer(1000, [&] { lateness.push_back(loop.elapsed_ms() % 1000); });
    wait(100);
    ASSERT_GE(lateness.size(), 90u);  // a tick delayed a whole interval by a loaded machine drops
    std::sort(lateness.begin(), lateness.end());
    EXPECT_LT(lateness[lateness.size() / 2], 200);  // the median: a real millisecond
}

TEST(QtEventLoop, PostedCallsRunOnceInOrderAndRemovedTimersStop) {
    QtEventLoop loop(100);
    ExecuteWait wait(loop);
    std::vector<int> order;
    std::vector<std::int64_t> at;
    loop.post(300, [&] {
        order.push_back(2);
        at.push_back(loop.elapsed_ms());
    });
    loop.post(100, [&] {
        order.push_back(1);
        at.push_back(loop.elapsed_ms());
    });
    loop.post(300, [&] { order.push_back(3); });
    int ticks = 0;
    const int id = loop.add_timer(200, [&] { ++ticks; });
    wait(1);
    loop.remove_timer(id);
    const int after_remove = ticks;
    wait(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(at[0], 100);
    EXPECT_GE(at[1], 300);
    EXPECT_GE(after_remove, 4);
    EXPECT_EQ(ticks, after_remove);
}

}  // namespace
}  // namespace dra
