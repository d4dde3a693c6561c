// The settlement baseline kept in the store: the schema step that adds it keeps every row, the
// user's excluded days and each event's days, factor and cap round-trip, and the baseline made
// from a real store agrees with the fixture worked by hand.

#include "history/event_baseline.h"
#include "history/history_export.h"
#include "history/history_store.h"
#include "history/sqlite_db.h"
#include "support/baseline_fixture.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <limits>

namespace dra {
namespace {

using test::L;

constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();

// Every table's columns and every index, as the file says them.
QStringList shape(SqliteDb& db) {
    QStringList out;
    auto tables = SqliteStatement::prepare(
        db, "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    EXPECT_TRUE(tables.ok());
    while (tables.value().step().value()) {
        const QString type = tables.value().column_text(0), name = tables.value().column_text(1);
        out << type + L(" ") + name;
        if (type != L("table")) continue;
        auto cols = SqliteStatement::prepare(
            db, (QByteArray("SELECT name, type FROM pragma_table_info('") + name.toLatin1() + "')")
                    .constData());
        EXPECT_TRUE(cols.ok());
        while (cols.value().step().value())
            out << name + L(".") + cols.value().column_text(0) + L(" ") +
                       cols.value().column_text(1);
    }
    return out;
}

class BaselineStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + L("/history.sqlite"); }
};

// A store of the previous schema with samples, log lines and events: the step adds the
// baseline tables, keeps every row as it was, and ends with the shape of a new store.
TEST_F(BaselineStoreTest, PreviousSchemaIsMigratedWithEveryRow) {
    {
        auto db = SqliteDb::open(path(), SqliteDb::Mode::ReadWrite);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(db.value().exec(HistoryStore::schema_v2_sql()).ok());
        ASSERT_TRUE(db.value()
                        .exec("INSERT INTO samples(t_ms, utc_offset_s, kw, inside_temp_f, "
                              "dr_state, log) VALUES(60000, -14400, 88, 75.5, 'Idle', 'one\ntwo');"
                              "INSERT INTO samples(t_ms, utc_offset_s, kw, dr_state) "
                              "VALUES(120000, -14400, NULL, 'Curtailment');"
                              "INSERT INTO events(trigger, engaged_ms, completed_ms, outcome, "
                              "refusals, peak_kw) VALUES('domain', 60000, 120000, 'completed', 0, "
                              "91.5);")
                        .ok());
    }
    HistoryStore store;
    ASSERT_TRUE(store.open(path(), HistoryStore::Access::ReadWrite).ok());
    EXPECT_EQ(store.schema_version(), HistoryStore::kSchemaVersion);
    auto s = store.samples(0, kAll, true);
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s.value().size(), 2u);
    EXPECT_EQ(s.value()[0].kw, 88);
    EXPECT_EQ(s.value()[0].utc_offset_s, -14400);
    EXPECT_EQ(s.value()[0].log, (std::vector<QString>{L("one"), L("two")}));
    EXPECT_FALSE(s.value()[1].kw);
    EXPECT_EQ(s.value()[1].dr_state, L("Curtailment"));
    auto e = store.events(0, kAll);
    ASSERT_TRUE(e.ok());
    ASSERT_EQ(e.value().size(), 1u);
    EXPECT_EQ(e.value()[0].peak_kw, 91.5);
    auto none = store.baseline(e.value()[0].id);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
    store.close();

    QTemporaryDir fresh_dir;
    HistoryStore fresh;
    ASSERT_TRUE(
        fresh.open(fresh_dir.path() + L("/h.sqlite"), HistoryStore::Access::ReadWrite).ok());
    fresh.close();
    auto migrated = SqliteDb::open(path(), SqliteDb::Mode::ReadOnly);
    auto made = SqliteDb::open(fresh_dir.path() + L("/h.sqlite"), SqliteDb::Mode::ReadOnly);
    ASSERT_TRUE(migrated.ok() && made.ok());
    EXPECT_EQ(shape(migrated.value()), shape(made.value()));
    EXPECT_TRUE(shape(made.value()).contains(L("table event_baseline_days")));
}

