#include "history/history_export.h"

#include "history/curtailment_estimate.h"
#include "history/event_baseline.h"
#include "history/history_csv.h"
#include "history/history_store.h"
#include "history/interval_csv.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <limits>

namespace dra {

QString history_store_path(const QString& app_dir) {
    QString dir = app_dir;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir + QStringLiteral("ini/history.sqlite");
}

Result<void> export_history(const QString& store_path, HistoryExportKind kind,
                            std::optional<std::int64_t> from_ms, std::optional<std::int64_t> to_ms,
                            QIODevice& out) {
    HistoryStore store;
    if (auto r = store.open(store_path, HistoryStore::Access::ReadOnly); !r) return r;
    const std::int64_t from = from_ms.value_or(std::numeric_limits<std::int64_t>::min());
    const std::int64_t to = to_ms.value_or(std::numeric_limits<std::int64_t>::max());
    auto write = [&out](const QStringList& fields) -> bool {
        const QByteArray rec = csv_record(fields);
        return out.write(rec) == rec.size();
    };
    const auto write_failed = [] { return fail(QStringLiteral("the CSV could not be written")); };
    if (kind == HistoryExportKind::Samples) {
        if (!write(sample_csv_header())) return write_failed();
        // Row by row: a store of years is never held in memory.
        bool written = true;
        auto r = store.each_sample(from, to, true, [&](SampleRecord&& s) {
            written = write(sample_csv_fields(s));
            return written;
        });
        if (!r) return r;
        if (!written) return write_failed();
        return {};
    }
    if (!write(event_csv_header() + settlement_csv_header() + event_source_csv_header()))
        return write_failed();
    auto baseline_against = baseline_days(store);
    if (!baseline_against) return baseline_against.error();
    const std::set<std::int64_t>& days = baseline_against.value().event_days;
    auto shown = store.events(from, to);
    if (!shown) return shown.error();
    // The demand every shown event's baselines look back on, read once for all of them: an
    // export of many events no longer reads weeks of samples per event.
    std::optional<std::int64_t> first, last;
    for (const EventRecord& e : shown.value()) {
        std::int64_t a = 0, b = 0;
        if (!curtailment_span(e, a, b)) continue;
        first = std::min(first.value_or(a), a);
        last = std::max(last.value_or(b), b);
    }
    std::vector<KwReading> readings;
    if (first) {
        auto read = store.kw_readings(*first - baseline_lookback_ms(), *last + kReadLagMs);
        if (!read) return read.error();
        readings = std::move(read.value());
    }
    for (const EventRecord& e : shown.value()) {
        const CurtailmentEstimate est = estimate_event(readings, e, days);
        const SettlementBaseline settled = event_baseline(readings, e, baseline_against.value());
        if (!write(event_csv_fields(e, est) + settlement_csv_fields(e, settled) +
                   event_source_csv_fields(e)))
            return write_failed();
    }
    return {};
}

std::optional<std::int64_t> parse_event_id(const QString& text) {
    bool ok = false;
    const qlonglong id = text.toLongLong(&ok);
    if (!ok || id <= 0) return std::nullopt;
    return id;
}

Result<void> export_intervals(const QString& store_path, std::int64_t event_id, QIODevice& out) {
    HistoryStore store;
    if (auto r = store.open(store_path, HistoryStore::Access::ReadOnly); !r) return r;
    auto all = store.events(std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max());
    if (!all) return all.error();
    const EventRecord* event = nullptr;
    for (const EventRecord& e : all.value())
        if (e.id == event_id) event = &e;
    if (!event) return fail(QStringLiteral("no event %1 in the history").arg(event_id));
    auto days = baseline_days(store);
    if (!days) return days.error();
    auto b = event_baseline(store, *event, days.value());
    if (!b) return b.error();
    auto write = [&out](const QStringList& fields) -> bool {
        const QByteArray rec = csv_record(fields);
        return out.write(rec) == rec.size();
    };
    if (!write(interval_csv_header())) return fail(QStringLiteral("the CSV could not be written"));
    for (const BaselineInterval& iv : b.value().intervals)
        if (!write(interval_csv_fields(*event, iv)))
            return fail(QStringLiteral("the CSV could not be written"));
    return {};
}

int run_history_export(const QString& app_dir, const QString& what, const QString& from,
                       const QString& to, const QString& csv, std::FILE* out, std::FILE* err,
                       const QString& event) {
    auto bad = [err](const QString& why) {
        std::fprintf(err, "drclient-headless: %s\n", why.toUtf8().constData());
        return 2;
    };
    HistoryExportKind kind = HistoryExportKind::Samples;
    std::optional<std::int64_t> event_id;
    if (what == QLatin1String("samples")) {
        kind = HistoryExportKind::Samples;
    } else if (what == QLatin1String("events")) {
        kind = HistoryExportKind::Events;
    } else if (what == QLatin1String("intervals")) {
        event_id = parse_event_id(event);
        if (!event_id)
            return bad(
                QStringLiteral("--export-history intervals needs --event ID (an event's "
                               "number from the events export)"));
    } else {
        return bad(QStringLiteral("--export-history takes samples or events (or intervals or "
                                  "report with --event ID), not \"%1\"")
                       .arg(what));
    }
    if (app_dir.isEmpty()) return bad(QStringLiteral("--export-history needs --app-dir DIR"));
    if (csv.isEmpty())
        return bad(QStringLiteral("--export-history needs --csv FILE (- for standard output)"));
    std::optional<std::int64_t> from_ms, to_ms;
    if (!from.isNull()) {
        from_ms = parse_iso_time(from);
        if (!from_ms) return bad(QStringLiteral("--from: \"%1\" is no ISO 8601 time").arg(from));
    }
    if (!to.isNull()) {
        to_ms = parse_iso_time(to);
        if (!to_ms) return bad(QStringLiteral("--to: \"%1\" is no ISO 8601 time").arg(to));
    }
    const QString path = history_store_path(app_dir);
    if (!QFile::exists(path)) return bad(QStringLiteral("no history store at %1").arg(path));

    Result<void> r;
    if (csv == QLatin1String("-")) {
        QFile stdout_file;
        if (!stdout_file.open(out, QIODevice::WriteOnly)) return 1;
        r = event_id ? export_intervals(path, *event_id, stdout_file)
                     : export_history(path, kind, from_ms, to_ms, stdout_file);
        stdout_file.flush();
    } else if (const QFileInfo target(csv); target.exists() && !target.isFile()) {
        // A FIFO or a device takes the rows as a stream; only a regular file is replaced.
        if (target.isDir()) return bad(QStringLiteral("%1 is a folder").arg(csv));
        QFile stream(csv);
        if (!stream.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return bad(QStringLiteral("%1: %2").arg(csv, stream.errorString()));
        r = event_id ? export_intervals(path, *event_id, stream)
                     : export_history(path, kind, from_ms, to_ms, stream);
    } else {
        // A failed export leaves no half-written file behind. A new file is private as the
        // store is; a file replaced keeps the mode its owner gave it.
        const bool is_new = !target.exists();
        QSaveFile file(csv);
        if (!file.open(QIODevice::WriteOnly))
            return bad(QStringLiteral("%1: %2").arg(csv, file.errorString()));
        if (is_new) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        r = event_id ? export_intervals(path, *event_id, file)
                     : export_history(path, kind, from_ms, to_ms, file);
        if (r && !file.commit()) r = fail(QStringLiteral("%1: %2").arg(csv, file.errorString()));
    }
    if (!r) {
        std::fprintf(err, "drclient-headless: %s\n", r.error().reason.toUtf8().constData());
        return r.error().reason.startsWith(QStringLiteral("the CSV")) ? 1 : 2;
    }
    return 0;
}

}  // namespace dra
