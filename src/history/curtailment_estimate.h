#pragma once

#include "history/history_records.h"
#include "platform/result.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace dra {

// The "10 of 10" baseline: the demand an event day would have had, taken as the mean demand in
// the same clock hours of the 10 most recent earlier days without an event.
inline constexpr int kBaselineDays = 10;
// Below this many usable earlier days the estimate is "not enough history".
inline constexpr int kMinBaselineDays = 5;
// How far back the baseline days are looked for.
inline constexpr int kBaselineLookbackDays = 45;

// A cycle reads the meter first and is kept when it ends: a span's samples are read this far
// past its end, so that a demand read inside the span is found (it is placed by its read time).
inline constexpr std::int64_t kReadLagMs = 15LL * 60 * 1000;

// A demand reading in local time (UTC milliseconds plus the local offset of that moment), at
// the time the demand was read.
struct KwReading {
    std::int64_t local_ms = 0;
    double kw = 0;
};

struct CurtailmentEstimate {
    int baseline_days = 0;
    bool enough = false;     // at least kMinBaselineDays baseline days and a curtailment reading
    double baseline_kw = 0;  // mean of the baseline days' means
    double event_kw = 0;     // mean demand during curtailment
    double shed_kw = 0;      // baseline_kw - event_kw
    double avoided_kwh = 0;  // shed_kw times the curtailment hours
};

// The local day number of a local time.
std::int64_t local_day(std::int64_t local_ms);

// readings sorted by time; event_days the local days on which an event curtailed; the
// curtailment span [start_local, end_local). The event's demand is the mean of the readings in
// that span.
CurtailmentEstimate estimate_curtailment(const std::vector<KwReading>& readings,
                                         const std::set<std::int64_t>& event_days,
                                         std::int64_t start_local, std::int64_t end_local);
// The same with the event's demand given (none: no reading during curtailment).
CurtailmentEstimate estimate_curtailment(const std::vector<KwReading>& readings,
                                         const std::set<std::int64_t>& event_days,
                                         std::int64_t start_local, std::int64_t end_local,
                                         std::optional<double> event_kw);

// The event's demand during curtailment: the mean the recorder kept of the readings taken
// while the raised setpoint held (a cycle's demand is read before its DR step, so the cycle
// that engages read it before the raise, and the cycle that restores read it under the raise).
// None when no such reading was made.
std::optional<double> curtailed_kw(const EventRecord& e);

// The local days each event curtailed on (engagement to restore or completion).
std::set<std::int64_t> curtailment_days(const std::vector<EventRecord>& events);
// The curtailment span of an event in UTC milliseconds; false when it never engaged.
bool curtailment_span(const EventRecord& e, std::int64_t& from_ms, std::int64_t& to_ms);

class HistoryStore;
// The estimate of one event: the baseline from the store's samples, the event's demand from
// curtailed_kw(); event_days gives the days to skip.
Result<CurtailmentEstimate> estimate_event(HistoryStore& store, const EventRecord& event,
                                           const std::set<std::int64_t>& event_days);

// The same from demand readings in local time, sorted, that cover the event's lookback (the
// readings of many events' span, read once).
CurtailmentEstimate estimate_event(const std::vector<KwReading>& readings, const EventRecord& event,
                                   const std::set<std::int64_t>& event_days);

// The same from chart columns already in memory (UTC times, kW with NaN where not read), taken
// in the event's local offset.
CurtailmentEstimate estimate_event(const SeriesColumns& columns, const EventRecord& event,
                                   const std::set<std::int64_t>& event_days);

}  // namespace dra