// What a writer saved, a reader of its own reads back; a read-only store takes no change.
TEST_F(BaselineStoreTest, ExcludedDaysAndEventBaselinesRoundTrip) {
    HistoryStore store;
    ASSERT_TRUE(store.open(path(), HistoryStore::Access::ReadWrite).ok());
    ASSERT_TRUE(store.set_day_excluded(19915, true, L("Independence Day")).ok());
    ASSERT_TRUE(store.set_day_excluded(19916, true).ok());
    ASSERT_TRUE(store.set_day_excluded(19916, false).ok());
    auto days = store.excluded_days();
    ASSERT_TRUE(days.ok());
    EXPECT_EQ(days.value(), (std::map<std::int64_t, QString>{{19915, L("Independence Day")}}));

    SettlementBaseline b;
    b.kind = DayKind::Weekend;
    b.days = {{19920, DayExclusion::None},
              {19919, DayExclusion::EventDay},
              {19913, DayExclusion::UserExcluded},
              {19912, DayExclusion::Gaps},
              {19906, DayExclusion::NoReadings}};
    b.used_days = 1;
    b.adjusted = true;
    b.raw_factor = 1.37;
    b.factor = 1.2;
    b.cap = CapHit::Up;
    b.shed_kw = 12.5;
    b.avoided_kwh = 25;
    b.verdict = ShedVerdict::Shed;
    ASSERT_TRUE(store.save_baseline(7, b).ok());
    // Saved again, it replaces the first: no day is kept twice.
    b.days.pop_back();
    ASSERT_TRUE(store.save_baseline(7, b).ok());
    store.close();

    HistoryStore reader;
    ASSERT_TRUE(reader.open(path(), HistoryStore::Access::ReadOnly).ok());
    auto got = reader.baseline(7);
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(got.value());
    const SettlementBaseline& g = *got.value();
    EXPECT_EQ(g.kind, DayKind::Weekend);
    EXPECT_EQ(g.used_days, 1);
    EXPECT_TRUE(g.adjusted);
    EXPECT_DOUBLE_EQ(g.raw_factor, 1.37);
    EXPECT_DOUBLE_EQ(g.factor, 1.2);
    EXPECT_EQ(g.cap, CapHit::Up);
    EXPECT_EQ(g.verdict, ShedVerdict::Shed);
    EXPECT_EQ(g.shed_kw, 12.5);
    EXPECT_EQ(g.avoided_kwh, 25);
    ASSERT_EQ(g.days.size(), 4u);
    for (std::size_t i = 0; i < g.days.size(); ++i) {
        EXPECT_EQ(g.days[i].day, b.days[i].day);
        EXPECT_EQ(g.days[i].excluded, b.days[i].excluded);
    }
    auto other = reader.baseline(8);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other.value());
    // A read-only store takes no exclusion.
    EXPECT_FALSE(reader.set_day_excluded(19930, true).ok());
}

// The fixture written into a real store: the baseline made from it agrees with the numbers
// worked by hand, and a day the user excludes is passed over for the next older weekday.
TEST_F(BaselineStoreTest, BaselineFromTheStoreAgreesWithTheHandWorkedFixture) {
    BaselineFixture f = baseline_fixture();
    HistoryStore store;
    ASSERT_TRUE(store.open(path(), HistoryStore::Access::ReadWrite).ok());
    ASSERT_TRUE(store.append_samples(f.samples).ok());
    ASSERT_TRUE(store.save_event(f.event).ok());

    auto days = baseline_days(store);
    ASSERT_TRUE(days.ok());
    EXPECT_EQ(days.value().event_days, (std::set<std::int64_t>{BaselineFixture::kEventDay}));
    auto b = event_baseline(store, f.event, days.value());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.value().used_days, 10);
    EXPECT_NEAR(b.value().factor, BaselineFixture::kFactor, 1e-12);
    ASSERT_EQ(b.value().intervals.size(), 2u);
    EXPECT_NEAR(*b.value().intervals[0].shed_kw, BaselineFixture::kIntervals[0].shed_kw, 1e-12);
    EXPECT_NEAR(*b.value().intervals[1].shed_kw, BaselineFixture::kIntervals[1].shed_kw, 1e-12);
    EXPECT_NEAR(*b.value().avoided_kwh, BaselineFixture::kAvoidedKwh, 1e-12);
    EXPECT_EQ(verdict_line(f.event, b.value().verdict), L("shed measured"));

    // Yesterday excluded: the 500 kW weekday two weeks back comes in and the baseline rises.
    ASSERT_TRUE(store.set_day_excluded(BaselineFixture::kEventDay - 1, true, L("shutdown")).ok());
    auto again = baseline_days(store);
    ASSERT_TRUE(again.ok());
    auto b2 = event_baseline(store, f.event, again.value());
    ASSERT_TRUE(b2.ok());
    EXPECT_EQ(b2.value().used_days, 10);
    EXPECT_EQ(b2.value().days.front().excluded, DayExclusion::UserExcluded);
    EXPECT_GT(*b2.value().intervals[0].baseline_kw, BaselineFixture::kIntervals[0].baseline_kw);
}

