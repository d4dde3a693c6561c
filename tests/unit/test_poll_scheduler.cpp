#include "shell/poll_scheduler.h"

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/text.h"
#include "platform/virtual_event_loop.h"
#include "reporting/execute_wait.h"

#include <gtest/gtest.h>
#include <QStringList>

#include <functional>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

constexpr qint64 kMinute = 60000;

class PollSchedulerTest : public ::testing::Test {
protected:
    PollSchedulerTest() {
        main.Tstat_Access_Timer.on_tick = [this] { poll.Tstat_Access_Timer_Timer(); };
        setup.txt_Access_Periodicity.set_text(L("3"));
    }
    void enable() { main.Tstat_Access_Timer.set_enabled(true); }
    void minutes(int n) { loop.advance(n * kMinute); }
    QString stamped(const char* literal) const { return L(literal) + general_date(loop.now()); }

    VirtualEventLoop loop;
    MainForm main{loop};
    SetupForm setup;
    ExecuteWait wait{loop};
    int cycles = 0;
    std::function<void()> cycle_body;
    PollScheduler poll{main, setup, loop, [this] {
                           ++cycles;
                           if (cycle_body) cycle_body();
                       }};
};

TEST_F(PollSchedulerTest, IntervalThreeCountsTwiceThenRunsTheCycleAndLogsCompletion) {
    enable();
    minutes(1);
    EXPECT_EQ(main.caption(), L("Demand Response: Access: 1 of 3"));
    minutes(1);
    EXPECT_EQ(main.caption(), L("Demand Response: Access: 2 of 3"));
    EXPECT_EQ(cycles, 0);
    cycle_body = [this] {
        main.List1.clear();
        main.List1.add_item(L("cycle line"));
    };
    minutes(1);
    EXPECT_EQ(cycles, 1);
    ASSERT_EQ(main.List1.count(), 2);
    EXPECT_EQ(main.List1.items()[0], L("cycle line"));
    EXPECT_EQ(main.List1.items()[1], stamped("Poll Complete: @ "));
    EXPECT_EQ(main.txt_Status.text(), stamped("Poll Complete: @ "));
    EXPECT_EQ(main.caption(), L("Demand Response: Access: 2 of 3"));
    EXPECT_EQ(poll.Poll_Tick_Count, 0);
    EXPECT_FALSE(poll.Poll_Busy);
    minutes(1);
    EXPECT_EQ(main.caption(), L("Demand Response: Access: 1 of 3"));
}

TEST_F(PollSchedulerTest, TheCaptionShowsTheIntervalTextAsTyped) {
    setup.txt_Access_Periodicity.set_text(L(" 2.5"));
    enable();
    minutes(2);
    EXPECT_EQ(main.caption(), L("Demand Response: Access: 2 of  2.5"));
    EXPECT_EQ(cycles, 0);
    minutes(1);  // 3 is the first count not below 2.5
    EXPECT_EQ(cycles, 1);
}

TEST_F(PollSchedulerTest, IntervalOneRunsACycleEveryMinuteStartingAfterOne) {
    setup.txt_Access_Periodicity.set_text(L("1"));
    loop.advance(30000);
    enable();
    loop.advance(59999);
    EXPECT_EQ(cycles, 0);
    loop.advance(1);
    EXPECT_EQ(cycles, 1);
    minutes(3);
    EXPECT_EQ(cycles, 4);
}

// Records each text the status line takes, with the program time.
struct StatusRecorder : ControlListener {
    StatusRecorder(const VirtualEventLoop& l, const Control& watched) : loop(l), box(watched) {}
    void property_changed(const Control& c, Prop p, const QVariant& v) override {
        if (&c == &box && p == Prop::Text) seen.emplace_back(loop.elapsed_ms(), v.toString());
    }
    void list_item_added(const Control&, const QString&) override {}
    void list_cleared(const Control&) override {}
    const VirtualEventLoop& loop;
    const Control& box;
    std::vector<std::pair<qint64, QString>> seen;
};

