#pragma once

#include "platform/result.h"

#include <QString>

namespace dra {

class IniFileModule;

// The durable mark that a DR event may have left the thermostat changed, kept in ROVO_INFO
// beside the originals it is restored from (ORIG_FAN_MODE, ORIG_COOL_SETBACK):
//   DR_IN_PROGRESS  the event's start time (general date), "0" once the thermostat is back;
//   DR_CHANGED      what the event has sent a command for: "FAN", "SETPOINT" or "FAN SETPOINT".
// Each is written before the command it covers, and every settings write is crash-safe, so a
// crash, a kill or a power cut at any moment leaves a mark that covers what was changed.
// DR_CHANGED keeps an original that is not yet this event's from being restored: the cool
// setback is read only after the fan was set, and a fan mode that could not be read leaves
// ORIG_FAN_MODE from an earlier event.
class EventMarker {
public:
    struct Record {
        bool set = false;
        QString start;  // as written
        bool fan = false;
        bool setpoint = false;
    };

    explicit EventMarker(IniFileModule& ini) : m_ini(ini) {}

    // Before the command that sets the fan always on, and before the raised setpoint. A mark
    // that did not reach the file fails with the reason, and the command it would cover must not
    // go out; what this run has marked is then as it was.
    Result<void> mark_fan(const QString& start_time) {
        return mark(start_time, true, m_record.setpoint);
    }
    Result<void> mark_setpoint(const QString& start_time) {
        return mark(start_time, m_record.fan, true);
    }
    // The thermostat is back (or was never changed). When the file keeps the mark, so does this
    // run: a later restore then still covers it.
    Result<void> clear();
    // The fan is back but the setpoint is not (a lowered one before the event): the mark keeps
    // the setpoint only. Without it marked, the same as clear().
    Result<void> unmark_fan();

    // What this run has marked (or loaded).
    const Record& record() const { return m_record; }
    // Takes the mark a former run left in the settings file.
    const Record& load();

private:
    Result<void> mark(const QString& start_time, bool fan, bool setpoint);
    Result<void> write(const char* key, const QString& value);

    IniFileModule& m_ini;
    Record m_record;
};

}  // namespace dra