// What a command-line export printed: its exit code, standard output and standard error.
struct ExportRun {
    int code = -1;
    QString out, err;
};

QString read_all(std::FILE* f) {
    std::rewind(f);
    QByteArray bytes;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.append(buf, static_cast<qsizetype>(n));
    std::fclose(f);
    return QString::fromUtf8(bytes);
}

ExportRun run(const QString& app_dir, const QString& what, const QString& event) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ExportRun r;
    r.code = run_history_export(app_dir, what, QString(), QString(), L("-"), out, err, event);
    r.out = read_all(out);
    r.err = read_all(err);
    return r;
}

// The interval table and the events row of the fixture, as the headless export writes them:
// the numbers worked by hand, in the event's local time.
TEST_F(BaselineStoreTest, ExportsWriteTheHandWorkedIntervalsAndTheVerdict) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(L("ini")));
    BaselineFixture f = baseline_fixture();
    {
        HistoryStore store;
        ASSERT_TRUE(
            store.open(history_store_path(dir.path()), HistoryStore::Access::ReadWrite).ok());
        ASSERT_TRUE(store.append_samples(f.samples).ok());
        ASSERT_TRUE(store.save_event(f.event).ok());
    }
    const ExportRun iv = run(dir.path(), L("intervals"), QString::number(f.event.id));
    ASSERT_EQ(iv.code, 0) << iv.err.toStdString();
    EXPECT_EQ(iv.out,
              L("interval_start,interval_end,baseline_kw,adjusted_baseline_kw,measured_kw,"
                "shed_kw,avoided_kwh\r\n"
                "2024-07-17T14:00:00-04:00,2024-07-17T14:15:00-04:00,99,103.95,70,33.95,8.4875\r\n"
                "2024-07-17T14:15:00-04:00,2024-07-17T14:30:00-04:00,109,114.45,80,34.45,8.6125"
                "\r\n"));

    const ExportRun ev = run(dir.path(), L("events"), QString());
    ASSERT_EQ(ev.code, 0) << ev.err.toStdString();
    const QStringList lines = ev.out.split(L("\r\n"));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(
        lines[0].endsWith(L(",verdict,settlement_day_kind,settlement_days,day_of_factor,"
                            "factor_cap_hit,settlement_shed_kw,settlement_avoided_kwh,"
                            "device_name,trigger_detail,openadr_event_id")))
        << lines[0].toStdString();
    // The fixture's event names no building nor what its trigger said: the last three are empty.
    EXPECT_TRUE(lines[1].endsWith(L(",shed measured,weekday,10,1.05,,34.2,17.1,,,")))
        << lines[1].toStdString();

    const struct {
        const char* what;
        QString event;
        const char* message;
    } bad[] = {{"intervals", QString(), "--event ID"},
               {"intervals", L("seven"), "--event ID"},
               {"intervals", L("99"), "no event 99"},
               {"cycles", QString(), "samples or events"}};
    for (const auto& b : bad) {
        const ExportRun r = run(dir.path(), QString::fromLatin1(b.what), b.event);
        EXPECT_EQ(r.code, 2) << b.message;
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(b.message))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty() || r.out.startsWith(L("interval_start")));
    }
}

TEST(VerdictLine, RestoreFailedAndOverrideAreNamedBesideTheVerdict) {
    EventRecord e;
    e.outcome = QString::fromLatin1(kOutcomeCompleted);
    EXPECT_EQ(verdict_line(e, ShedVerdict::NoShed), L("no shed measured"));
    e.outcome = QString::fromLatin1(kOutcomeRestoreFailed);
    EXPECT_EQ(verdict_line(e, ShedVerdict::Shed), L("shed measured (the restore failed)"));
    e.outcome = L("override");
    EXPECT_EQ(verdict_line(e, ShedVerdict::NotEnoughHistory),
              L("not enough history (ended by an override)"));
}

}  // namespace
}  // namespace dra
