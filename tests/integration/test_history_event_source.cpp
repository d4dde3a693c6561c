// What the store keeps of where an event came from and of when each demand was read: the schema
// step that adds it keeps every row of a store of the previous version (whose rows read as
// unknown), the new values round-trip, and a baseline from the store places each demand where it
// was read.

#include "history/event_baseline.h"
#include "history/history_store.h"
#include "history/sqlite_db.h"
#include "support/baseline_fixture.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <limits>

namespace dra {
namespace {

using test::L;

constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = 60LL * 1000;

class EventSourceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + L("/history.sqlite"); }

    // A store as the previous version made it, with a sample, an event and its baseline.
    void make_previous_store() {
        auto db = SqliteDb::open(path(), SqliteDb::Mode::ReadWrite);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db.value().exec(HistoryStore::schema_v4_sql().constData()).ok());
        ASSERT_TRUE(
            db.value()
                .exec("INSERT INTO samples(t_ms, utc_offset_s, kw, inside_temp_f, dr_state, log) "
                      "VALUES(600000, -14400, 88, 75.5, 'Idle', 'one\ntwo');"
                      "INSERT INTO samples(t_ms, utc_offset_s, kw, dr_state) "
                      "VALUES(660000, -14400, 54, 'Curtailment');"
                      "INSERT INTO events(trigger, engaged_ms, restore_ms, completed_ms, outcome, "
                      "refusals, peak_kw, utc_offset_s) VALUES('openadr', 600000, 900000, "
                      "960000, 'completed', 0, 91.5, -14400);"
                      "INSERT INTO event_baselines(event_id, day_kind, used_days, adjusted, "
                      "raw_factor, factor, verdict) VALUES(1, 'weekday', 0, 0, 1, 1, "
                      "'not enough history');"
                      "INSERT INTO excluded_days(day, note) VALUES(19915, 'holiday');")
                .ok());
        EXPECT_EQ(db.value().query_int("PRAGMA user_version").value(), 4);
    }
};

TEST_F(EventSourceTest, PreviousSchemaIsMigratedWithEveryRow) {
    make_previous_store();
    HistoryStore store;
    ASSERT_TRUE(store.open(path(), HistoryStore::Access::ReadWrite).ok());
    EXPECT_EQ(store.schema_version(), HistoryStore::kSchemaVersion);
    auto s = store.samples(0, kAll, true);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.value().size(), 2u);
    EXPECT_EQ(s.value()[0].kw, 88);
    EXPECT_EQ(s.value()[0].inside_temp_f, 75.5);
    EXPECT_EQ(s.value()[0].log, (std::vector<QString>{L("one"), L("two")}));
    EXPECT_EQ(s.value()[1].dr_state, L("Curtailment"));
    // Not known for the rows of before: each demand reads as taken at its sample's time.
    EXPECT_FALSE(s.value()[0].kw_read_ms);
    auto readings = store.kw_readings(0, kAll);
    ASSERT_TRUE(readings.ok());
    ASSERT_EQ(readings.value().size(), 2u);
    EXPECT_EQ(readings.value()[0].local_ms, 600000 - 14400 * 1000);
    auto e = store.events(0, kAll);
    ASSERT_TRUE(e.ok());
    ASSERT_EQ(e.value().size(), 1u);
    EXPECT_EQ(e.value()[0].trigger, L("openadr"));
    EXPECT_EQ(e.value()[0].peak_kw, 91.5);
    EXPECT_EQ(e.value()[0].completed_ms, 960000);
    EXPECT_TRUE(e.value()[0].device_name.isEmpty());
    EXPECT_TRUE(e.value()[0].trigger_detail.isEmpty());
    EXPECT_TRUE(e.value()[0].oadr_event_id.isEmpty());
    auto kept = store.baseline(e.value()[0].id);
    ASSERT_TRUE(kept.ok());
    ASSERT_TRUE(kept.value());
    EXPECT_EQ(kept.value()->verdict, ShedVerdict::NotEnoughHistory);
    auto excluded = store.excluded_days();
    ASSERT_TRUE(excluded.ok());
    EXPECT_EQ(excluded.value(), (std::map<std::int64_t, QString>{{19915, L("holiday")}}));

    // The migrated store takes the new values as a new one does.
    EventRecord changed = e.value()[0];
    changed.device_name = L("Hall");
    ASSERT_TRUE(store.save_event(changed).ok());
    auto again = store.events(0, kAll);
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again.value().size(), 1u);
    EXPECT_EQ(again.value()[0].device_name, L("Hall"));
}

// A reader of an older program's store (opened read-only, never migrated) reads it all.
TEST_F(EventSourceTest, PreviousSchemaReadsReadOnlyWithoutTheNewColumns) {
    make_previous_store();
    HistoryStore store;
    ASSERT_TRUE(store.open(path(), HistoryStore::Access::ReadOnly).ok());
    EXPECT_EQ(store.schema_version(), 4);
    auto s = store.samples(0, kAll, false);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value().size(), 2u);
    auto e = store.events(0, kAll);
    ASSERT_TRUE(e.ok());
    ASSERT_EQ(e.value().size(), 1u);
    EXPECT_TRUE(e.value()[0].oadr_event_id.isEmpty());
    auto last = store.last_finished_event();
    ASSERT_TRUE(last.ok());
    ASSERT_TRUE(last.value());
    EXPECT_EQ(last.value()->outcome, L("completed"));
    auto cols = store.series_after(0);
    ASSERT_TRUE(cols.ok());
    ASSERT_EQ(cols.value().kw_read_ms.size(), 2u);
    EXPECT_EQ(cols.value().kw_read_ms[1], 660000.0);
    EXPECT_TRUE(store.kw_readings(0, kAll).ok());
}

