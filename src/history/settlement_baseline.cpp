#include "history/settlement_baseline.h"

#include <algorithm>

namespace dra {

namespace {
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

std::optional<double> mean_in(const std::vector<KwReading>& readings, std::int64_t from,
                              std::int64_t to) {
    auto it = std::lower_bound(readings.begin(), readings.end(), from,
                               [](const KwReading& r, std::int64_t t) { return r.local_ms < t; });
    double sum = 0;
    int n = 0;
    for (; it != readings.end() && it->local_ms < to; ++it) {
        sum += it->kw;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return sum / n;
}

std::int64_t floor_to(std::int64_t t, std::int64_t step) {
    const std::int64_t q = t / step;
    return (t % step != 0 && t < 0 ? q - 1 : q) * step;
}

// The spans of the local clock a day is read in. The event day's demand is measured in the
// event's intervals cut to the curtailment; the baseline days are read in whole quarter hours,
// so that a short piece at either end still finds their readings.
struct Spans {
    std::vector<std::pair<std::int64_t, std::int64_t>> event;
    std::vector<std::pair<std::int64_t, std::int64_t>> event_whole;
    std::vector<std::pair<std::int64_t, std::int64_t>> window;
};

Spans spans_of(std::int64_t start, std::int64_t end) {
    Spans s;
    for (std::int64_t q = floor_to(start, kIntervalMs); q < end; q += kIntervalMs) {
        s.event.emplace_back(std::max(q, start), std::min(q + kIntervalMs, end));
        s.event_whole.emplace_back(q, q + kIntervalMs);
    }
    const std::int64_t w_end = start - kAdjustmentToMs;
    for (std::int64_t q = start - kAdjustmentFromMs; q < w_end; q += kIntervalMs)
        s.window.emplace_back(q, std::min(q + kIntervalMs, w_end));
    return s;
}

// One day's mean in each span, shifted back by `back` milliseconds.
std::vector<std::optional<double>> day_means(
    const std::vector<KwReading>& readings,
    const std::vector<std::pair<std::int64_t, std::int64_t>>& spans, std::int64_t back) {
    std::vector<std::optional<double>> out;
    out.reserve(spans.size());
    for (const auto& [from, to] : spans) out.push_back(mean_in(readings, from - back, to - back));
    return out;
}

// Mean of the window's quarter hours that have a value on both sides.
bool window_ratio(const std::vector<std::optional<double>>& day,
                  const std::vector<double>& baseline, double& ratio) {
    double day_sum = 0, base_sum = 0;
    int n = 0;
    for (std::size_t i = 0; i < day.size(); ++i) {
        if (!day[i]) continue;
        day_sum += *day[i];
        base_sum += baseline[i];
        ++n;
    }
    if (n == 0 || base_sum <= 0) return false;
    ratio = day_sum / base_sum;
    return true;
}
}  // namespace

QString day_kind_name(DayKind kind) {
    return kind == DayKind::Weekday ? QStringLiteral("weekday") : QStringLiteral("weekend");
}

DayKind day_kind(std::int64_t local_day) {
    // 0 is Thursday; Monday is 0 after shifting by 3.
    const std::int64_t weekday = ((local_day + 3) % 7 + 7) % 7;
    return weekday >= 5 ? DayKind::Weekend : DayKind::Weekday;
}

DayRules day_rules(DayKind kind) {
    return kind == DayKind::Weekday ? kWeekdayRules : kWeekendRules;
}

QString day_exclusion_text(DayExclusion why) {
    switch (why) {
        case DayExclusion::None:
            return {};
        case DayExclusion::EventDay:
            return QStringLiteral("event day");
        case DayExclusion::UserExcluded:
            return QStringLiteral("excluded by the user");
        case DayExclusion::NoReadings:
            return QStringLiteral("no readings");
        case DayExclusion::Gaps:
            return QStringLiteral("gaps in the readings");
    }
    return {};
}

DayExclusion day_exclusion_from_text(const QString& text) {
    for (DayExclusion why : {DayExclusion::EventDay, DayExclusion::UserExcluded,
                             DayExclusion::NoReadings, DayExclusion::Gaps})
        if (text == day_exclusion_text(why)) return why;
    return DayExclusion::None;
}

QString cap_hit_name(CapHit cap) {
    switch (cap) {
        case CapHit::None:
            return {};
        case CapHit::Up:
            return QStringLiteral("up");
        case CapHit::Down:
            return QStringLiteral("down");
    }
    return {};
}

CapHit cap_hit_from_name(const QString& name) {
    if (name == QLatin1String("up")) return CapHit::Up;
    if (name == QLatin1String("down")) return CapHit::Down;
    return CapHit::None;
}

QString shed_verdict_text(ShedVerdict verdict) {
    switch (verdict) {
        case ShedVerdict::NotEnoughHistory:
            return QStringLiteral("not enough history");
        case ShedVerdict::NoShed:
            return QStringLiteral("no shed measured");
        case ShedVerdict::Shed:
            return QStringLiteral("shed measured");
    }
    return {};
}

ShedVerdict shed_verdict_from_text(const QString& text) {
    if (text == shed_verdict_text(ShedVerdict::Shed)) return ShedVerdict::Shed;
    if (text == shed_verdict_text(ShedVerdict::NoShed)) return ShedVerdict::NoShed;
    return ShedVerdict::NotEnoughHistory;
}

std::vector<KwReading> kw_readings(const std::vector<SampleRecord>& samples) {
    std::vector<KwReading> out;
    out.reserve(samples.size());
    for (const SampleRecord& s : samples)
        if (s.kw)
            out.push_back({s.kw_read_ms.value_or(s.t_ms) + std::int64_t{s.utc_offset_s} * 1000,
                           static_cast<double>(*s.kw)});
    std::stable_sort(out.begin(), out.end(), [](const KwReading& a, const KwReading& b) {
        return a.local_ms < b.local_ms;
    });
    return out;
}

SettlementBaseline settlement_baseline(const std::vector<KwReading>& readings,
                                       const std::set<std::int64_t>& event_days,
                                       const std::set<std::int64_t>& excluded_days,
                                       std::int64_t start_local, std::int64_t end_local) {
    SettlementBaseline b;
    if (end_local <= start_local) return b;
    const std::int64_t event_day = local_day(start_local);
    b.kind = day_kind(event_day);
    const DayRules rules = day_rules(b.kind);
    const Spans spans = spans_of(start_local, end_local);

    // Sums over the used days, span by span.
    std::vector<double> event_sum(spans.event.size(), 0), window_sum(spans.window.size(), 0);
    for (int k = 1; k <= kSettlementLookbackDays && b.used_days < rules.sought; ++k) {
        const std::int64_t day = event_day - k;
        if (day_kind(day) != b.kind) continue;
        BaselineDay d{day, DayExclusion::None};
        const std::int64_t back = k * kDayMs;
        std::vector<std::optional<double>> ev, win;
        if (event_days.count(day)) {
            d.excluded = DayExclusion::EventDay;
        } else if (excluded_days.count(day)) {
            d.excluded = DayExclusion::UserExcluded;
        } else {
            ev = day_means(readings, spans.event_whole, back);
            win = day_means(readings, spans.window, back);
            const auto missing = [](const std::optional<double>& v) { return !v; };
            const bool none = std::all_of(ev.begin(), ev.end(), missing) &&
                              std::all_of(win.begin(), win.end(), missing);
            if (none)
                d.excluded = DayExclusion::NoReadings;
            else if (std::any_of(ev.begin(), ev.end(), missing) ||
                     std::any_of(win.begin(), win.end(), missing))
                d.excluded = DayExclusion::Gaps;
        }
        b.days.push_back(d);
        if (!d.used()) continue;
        ++b.used_days;
        for (std::size_t i = 0; i < ev.size(); ++i) event_sum[i] += *ev[i];
        for (std::size_t i = 0; i < win.size(); ++i) window_sum[i] += *win[i];
    }
    const bool enough = b.used_days >= rules.at_least;

    const std::vector<std::optional<double>> measured = day_means(readings, spans.event, 0);
    if (enough) {
        std::vector<double> window_base(window_sum.size());
        for (std::size_t i = 0; i < window_sum.size(); ++i)
            window_base[i] = window_sum[i] / b.used_days;
        double ratio = 1;
        if (window_ratio(day_means(readings, spans.window, 0), window_base, ratio)) {
            b.adjusted = true;
            b.raw_factor = ratio;
            b.factor = std::clamp(ratio, kAdjustmentMin, kAdjustmentMax);
            if (ratio > kAdjustmentMax)
                b.cap = CapHit::Up;
            else if (ratio < kAdjustmentMin)
                b.cap = CapHit::Down;
        }
    }

    double hours = 0, kwh = 0;
    for (std::size_t i = 0; i < spans.event.size(); ++i) {
        BaselineInterval iv;
        iv.from_local = spans.event[i].first;
        iv.to_local = spans.event[i].second;
        iv.measured_kw = measured[i];
        if (enough) {
            iv.baseline_kw = event_sum[i] / b.used_days;
            iv.adjusted_kw = *iv.baseline_kw * b.factor;
            if (iv.measured_kw) {
                iv.shed_kw = *iv.adjusted_kw - *iv.measured_kw;
                iv.avoided_kwh = *iv.shed_kw * iv.hours();
                hours += iv.hours();
                kwh += *iv.avoided_kwh;
            }
        }
        b.intervals.push_back(iv);
    }
    if (enough && hours > 0) {
        b.avoided_kwh = kwh;
        b.shed_kw = kwh / hours;
        b.verdict = *b.shed_kw > kMeterResolutionKw ? ShedVerdict::Shed : ShedVerdict::NoShed;
    }
    return b;
}

}  // namespace dra
