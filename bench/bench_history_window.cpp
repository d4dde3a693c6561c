// Opening the History window on a year of one-minute samples (525,600 rows) and drawing both
// charts, against a plain SELECT of the same rows through the sqlite3 library in the same run.
// Goals: open and draw under 1 s, and at most 3 times the plain SELECT; the store at most 60 MB
// per year of one-minute samples.
//
// Usage: bench_history_window [SAMPLES]   (default 525600)

#include "history/gui/history_window.h"
#include "history/history_store.h"

#include <sqlite3.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::int64_t kMinute = 60000;

// A year of cycles: an afternoon load curve, a summer event every fourth day, a run-log of the
// size a real cycle writes.
dra::Result<void> fill(const QString& path, int n, int& events) {
    dra::HistoryStore store;
    if (auto r = store.open(path, dra::HistoryStore::Access::ReadWrite); !r) return r;
    const std::int64_t t0 = QDateTime(QDate(2025, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    const int offset = QDateTime(QDate(2025, 1, 1), QTime(0, 0)).offsetFromUtc();
    const QStringList lines{QStringLiteral("Meter kW does NOT exceed Demand Threshold"),
                            QStringLiteral("Domain: DR should NOT be engaged."),
                            QStringLiteral("Inside Temperature: 76.5 deg F"),
                            QStringLiteral("HVAC Mode - Cool only"),
                            QStringLiteral("HVAC State - Cooling 1st Stage"),
                            QStringLiteral("Fan - Auto Mode"),
                            QStringLiteral("Setback Cool is: 78"),
                            QStringLiteral("Fan State - ON"),
                            QStringLiteral("Poll Complete: @ 7/15/2025 2:00:00 PM")};
    std::vector<dra::SampleRecord> batch;
    batch.reserve(10000);
    events = 0;
    for (int i = 0; i < n; ++i) {
        dra::SampleRecord s;
        s.t_ms = t0 + i * kMinute;
        s.utc_offset_s = offset;
        const double hour = (i % 1440) / 60.0;
        const int day = i / 1440;
        const bool event = day % 4 == 0 && hour >= 14 && hour < 15;
        s.kw = static_cast<std::int64_t>(std::lround(
            60 + 35 * std::exp(-std::pow((hour - 15) / 3.5, 2)) - (event ? 30 : 0) + (i % 7)));
        // The meter is read at the cycle's start, seconds before its sample is kept.
        s.kw_read_ms = s.t_ms - 9000 - (i % 5) * 1000;
        s.threshold_kw = 85;
        s.inside_temp_f = 75.5 + std::sin(i / 300.0) + (event ? 3 : 0);
        s.cool_setpoint_f = event ? 82 : 78;
        s.bypass_temp_f = 90;
        s.hvac_mode = QStringLiteral("Cool");
        s.hvac_state = QStringLiteral("Cool 1st Stage");
        s.fan_mode = QStringLiteral("Auto");
        s.fan_state = QStringLiteral("ON");
        s.domain_answer = QStringLiteral("NO");
        s.dr_state = event ? QStringLiteral("Curtailment") : QStringLiteral("Idle");
        for (const QString& l : lines) s.log.push_back(l);
        batch.push_back(std::move(s));
        if (batch.size() == 10000 || i == n - 1) {
            if (auto r = store.append_samples(batch); !r) return r;
            batch.clear();
        }
        if (day % 4 == 0 && i % 1440 == 14 * 60) {
            dra::EventRecord e;
            e.trigger = QStringLiteral("meter");
            e.utc_offset_s = offset;
            e.setup_ms = t0 + i * kMinute;
            e.engaged_ms = e.setup_ms;
            e.restore_ms = *e.engaged_ms + 60 * kMinute;
            e.uptime_end_ms = *e.restore_ms + 15 * kMinute;
            e.completed_ms = e.uptime_end_ms;
            e.outcome = QStringLiteral("completed");
            if (auto r = store.save_event(e); !r) return r;
            ++events;
        }
    }
    return {};
}

// The reference: every row's chart columns through the sqlite3 library, nothing else.
double plain_select_ms(const QString& path, std::int64_t& rows) {
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, t_ms, kw, threshold_kw, inside_temp_f, cool_setpoint_f, "
                       "bypass_temp_f FROM samples WHERE id > 0 ORDER BY id",
                       -1, &st, nullptr);
    rows = 0;
    double sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 7; ++c) sink += sqlite3_column_double(st, c);
        ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    return sink == -1 ? 0 : ms;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 525600;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");

    QElapsedTimer fill_time;
    fill_time.start();
    int events = 0;
    if (auto r = fill(path, n, events); !r) {
        std::printf("could not fill the store: %s\n", r.error().reason.toUtf8().constData());
        return 1;
    }
    {
        // Fold the journal into the file so its size is the store's.
        dra::HistoryStore s;
        (void)s.open(path, dra::HistoryStore::Access::ReadWrite);
        dra::SqliteDb db =
            std::move(dra::SqliteDb::open(path, dra::SqliteDb::Mode::ReadWrite).value());
        (void)db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const double mb = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    std::printf(
        "store: %d samples (%d events) written in %.1f s; %.1f MB, %.1f MB per year of "
        "one-minute samples\n",
        n, events, fill_time.elapsed() / 1000.0, mb, mb * 525600.0 / n);

    // Warm the page cache for both, so neither pays for the disk the other did not.
    std::int64_t rows = 0;
    (void)plain_select_ms(path, rows);
    double reference = 1e18;
    for (int i = 0; i < 3; ++i) reference = std::min(reference, plain_select_ms(path, rows));

    double open_draw = 1e18;
    std::size_t drawn = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        dra::HistoryWindow w(path);
        w.resize(1200, 860);
        w.show();
        if (!w.reload()) {
            std::printf("the window could not read the store\n");
            return 1;
        }
        w.show_range(dra::RangeKind::All);
        const QPixmap both = w.grab();  // lays out and paints both charts
        open_draw = std::min(open_draw, static_cast<double>(t.nsecsElapsed()) / 1e6);
        drawn = w.drawn_points();
        if (both.isNull()) return 1;
    }
    const double ratio = open_draw / reference;
    std::printf("plain SELECT of %lld rows (reference): %8.1f ms\n", static_cast<long long>(rows),
                reference);
    std::printf(
        "open the window and draw both charts: %8.1f ms (%zu points handed to the "
        "charts), %.2fx the SELECT\n",
        open_draw, drawn, ratio);
    const bool met = open_draw < 1000 && ratio <= 3;
    std::printf("goal (under 1 s, at most 3x the SELECT): %s\n", met ? "goal met" : "goal NOT met");
    const double mb_per_year = mb * 525600.0 / n;
    const bool small = mb_per_year <= 60;
    std::printf("goal (at most 60 MB per year of one-minute samples): %s\n",
                small ? "goal met" : "goal NOT met");
    return met && small ? 0 : 1;
}
