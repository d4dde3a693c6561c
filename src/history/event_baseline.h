#pragma once

#include "history/history_records.h"
#include "history/settlement_baseline.h"
#include "platform/result.h"

#include <QString>
#include <set>

namespace dra {

class HistoryStore;

// What every baseline of a store is made against: the days with a DR event and the days the
// user excluded.
struct BaselineDays {
    std::set<std::int64_t> event_days;
    std::set<std::int64_t> excluded_days;
};
Result<BaselineDays> baseline_days(HistoryStore& store);

// The settlement baseline of one event from the store's samples; an event that never curtailed
// gets an empty one ("not enough history").
Result<SettlementBaseline> event_baseline(HistoryStore& store, const EventRecord& event,
                                          const BaselineDays& days);

// The same from demand readings in local time, sorted, that cover the event's lookback.
SettlementBaseline event_baseline(const std::vector<KwReading>& readings, const EventRecord& event,
                                  const BaselineDays& days);
// How far before an event's curtailment its baselines read demand (both methods, and a day for
// the offsets of the samples).
std::int64_t baseline_lookback_ms();

// The verdict as people read it, with what else the event says about it: an event whose restore
// failed or that an occupant's override ended is named beside the verdict.
QString verdict_line(const EventRecord& event, ShedVerdict verdict);

// What the trigger said when it called the event ("54 kW at a threshold of 50 kW", "OpenADR
// event evt-7"); empty when the event row does not know.
QString trigger_text(const EventRecord& event);

// The UTC time of a baseline interval's edge (local time at the event's offset).
std::int64_t interval_utc_ms(const EventRecord& event, std::int64_t local_ms);

}  // namespace dra