TEST_F(PollSchedulerTest, ATickDuringALongCycleIsBusyAndNotCounted) {
    setup.txt_Access_Periodicity.set_text(L("2"));
    StatusRecorder status(loop, main.txt_Status);
    main.add_listener(&status);
    QDateTime busy_time;
    cycle_body = [this, &busy_time] {
        busy_time = loop.now().addMSecs(kMinute);
        wait(90);  // longer than a minute: the next tick comes inside
    };
    enable();
    loop.run_until(2 * kMinute);  // the cycle runs inside this tick until 3.5 minutes
    ASSERT_EQ(cycles, 1);
    ASSERT_EQ(status.seen.size(), 2u);
    EXPECT_EQ(status.seen[0].first, 3 * kMinute);
    EXPECT_EQ(status.seen[0].second, L("Process BUSY! Exiting... @: ") + general_date(busy_time));
    EXPECT_EQ(status.seen[1].second, stamped("Poll Complete: @ "));
    EXPECT_EQ(poll.Poll_Tick_Count, 0);
    EXPECT_FALSE(poll.Poll_Busy);
    // The busy tick was not counted.
    loop.run_until(4 * kMinute);
    EXPECT_EQ(main.caption(), L("Demand Response: Access: 1 of 2"));
    EXPECT_EQ(cycles, 1);
    main.remove_listener(&status);
}

TEST_F(PollSchedulerTest, ALoweredIntervalMakesTheNextTickDue) {
    setup.txt_Access_Periodicity.set_text(L("10"));
    enable();
    minutes(5);
    EXPECT_EQ(main.caption(), L("Demand Response: Access: 5 of 10"));
    setup.txt_Access_Periodicity.set_text(L("2"));
    minutes(1);
    EXPECT_EQ(cycles, 1);
}

TEST_F(PollSchedulerTest, DisablingAndEnablingKeepsTheCount) {
    setup.txt_Access_Periodicity.set_text(L("5"));
    enable();
    minutes(4);
    main.Tstat_Access_Timer.set_enabled(false);
    minutes(30);
    EXPECT_EQ(poll.Poll_Tick_Count, 4);
    enable();
    minutes(1);
    EXPECT_EQ(cycles, 1);
}

TEST_F(PollSchedulerTest, AnIntervalThatIsNoNumberCountsButNeverRuns) {
    for (const char* text : {"", "abc", "3 minutes"}) {
        SCOPED_TRACE(text);
        poll.Poll_Tick_Count = 0;
        main.set_caption(L("Demand Response Application"));
        setup.txt_Access_Periodicity.set_text(L(text));
        enable();
        minutes(3);
        main.Tstat_Access_Timer.set_enabled(false);
        EXPECT_EQ(cycles, 0);
        EXPECT_EQ(poll.Poll_Tick_Count, 3);
        EXPECT_EQ(main.caption(), L("Demand Response Application"));
        EXPECT_FALSE(poll.Poll_Busy);
    }
}

TEST_F(PollSchedulerTest, TheCountStopsAtItsSixteenBitLimit) {
    setup.txt_Access_Periodicity.set_text(L("40000"));
    poll.Poll_Tick_Count = 32766;
    enable();
    minutes(1);
    EXPECT_EQ(main.caption(), L("Demand Response: Access: 32767 of 40000"));
    minutes(2);
    EXPECT_EQ(poll.Poll_Tick_Count, 32767);
    EXPECT_EQ(main.caption(), L("Demand Response: Access: 32767 of 40000"));
    EXPECT_FALSE(poll.Poll_Busy);
    EXPECT_EQ(cycles, 0);
}

TEST_F(PollSchedulerTest, AnErrorEscapingTheCycleStillClearsTheBusyFlag) {
    setup.txt_Access_Periodicity.set_text(L("1"));
    cycle_body = [] { throw RuntimeError("inside the cycle"); };
    enable();
    minutes(1);
    EXPECT_EQ(cycles, 1);
    EXPECT_FALSE(poll.Poll_Busy);
    EXPECT_EQ(main.List1.count(), 0);  // no completion line after an error
    minutes(1);
    EXPECT_EQ(cycles, 2);
}

}  // namespace
}  // namespace dra
