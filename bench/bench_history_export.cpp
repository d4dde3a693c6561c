// The history's bulk work on a large store: --export-history of every sample and of many events
// with their baselines, and pruning old samples by age, each beside a reference measured in the
// same run on the same file.
//
// Each export runs in a child process of its own, so its peak memory is its own.
//
//   bench_history_export [SAMPLES] [EVENTS]   (default 1000000 samples, 10000 events)

#include "history/history_export.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "history/sqlite_db.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kDay = 1440 * kMinute;
// 2025-01-01T00:00:00Z
constexpr std::int64_t kStart = 1735689600000;

dra::Result<void> fill(const QString& path, int samples, int events) {
    dra::HistoryStore store;
    if (auto r = store.open(path, dra::HistoryStore::Access::ReadWrite); !r) return r;
    std::vector<dra::SampleRecord> batch;
    for (int i = 0; i < samples; ++i) {
        dra::SampleRecord s;
        s.t_ms = kStart + i * kMinute;
        s.utc_offset_s = -18000;
        const int hour = (i / 60) % 24;
        s.kw = 40 + (hour >= 12 && hour < 18 ? 30 : 0) + i % 7;
        s.kw_read_ms = s.t_ms - 9000;  // the meter is read at the cycle's start
        s.threshold_kw = 85;
        s.inside_temp_f = 75.5;
        s.cool_setpoint_f = 78;
        s.bypass_temp_f = 85;
        s.hvac_mode = QStringLiteral("Cool");
        s.hvac_state = QStringLiteral("Cool 1st Stage");
        s.fan_mode = QStringLiteral("Auto");
        s.fan_state = QStringLiteral("ON");
        s.domain_answer = QStringLiteral("NO");
        s.dr_state = QStringLiteral("Idle");
        s.log = {QStringLiteral("Meter kW does NOT exceed Demand Threshold"),
                 QStringLiteral("Domain: DR should NOT be engaged.")};
        batch.push_back(std::move(s));
        if (batch.size() == 20000 || i + 1 == samples) {
            if (auto r = store.append_samples(batch); !r) return r;
            batch.clear();
        }
    }
    // Events spread over the span after its first 46 days, each with a curtailment of 30 min.
    const std::int64_t first = kStart + 46 * kDay;
    const std::int64_t span = std::max<std::int64_t>(kDay, samples * kMinute - 46 * kDay);
    for (int k = 0; k < events; ++k) {
        dra::EventRecord e;
        e.trigger = QStringLiteral("meter");
        e.utc_offset_s = -18000;
        e.setup_ms = first + span * k / std::max(1, events);
        e.engaged_ms = *e.setup_ms + 1000;
        e.restore_ms = *e.engaged_ms + 30 * kMinute;
        e.completed_ms = *e.restore_ms + 10 * kMinute;
        e.outcome = QStringLiteral("completed");
        e.mean_kw = 45;
        e.peak_kw = 50;
        e.curtailment_samples = 30;
        if (auto r = store.save_event(e); !r) return r;
    }
    return {};
}

struct Run {
    double ms = 0;
    long peak_kb = 0;  // the child's peak resident memory
    bool ok = false;
};

// body in a child process: its wall time and peak memory.
Run in_child(const std::function<bool()>& body) {
    Run run;
    QElapsedTimer t;
    t.start();
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    struct rusage use {};
    if (child < 0 || ::wait4(child, &status, 0, &use) != child) return run;
    run.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    run.peak_kb = use.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The samples reference: every row's columns through the sqlite3 library, each row printed as
// one line, to /dev/null.
bool plain_rows(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != 0)
        return false;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT t_ms, utc_offset_s, kw, threshold_kw, inside_temp_f, "
                       "cool_setpoint_f, bypass_temp_f, hvac_mode, hvac_state, fan_mode, "
                       "fan_state, domain_answer, dr_state, failed_reads, log FROM samples "
                       "ORDER BY t_ms, id",
                       -1, &st, nullptr);
    std::FILE* out = std::fopen("/dev/null", "w");
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::fprintf(out, "%lld,%lld,%lld,%g,%g,%g,%g", sqlite3_column_int64(st, 0),
                     sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                     sqlite3_column_double(st, 3), sqlite3_column_double(st, 4),
                     sqlite3_column_double(st, 5), sqlite3_column_double(st, 6));
        for (int c = 7; c < 15; ++c) {
            const unsigned char* text = sqlite3_column_text(st, c);
            std::fprintf(out, ",\"%s\"", text ? reinterpret_cast<const char*>(text) : "");
        }
        std::fputs("\r\n", out);
    }
    std::fclose(out);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return true;
}

// The events reference: one read of every sample's demand, the least any baseline needs.
bool plain_demand(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != 0)
        return false;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT t_ms, utc_offset_s, kw FROM samples ORDER BY t_ms", -1, &st,
                       nullptr);
    std::vector<std::pair<std::int64_t, double>> readings;
    while (sqlite3_step(st) == SQLITE_ROW)
        readings.emplace_back(sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1) * 1000,
                              sqlite3_column_double(st, 2));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return !readings.empty();
}

