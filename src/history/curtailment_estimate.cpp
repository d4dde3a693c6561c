#include "history/curtailment_estimate.h"

#include "history/history_store.h"
#include "history/settlement_baseline.h"

#include <algorithm>
#include <cmath>

namespace dra {

namespace {
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// Mean of the readings in [from, to); false when there is none.
bool mean_in(const std::vector<KwReading>& readings, std::int64_t from, std::int64_t to,
             double& mean) {
    auto lo = std::lower_bound(readings.begin(), readings.end(), from,
                               [](const KwReading& r, std::int64_t t) { return r.local_ms < t; });
    double sum = 0;
    int n = 0;
    for (auto it = lo; it != readings.end() && it->local_ms < to; ++it) {
        sum += it->kw;
        ++n;
    }
    if (n == 0) return false;
    mean = sum / n;
    return true;
}
}  // namespace

std::int64_t local_day(std::int64_t local_ms) {
    // Floor division, so times before the epoch fall on the right day too.
    return local_ms >= 0 ? local_ms / kDayMs : -((-local_ms + kDayMs - 1) / kDayMs);
}

CurtailmentEstimate estimate_curtailment(const std::vector<KwReading>& readings,
                                         const std::set<std::int64_t>& event_days,
                                         std::int64_t start_local, std::int64_t end_local) {
    double event_kw = 0;
    const bool have_event = mean_in(readings, start_local, end_local, event_kw);
    return estimate_curtailment(readings, event_days, start_local, end_local,
                                have_event ? std::optional<double>(event_kw) : std::nullopt);
}

CurtailmentEstimate estimate_curtailment(const std::vector<KwReading>& readings,
                                         const std::set<std::int64_t>& event_days,
                                         std::int64_t start_local, std::int64_t end_local,
                                         std::optional<double> event_kw) {
    CurtailmentEstimate e;
    if (end_local <= start_local) return e;
    const bool have_event = event_kw.has_value();
    if (have_event) e.event_kw = *event_kw;
    double sum = 0;
    for (int k = 1; k <= kBaselineLookbackDays && e.baseline_days < kBaselineDays; ++k) {
        const std::int64_t from = start_local - k * kDayMs;
        if (event_days.count(local_day(from)) ||
            event_days.count(local_day(end_local - 1 - k * kDayMs)))
            continue;
        double day_mean = 0;
        if (!mean_in(readings, from, end_local - k * kDayMs, day_mean)) continue;
        sum += day_mean;
        ++e.baseline_days;
    }
    if (e.baseline_days > 0) e.baseline_kw = sum / e.baseline_days;
    e.enough = have_event && e.baseline_days >= kMinBaselineDays;
    if (e.enough) {
        e.shed_kw = e.baseline_kw - e.event_kw;
        e.avoided_kwh = e.shed_kw * static_cast<double>(end_local - start_local) / 3600000.0;
    }
    return e;
}

std::optional<double> curtailed_kw(const EventRecord& e) {
    return e.mean_kw;
}

bool curtailment_span(const EventRecord& e, std::int64_t& from_ms, std::int64_t& to_ms) {
    if (!e.engaged_ms) return false;
    from_ms = *e.engaged_ms;
    if (e.restore_ms)
        to_ms = *e.restore_ms;
    else if (e.completed_ms)
        to_ms = *e.completed_ms;
    else
        return false;
    return to_ms > from_ms;
}

std::set<std::int64_t> curtailment_days(const std::vector<EventRecord>& events) {
    std::set<std::int64_t> days;
    for (const EventRecord& e : events) {
        if (!e.engaged_ms) continue;
        const std::int64_t off = std::int64_t{e.utc_offset_s} * 1000;
        const std::int64_t from = *e.engaged_ms + off;
        const std::int64_t to = e.end_ms().value_or(*e.engaged_ms) + off;
        for (std::int64_t d = local_day(from); d <= local_day(to); ++d) days.insert(d);
    }
    return days;
}

Result<CurtailmentEstimate> estimate_event(HistoryStore& store, const EventRecord& event,
                                           const std::set<std::int64_t>& event_days) {
    std::int64_t from = 0, to = 0;
    if (!curtailment_span(event, from, to)) return CurtailmentEstimate{};
    auto samples =
        store.samples(from - (kBaselineLookbackDays + 1) * kDayMs, to + kReadLagMs, false);
    if (!samples) return samples.error();
    return estimate_event(kw_readings(samples.value()), event, event_days);
}

CurtailmentEstimate estimate_event(const std::vector<KwReading>& readings, const EventRecord& event,
                                   const std::set<std::int64_t>& event_days) {
    std::int64_t from = 0, to = 0;
    if (!curtailment_span(event, from, to)) return CurtailmentEstimate{};
    const std::int64_t off = std::int64_t{event.utc_offset_s} * 1000;
    return estimate_curtailment(readings, event_days, from + off, to + off, curtailed_kw(event));
}

CurtailmentEstimate estimate_event(const SeriesColumns& columns, const EventRecord& event,
                                   const std::set<std::int64_t>& event_days) {
    std::int64_t from = 0, to = 0;
    if (!curtailment_span(event, from, to)) return CurtailmentEstimate{};
    const auto first = static_cast<double>(from - (kBaselineLookbackDays + 1) * kDayMs);
    const auto& t = columns.t_ms;
    const auto lo = std::lower_bound(t.begin(), t.end(), first);
    const auto hi = std::lower_bound(t.begin(), t.end(), static_cast<double>(to + kReadLagMs));
    const std::int64_t off = std::int64_t{event.utc_offset_s} * 1000;
    const bool read_times = columns.kw_read_ms.size() == t.size();
    std::vector<KwReading> readings;
    readings.reserve(static_cast<std::size_t>(hi - lo));
    for (auto it = lo; it != hi; ++it) {
        const auto i = static_cast<std::size_t>(it - t.begin());
        const double kw = columns.kw[i];
        const double at = read_times ? columns.kw_read_ms[i] : *it;
        if (!std::isnan(kw)) readings.push_back({static_cast<std::int64_t>(at) + off, kw});
    }
    if (read_times)
        std::stable_sort(
            readings.begin(), readings.end(),
            [](const KwReading& a, const KwReading& b) { return a.local_ms < b.local_ms; });
    return estimate_curtailment(readings, event_days, from + off, to + off, curtailed_kw(event));
}

}  // namespace dra
