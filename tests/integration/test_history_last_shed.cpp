// The newest measured shed the store holds: events without a kept baseline, without a measured
// shed or not yet finished are passed over for the newest finished one that has one.

#include "history/history_store.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

namespace dra {
namespace {

using test::L;

EventRecord finished_at(std::int64_t completed_ms) {
    EventRecord e;
    e.trigger = L("meter");
    e.engaged_ms = completed_ms - 3600000;
    e.completed_ms = completed_ms;
    e.outcome = L("completed");
    return e;
}

SettlementBaseline shed_of(std::optional<double> kw) {
    SettlementBaseline b;
    b.used_days = kw ? 10 : 0;
    b.shed_kw = kw;
    b.verdict = kw ? ShedVerdict::Shed : ShedVerdict::NotEnoughHistory;
    return b;
}

TEST(HistoryLastShed, IsTheNewestFinishedEventsMeasuredShed) {
    QTemporaryDir dir;
    HistoryStore store;
    ASSERT_TRUE(
        store.open(dir.path() + L("/history.sqlite"), HistoryStore::Access::ReadWrite).ok());
    auto none = store.last_measured_shed_kw();
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());

    // Saved out of their order: the newest by completion counts, not the last written.
    EventRecord newer = finished_at(2'000'000'000'000);
    EventRecord older = finished_at(1'000'000'000'000);
    ASSERT_TRUE(store.save_event(newer).ok());
    ASSERT_TRUE(store.save_event(older).ok());
    ASSERT_TRUE(store.save_baseline(older.id, shed_of(12.5)).ok());
    ASSERT_TRUE(store.save_baseline(newer.id, shed_of(20.25)).ok());
    EXPECT_EQ(store.last_measured_shed_kw().value(), 20.25);

    // Newer events that measured none, or have no baseline kept, or are still running.
    EventRecord unmeasured = finished_at(3'000'000'000'000);
    EventRecord unsettled = finished_at(4'000'000'000'000);
    EventRecord running = finished_at(5'000'000'000'000);
    running.completed_ms.reset();
    running.outcome = L("running");
    for (EventRecord* e : {&unmeasured, &unsettled, &running})
        ASSERT_TRUE(store.save_event(*e).ok());
    ASSERT_TRUE(store.save_baseline(unmeasured.id, shed_of(std::nullopt)).ok());
    ASSERT_TRUE(store.save_baseline(running.id, shed_of(99)).ok());
    EXPECT_EQ(store.last_measured_shed_kw().value(), 20.25);

    // A shed is a number either way: a negative one (demand above the baseline) counts too.
    EventRecord above = finished_at(6'000'000'000'000);
    ASSERT_TRUE(store.save_event(above).ok());
    ASSERT_TRUE(store.save_baseline(above.id, shed_of(-3.5)).ok());
    EXPECT_EQ(store.last_measured_shed_kw().value(), -3.5);
}

}  // namespace
}  // namespace dra
