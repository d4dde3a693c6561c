#pragma once

#include "history/curtailment_estimate.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace dra {

// The settlement baseline of a DR event, interval by interval, as the demand-response markets
// make it: the "10 in 10" customer load baseline of the California ISO (the 10 most recent
// eligible weekdays for a weekday event, the 4 most recent eligible weekend days for a weekend
// event, within 45 days) with its day-of adjustment (the event day's demand over the baseline's
// in the hours before the event, capped to 0.8 to 1.2).

inline constexpr std::int64_t kIntervalMs = 15LL * 60 * 1000;
inline constexpr int kSettlementLookbackDays = 45;
// The adjustment window: from 4 hours to 1 hour before the event starts. The last hour is left
// out because the notice of an event (or a pre-cooling) already changes the demand then.
inline constexpr std::int64_t kAdjustmentFromMs = 4LL * 3600 * 1000;
inline constexpr std::int64_t kAdjustmentToMs = 1LL * 3600 * 1000;
inline constexpr double kAdjustmentMin = 0.8;
inline constexpr double kAdjustmentMax = 1.2;
// The meter reads whole kW: a shed of this much or less is not told apart from none.
inline constexpr double kMeterResolutionKw = 1.0;

enum class DayKind { Weekday, Weekend };
// "weekday" or "weekend".
QString day_kind_name(DayKind kind);
// Monday to Friday are weekdays; day 0 (1970-01-01) was a Thursday.
DayKind day_kind(std::int64_t local_day);

struct DayRules {
    int sought;    // the most recent eligible days taken
    int at_least;  // below this many the baseline is "not enough history"
};
inline constexpr DayRules kWeekdayRules{10, 5};
inline constexpr DayRules kWeekendRules{4, 2};
DayRules day_rules(DayKind kind);

enum class DayExclusion { None, EventDay, UserExcluded, NoReadings, Gaps };
// Why a day of the event's kind was not used, for people ("event day", ...); empty for None.
QString day_exclusion_text(DayExclusion why);
// The reverse, for what the store keeps; None for a text it does not know.
DayExclusion day_exclusion_from_text(const QString& text);

struct BaselineDay {
    std::int64_t day = 0;  // local day number
    DayExclusion excluded = DayExclusion::None;
    bool used() const { return excluded == DayExclusion::None; }
};

enum class CapHit { None, Up, Down };
// "", "up" (the ratio was above the band and was lowered to it), "down".
QString cap_hit_name(CapHit cap);
CapHit cap_hit_from_name(const QString& name);

enum class ShedVerdict { NotEnoughHistory, NoShed, Shed };
// "not enough history", "no shed measured", "shed measured".
QString shed_verdict_text(ShedVerdict verdict);
ShedVerdict shed_verdict_from_text(const QString& text);

// One 15-minute interval of the local clock, cut to the curtailment span at its ends.
struct BaselineInterval {
    std::int64_t from_local = 0;
    std::int64_t to_local = 0;
    // Unadjusted: the mean of the used days over the whole quarter hour.
    std::optional<double> baseline_kw;
    std::optional<double> adjusted_kw;  // baseline times the day-of factor
    std::optional<double> measured_kw;  // mean of the event day's readings
    std::optional<double> shed_kw;      // adjusted minus measured
    std::optional<double> avoided_kwh;  // shed times the interval's hours
    double hours() const { return static_cast<double>(to_local - from_local) / 3600000.0; }
};

struct SettlementBaseline {
    DayKind kind = DayKind::Weekday;
    // The days of the event's kind looked at, newest first, until enough were used.
    std::vector<BaselineDay> days;
    int used_days = 0;
    bool adjusted = false;  // false: no readings in the window, the factor is 1
    double raw_factor = 1;  // the event day's demand over the baseline's, before the cap
    double factor = 1;
    CapHit cap = CapHit::None;
    std::vector<BaselineInterval> intervals;
    // Over the intervals with a measured demand: the time-weighted mean shed and its kWh.
    std::optional<double> shed_kw;
    std::optional<double> avoided_kwh;
    ShedVerdict verdict = ShedVerdict::NotEnoughHistory;
};

// The kW readings of samples in local time (each at its own offset), placed by the time the
// demand was read, sorted.
std::vector<KwReading> kw_readings(const std::vector<SampleRecord>& samples);

// readings sorted by local time; event_days the local days with a DR event, excluded_days those
// the user marked (a holiday, a shutdown); the curtailment span [start_local, end_local).
SettlementBaseline settlement_baseline(const std::vector<KwReading>& readings,
                                       const std::set<std::int64_t>& event_days,
                                       const std::set<std::int64_t>& excluded_days,
                                       std::int64_t start_local, std::int64_t end_local);

}  // namespace dra
