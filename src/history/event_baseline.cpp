#include "history/event_baseline.h"

#include "history/history_store.h"

#include <algorithm>
#include <limits>

namespace dra {

namespace {
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
}

Result<BaselineDays> baseline_days(HistoryStore& store) {
    BaselineDays d;
    auto all = store.events(std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max());
    if (!all) return all.error();
    d.event_days = curtailment_days(all.value());
    auto excluded = store.excluded_days();
    if (!excluded) return excluded.error();
    for (const auto& [day, note] : excluded.value()) d.excluded_days.insert(day);
    return d;
}

Result<SettlementBaseline> event_baseline(HistoryStore& store, const EventRecord& event,
                                          const BaselineDays& days) {
    std::int64_t from = 0, to = 0;
    if (!curtailment_span(event, from, to)) return SettlementBaseline{};
    // The lookback, the adjustment window before the first day's event hours and a day for the
    // offsets of the samples.
    auto samples = store.samples(from - (kSettlementLookbackDays + 1) * kDayMs - kAdjustmentFromMs,
                                 to + kReadLagMs, false);
    if (!samples) return samples.error();
    return event_baseline(kw_readings(samples.value()), event, days);
}

SettlementBaseline event_baseline(const std::vector<KwReading>& readings, const EventRecord& event,
                                  const BaselineDays& days) {
    std::int64_t from = 0, to = 0;
    if (!curtailment_span(event, from, to)) return SettlementBaseline{};
    const std::int64_t off = std::int64_t{event.utc_offset_s} * 1000;
    return settlement_baseline(readings, days.event_days, days.excluded_days, from + off, to + off);
}

std::int64_t baseline_lookback_ms() {
    return std::max((kBaselineLookbackDays + 1) * kDayMs,
                    (kSettlementLookbackDays + 1) * kDayMs + kAdjustmentFromMs);
}

QString verdict_line(const EventRecord& event, ShedVerdict verdict) {
    QString line = shed_verdict_text(verdict);
    if (event.outcome == QLatin1String(kOutcomeRestoreFailed))
        line += QStringLiteral(" (the restore failed)");
    else if (event.outcome.contains(QLatin1String("override")))
        line += QStringLiteral(" (ended by an override)");
    return line;
}

QString trigger_text(const EventRecord& event) {
    if (!event.trigger_detail.isEmpty()) return event.trigger_detail;
    if (!event.oadr_event_id.isEmpty())
        return QStringLiteral("OpenADR event ") + event.oadr_event_id;
    return {};
}

std::int64_t interval_utc_ms(const EventRecord& event, std::int64_t local_ms) {
    return local_ms - std::int64_t{event.utc_offset_s} * 1000;
}

}  // namespace dra
