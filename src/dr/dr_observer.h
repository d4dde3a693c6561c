#pragma once

#include "dr/pre_dr_refusal.h"
#include "meter/domain_signal.h"
#include "thermostat/oid_catalogue.h"
#include "thermostat/tstat_reading.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace dra {

// What started an event, as the DR step's first log line says it. External: OpenADR; Remote:
// a command over MQTT.
enum class DrTrigger { Domain, Meter, ThresholdZero, External, Remote };

// Why an abort was requested.
enum class DrAbortCause { User, Bypass, External };

// Where an event cut short was finished, outside the access cycle.
enum class DrRecovery { AtStartup, AtSessionEnd };

// Something the DR step waits for: an event a former run left unfinished. Each access cycle
// calls it in place of the DR step until it answers true.
class DrPrerequisite {
public:
    virtual ~DrPrerequisite() = default;
    virtual bool try_finish() = 0;
};

// What one access cycle read, as values, for those who keep, forward or show it: the one
// record of the cycle (a label's text is for people). Filled as the cycle runs.
struct DrCycleReport {
    bool meter_asked = false;  // false when the meter is disregarded
    bool meter_failed = false;
    std::optional<std::int16_t> meter_kw;  // whole kW; none when not asked or failed
    DomainAnswer domain = DomainAnswer::NotAsked;
    TstatReading thermostat;             // as it stands at the end of the cycle
    std::vector<TstatOid> failed_reads;  // thermostat reads without a reply, in order
};

// Told of each milestone of the access cycle and the DR event. The DR logic never waits on an
// observer's answer: observers record, forward or show; they do not change the event. Every
// method has an empty default so an observer takes only what it needs.
class DrObserver {
public:
    virtual ~DrObserver() = default;

    virtual void cycle_started() {}
    virtual void cycle_finished(const DrCycleReport&) {}

    // The DR step runs with a trigger (every due cycle while an event is called).
    virtual void dr_called(DrTrigger) {}
    // The pre-DR setup recorded the originals and set the fan (or found it on).
    virtual void pre_dr_done(std::int16_t orig_hvac_mode, std::int16_t orig_fan_mode,
                             std::int16_t orig_cool_setback) {
        (void)orig_hvac_mode, (void)orig_fan_mode, (void)orig_cool_setback;
    }
    // The pre-DR setup refused the event (its box is shown); pre_dr_refusal.h names and numbers it.
    virtual void pre_dr_refused(PreDrRefusal refusal) { (void)refusal; }
    virtual void engaged(std::int16_t raised_setpoint) { (void)raised_setpoint; }
    // Ahead of an event known before its start (event_start), the cooling setpoint went from
    // original down to setpoint (tenths). It ends with precool_ended, also when the event
    // engages over it; an occupant's change during it comes as overridden first.
    virtual void precool_started(const QDateTime& event_start, std::int16_t original,
                                 std::int16_t setpoint) {
        (void)event_start, (void)original, (void)setpoint;
    }
    virtual void precool_ended() {}
    virtual void abort_requested(DrAbortCause cause, float inside_temperature) {
        (void)cause, (void)inside_temperature;
    }
    virtual void restore_failed() {}
    virtual void restored() {}
    virtual void uptime_started() {}
    // The event ended: the flags are reset and the panel unlocked. aborted: an abort ended it.
    virtual void completed(bool aborted) { (void)aborted; }
    // The occupant changed the thermostat during the event, which ended at once in place of its
    // completion (the flags are reset, nothing is written back). what: the changes as the run
    // log names them, "cooling setpoint 74 (DR had set 82)".
    virtual void overridden(const QString& what) { (void)what; }
    // An event cut short has the thermostat back: "recovered at start-up" (AtStartup) or
    // "restored at session end" (AtSessionEnd). event_start: the start time its mark held.
    virtual void recovered(DrRecovery how, const QString& event_start) {
        (void)how, (void)event_start;
    }
};

}  // namespace dra