bool export_to_null(const QString& path, dra::HistoryExportKind kind) {
    QFile out(QStringLiteral("/dev/null"));
    if (!out.open(QIODevice::WriteOnly)) return false;
    return dra::export_history(path, kind, std::nullopt, std::nullopt, out).ok();
}

const char* verdict(bool met) {
    return met ? "met" : "NOT met";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(100000, QString::fromLocal8Bit(argv[1]).toInt()) : 1000000;
    const int events = argc > 2 ? std::max(100, QString::fromLocal8Bit(argv[2]).toInt()) : 10000;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    QElapsedTimer fill_time;
    fill_time.start();
    if (auto r = fill(path, n, events); !r) {
        std::printf("could not fill the store: %s\n", r.error().reason.toUtf8().constData());
        return 1;
    }
    std::printf("store: %d samples, %d events, written in %.1f s\n", n, events,
                fill_time.elapsed() / 1000.0);
    (void)in_child([&] { return plain_rows(path); });  // the page cache warm for both

    bool all_met = true;
    const auto report = [&](const char* what, const Run& ref, const Run& got, double time_x,
                            long extra_mb) {
        const double ratio = got.ms / std::max(1.0, ref.ms);
        const long extra_kb = got.peak_kb - ref.peak_kb;
        std::printf("%s: reference %.0f ms, %ld MB; export %.0f ms, %ld MB (%.2fx the time)\n",
                    what, ref.ms, ref.peak_kb / 1024, got.ms, got.peak_kb / 1024, ratio);
        const bool time_met = ref.ok && got.ok && ratio <= time_x;
        const bool memory_met = ref.ok && got.ok && extra_kb <= extra_mb * 1024;
        std::printf("  goal: at most %.0fx the reference's time: %s\n", time_x, verdict(time_met));
        std::printf("  goal: at most %ld MB above the reference's memory: %s\n", extra_mb,
                    verdict(memory_met));
        all_met = all_met && time_met && memory_met;
    };

    const Run ref_rows = in_child([&] { return plain_rows(path); });
    const Run samples =
        in_child([&] { return export_to_null(path, dra::HistoryExportKind::Samples); });
    report("--export-history samples", ref_rows, samples, 4, 64);

    const Run ref_demand = in_child([&] { return plain_demand(path); });
    const Run evs = in_child([&] { return export_to_null(path, dra::HistoryExportKind::Events); });
    report("--export-history events", ref_demand, evs, 4, 64);

    // Pruning: every sample older than the last 30 days. Reference: one DELETE of them all,
    // which holds the program up for its whole length; the recorder's batches each hold it up
    // for one batch only.
    const std::int64_t before = kStart + (n * kMinute) - 30 * kDay;
    const QString copy = dir.path() + QStringLiteral("/copy.sqlite");
    {
        dra::SqliteDb db =
            std::move(dra::SqliteDb::open(path, dra::SqliteDb::Mode::ReadWrite).value());
        (void)db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    if (!QFile::copy(path, copy)) return 1;
    double whole_ms = 0;
    int whole_rows = 0;
    {
        dra::HistoryStore store;
        if (!store.open(copy, dra::HistoryStore::Access::ReadWrite)) return 1;
        QElapsedTimer t;
        t.start();
        auto r = store.prune_samples_before(before);
        whole_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        whole_rows = r ? r.value() : -1;
    }
    double longest_ms = 0, batches_ms = 0;
    int batch_rows = 0, batches = 0;
    {
        dra::HistoryStore store;
        if (!store.open(path, dra::HistoryStore::Access::ReadWrite)) return 1;
        for (;;) {
            QElapsedTimer t;
            t.start();
            auto r = store.prune_samples_before(before, dra::HistoryRecorder::kPruneBatch);
            const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            if (!r) return 1;
            longest_ms = std::max(longest_ms, ms);
            batches_ms += ms;
            batch_rows += r.value();
            ++batches;
            if (r.value() < dra::HistoryRecorder::kPruneBatch) break;
        }
    }
    std::printf(
        "pruning %d old samples: one DELETE (reference) %.0f ms; %d batches of %d: %.0f ms in "
        "all, the longest %.1f ms\n",
        whole_rows, whole_ms, batches, dra::HistoryRecorder::kPruneBatch, batches_ms, longest_ms);
    const bool same = whole_rows == batch_rows && whole_rows > 0;
    const bool short_met = same && longest_ms <= 100;
    const bool total_met = same && batches_ms <= 2 * whole_ms;
    std::printf("  goal: the same rows, no batch over 100 ms: %s\n", verdict(short_met));
    std::printf("  goal: all batches within 2x the one DELETE: %s\n", verdict(total_met));
    all_met = all_met && short_met && total_met;
    return all_met ? 0 : 1;
}
