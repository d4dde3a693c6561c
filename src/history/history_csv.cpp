#include "history/history_csv.h"

#include "platform/text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <cstdio>

namespace dra {

namespace {
QString opt(const std::optional<double>& v) {
    if (!v) return {};
    // Most stored values are whole or in tenths (kW, degrees F): written by integer
    // arithmetic, which gives the text format_number() gives, at a fraction of its cost.
    const double x = *v;
    if (std::isfinite(x) && std::fabs(x) < 1e12) {
        const double tenths = std::round(x * 10);
        if (tenths / 10 == x && tenths != 0) {
            const auto k = static_cast<long long>(std::fabs(tenths));
            QString text = x < 0 ? QStringLiteral("-") : QString();
            text += QString::number(k / 10);
            if (k % 10) text += QLatin1Char('.') + QString::number(k % 10);
            return text;
        }
    }
    return format_number(x);
}
QString opt(const std::optional<std::int64_t>& v) {
    return v ? QString::number(*v) : QString();
}
QString time_or_empty(const std::optional<std::int64_t>& t, int offset) {
    return t ? iso_time(*t, offset) : QString();
}
QString kw2(double v) {
    return QString::number(v, 'f', 2);
}
}  // namespace

QString csv_field(const QString& text) {
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote) return text;
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QByteArray csv_record(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& f : fields) quoted << csv_field(f);
    return quoted.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

QString iso_time(std::int64_t utc_ms, int utc_offset_s) {
    // By arithmetic on the day number: an export writes this for every row, and a QDateTime
    // made and formatted per row cost most of the export's time.
    constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
    const std::int64_t local = utc_ms + std::int64_t{utc_offset_s} * 1000;
    const std::int64_t day = local >= 0 ? local / kDayMs : -((-local + kDayMs - 1) / kDayMs);
    const std::int64_t in_day_s = (local - day * kDayMs) / 1000;
    const QDate date = QDate(1970, 1, 1).addDays(day);
    const int a = utc_offset_s < 0 ? -utc_offset_s : utc_offset_s;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", date.year(),
                  date.month(), date.day(), static_cast<int>(in_day_s / 3600),
                  static_cast<int>(in_day_s / 60 % 60), static_cast<int>(in_day_s % 60),
                  utc_offset_s < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    return QString::fromLatin1(text);
}

std::optional<std::int64_t> parse_iso_time(const QString& text) {
    // Every part is checked here: Qt's own reader takes "2026-12-30Tgarbage" or "T25:00" as
    // that day's midnight, which would export another range than the one asked for.
    static const QRegularExpression kForm(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})"
        "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?(Z|[+-]\\d{2}:?\\d{2})?)?$"));
    const QRegularExpressionMatch m = kForm.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const auto num = [&m](int n) { return m.captured(n).toInt(); };
    const QDate date(num(1), num(2), num(3));
    if (!date.isValid()) return std::nullopt;
    if (!m.hasCaptured(4)) return date.startOfDay().toMSecsSinceEpoch();
    const int hour = num(4), minute = num(5), second = m.hasCaptured(6) ? num(6) : 0;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const int ms =
        m.hasCaptured(7) ? m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt() : 0;
    const QTime time(hour, minute, second, ms);
    if (!m.hasCaptured(8)) {
        const QDateTime local(date, time);
        if (!local.isValid()) return std::nullopt;
        return local.toMSecsSinceEpoch();
    }
    const QString zone = m.captured(8);
    int offset_s = 0;
    if (zone != QLatin1String("Z")) {
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int oh = digits.left(2).toInt(), om = digits.mid(2).toInt();
        // The offsets in use run from -12:00 to +14:00.
        if (oh > 14 || om > 59 || oh * 60 + om > 14 * 60) return std::nullopt;
        offset_s = (oh * 3600 + om * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime utc(date, time, Qt::UTC);
    return utc.toMSecsSinceEpoch() - std::int64_t{offset_s} * 1000;
}

QStringList sample_csv_header() {
    return {QStringLiteral("time"),
            QStringLiteral("meter_kw"),
            QStringLiteral("threshold_kw"),
            QStringLiteral("inside_temp_f"),
            QStringLiteral("cool_setpoint_f"),
            QStringLiteral("bypass_temp_f"),
            QStringLiteral("hvac_mode"),
            QStringLiteral("hvac_state"),
            QStringLiteral("fan_mode"),
            QStringLiteral("fan_state"),
            QStringLiteral("domain_answer"),
            QStringLiteral("dr_state"),
            QStringLiteral("failed_reads"),
            QStringLiteral("log")};
}

QStringList sample_csv_fields(const SampleRecord& s) {
    QStringList log;
    for (const QString& l : s.log) log << l;
    return {iso_time(s.t_ms, s.utc_offset_s),
            opt(s.kw),
            opt(s.threshold_kw),
            opt(s.inside_temp_f),
            opt(s.cool_setpoint_f),
            opt(s.bypass_temp_f),
            s.hvac_mode,
            s.hvac_state,
            s.fan_mode,
            s.fan_state,
            s.domain_answer,
            s.dr_state,
            s.failed_reads,
            log.join(QLatin1Char('\n'))};
}

QStringList event_csv_header() {
    return {QStringLiteral("id"),
            QStringLiteral("trigger"),
            QStringLiteral("setup_time"),
            QStringLiteral("engaged_time"),
            QStringLiteral("restore_time"),
            QStringLiteral("uptime_end_time"),
            QStringLiteral("completed_time"),
            QStringLiteral("orig_setpoint_f"),
            QStringLiteral("raised_setpoint_f"),
            QStringLiteral("orig_hvac_mode"),
            QStringLiteral("orig_fan_mode"),
            QStringLiteral("outcome"),
            QStringLiteral("bypass_inside_temp_f"),
            QStringLiteral("refusal_code"),
            QStringLiteral("refusal_text"),
            QStringLiteral("refusals"),
            QStringLiteral("restore_failures"),
            QStringLiteral("recovery"),
            QStringLiteral("peak_kw"),
            QStringLiteral("mean_kw"),
            QStringLiteral("max_inside_temp_f"),
            QStringLiteral("baseline_days"),
            QStringLiteral("baseline_kw"),
            QStringLiteral("shed_kw"),
            QStringLiteral("avoided_kwh")};
}

QStringList event_csv_fields(const EventRecord& e, const CurtailmentEstimate& est) {
    const int off = e.utc_offset_s;
    const bool engaged = e.engaged_ms.has_value();
    return {QString::number(e.id),
            e.trigger,
            time_or_empty(e.setup_ms, off),
            time_or_empty(e.engaged_ms, off),
            time_or_empty(e.restore_ms, off),
            time_or_empty(e.uptime_end_ms, off),
            time_or_empty(e.completed_ms, off),
            opt(e.orig_setpoint_f),
            opt(e.raised_setpoint_f),
            opt(e.orig_hvac_mode),
            opt(e.orig_fan_mode),
            e.outcome,
            opt(e.bypass_temp_f),
            opt(e.refusal_code),
            e.refusal_text,
            QString::number(e.refusals),
            QString::number(e.restore_failures),
            e.recovery,
            e.peak_kw ? kw2(*e.peak_kw) : QString(),
            e.mean_kw ? kw2(*e.mean_kw) : QString(),
            opt(e.max_inside_temp_f),
            engaged ? QString::number(est.baseline_days) : QString(),
            est.enough ? kw2(est.baseline_kw) : QString(),
            est.enough ? kw2(est.shed_kw) : QString(),
            est.enough ? kw2(est.avoided_kwh) : QString()};
}

QStringList event_source_csv_header() {
    return {QStringLiteral("device_name"), QStringLiteral("trigger_detail"),
            QStringLiteral("openadr_event_id")};
}

QStringList event_source_csv_fields(const EventRecord& e) {
    return {e.device_name, e.trigger_detail, e.oadr_event_id};
}

}  // namespace dra