TEST_F(EventSourceTest, SourcesReadTimesAndTheLastFinishedEventRoundTrip) {
    HistoryStore store;
    ASSERT_TRUE(store.open(path(), HistoryStore::Access::ReadWrite).ok());
    std::vector<SampleRecord> samples(3);
    for (int i = 0; i < 3; ++i) {
        samples[i].t_ms = 1000000 + i * kMin;
        samples[i].utc_offset_s = -14400;
        samples[i].dr_state = L("Idle");
        samples[i].kw = 40 + i;
        samples[i].kw_read_ms = samples[i].t_ms - 35000;
    }
    samples[2].kw.reset();  // a failed meter read has no read time
    samples[2].kw_read_ms.reset();
    ASSERT_TRUE(store.append_samples(samples).ok());

    EventRecord first, second, running;
    first.trigger = L("openadr");
    first.setup_ms = 1000000;
    first.completed_ms = 1100000;
    first.outcome = L("completed");
    first.device_name = L("Hall, north wing");
    first.trigger_detail = L("OpenADR event evt-7");
    first.oadr_event_id = L("evt-7");
    second = first;
    second.trigger = L("meter");
    second.setup_ms = 1200000;
    second.completed_ms = 1300000;
    second.outcome = L("bypass abort");
    second.trigger_detail = L("90 kW at a threshold of 50 kW");
    second.oadr_event_id.clear();
    running = second;
    running.setup_ms = 1400000;
    running.completed_ms.reset();
    running.outcome = L("running");
    for (EventRecord* e : {&first, &second, &running}) ASSERT_TRUE(store.save_event(*e).ok());
    store.close();

    HistoryStore reader;
    ASSERT_TRUE(reader.open(path(), HistoryStore::Access::ReadOnly).ok());
    auto s = reader.samples(0, kAll, false);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.value().size(), 3u);
    EXPECT_EQ(s.value()[0].kw_read_ms, 1000000 - 35000);
    EXPECT_EQ(s.value()[1].kw_read_ms, 1000000 + kMin - 35000);
    EXPECT_FALSE(s.value()[2].kw_read_ms);
    auto readings = reader.kw_readings(0, kAll);
    ASSERT_TRUE(readings.ok());
    ASSERT_EQ(readings.value().size(), 2u);
    EXPECT_EQ(readings.value()[1].local_ms, 1000000 + kMin - 35000 - 14400 * 1000);
    auto cols = reader.series_after(0);
    ASSERT_TRUE(cols.ok());
    ASSERT_EQ(cols.value().kw_read_ms.size(), 3u);
    EXPECT_EQ(cols.value().kw_read_ms[0], 1000000.0 - 35000);
    auto e = reader.events(0, kAll);
    ASSERT_TRUE(e.ok());
    ASSERT_EQ(e.value().size(), 3u);
    EXPECT_EQ(e.value()[0].device_name, L("Hall, north wing"));
    EXPECT_EQ(e.value()[0].trigger_detail, L("OpenADR event evt-7"));
    EXPECT_EQ(e.value()[0].oadr_event_id, L("evt-7"));
    EXPECT_EQ(e.value()[1].trigger_detail, L("90 kW at a threshold of 50 kW"));
    EXPECT_TRUE(e.value()[1].oadr_event_id.isEmpty());
    // The one that ended last, not the one still running.
    auto last = reader.last_finished_event();
    ASSERT_TRUE(last.ok());
    ASSERT_TRUE(last.value());
    EXPECT_EQ(last.value()->id, second.id);
    EXPECT_EQ(last.value()->outcome, L("bypass abort"));
}

// The fixture's event day as a real run keeps it: each cycle's sample written 50 s after its
// meter reading, and the restoring cycle, which read 86 kW at 14:29:30 under the raised
// setpoint, written at 14:30:20, after the restore. Its demand belongs to the second interval:
// (80 + 80 + 80 + 86) / 4 = 81.5 kW measured, 114.45 - 81.5 = 32.95 kW shed.
TEST_F(EventSourceTest, BaselineFromTheStoreTakesEachDemandWhereItWasRead) {
    BaselineFixture f = baseline_fixture();
    const std::int64_t off = std::int64_t{f.event.utc_offset_s} * 1000;
    const std::int64_t day = local_day(*f.event.engaged_ms + off);
    SampleRecord restoring = f.samples.back();
    restoring.t_ms = *f.event.restore_ms - 30 * 1000;
    restoring.kw = 86;
    f.samples.push_back(restoring);
    for (SampleRecord& s : f.samples) {
        if (local_day(s.t_ms + off) != day) continue;
        s.kw_read_ms = s.t_ms;
        s.t_ms += 50 * 1000;
    }
    HistoryStore store;
    ASSERT_TRUE(store.open(path(), HistoryStore::Access::ReadWrite).ok());
    ASSERT_TRUE(store.append_samples(f.samples).ok());
    ASSERT_TRUE(store.save_event(f.event).ok());
    auto days = baseline_days(store);
    ASSERT_TRUE(days.ok());
    auto b = event_baseline(store, f.event, days.value());
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(b.value().intervals.size(), 2u);
    EXPECT_NEAR(b.value().factor, BaselineFixture::kFactor, 1e-12);
    EXPECT_DOUBLE_EQ(*b.value().intervals[0].measured_kw, 70);
    EXPECT_DOUBLE_EQ(*b.value().intervals[1].measured_kw, 81.5);
    EXPECT_NEAR(*b.value().intervals[1].shed_kw, 32.95, 1e-9);
}

}  // namespace
}  // namespace dra
