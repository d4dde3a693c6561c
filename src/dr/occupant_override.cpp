#include "config/comfort_settings.h"
#include "dr/dr_controller.h"
#include "forms/main_form.h"
#include "notify/alert_queue.h"
#include "platform/event_loop.h"
#include "platform/text.h"
#include "platform/tray_icon.h"
#include "thermostat/oid_catalogue.h"
#include "thermostat/tstat_reading.h"
#include "thermostat/tstat_values.h"

#include <QStringList>
#include <algorithm>

namespace dra {

namespace {

bool is_fan_mode(std::int16_t code) {
    return code >= 1 && code <= 3;
}

QString degrees(std::int16_t tenths) {
    return format_number(tenths / 10.0);
}

}  // namespace

bool DrController::check_override() {
    const bool uptime = state.Restore_Done;
    // The fan mode as this cycle's own read found it; a read that failed (or was not made) is
    // no override, and neither are these two.
    const bool fan_read = d.main.chk_Get_Fan_Mode.checked() &&
                          std::find(m_report.failed_reads.begin(), m_report.failed_reads.end(),
                                    TstatOid::FanMode) == m_report.failed_reads.end();
    const bool setpoint_read = tstat_read(TstatOid::CurrentCoolSetback, false);
    const bool hvac_read = tstat_read(TstatOid::HvacMode, false);

    // Without the setpoint the yield could write over the occupant's: the next cycle reads again.
    if (!setpoint_read) return false;
    QStringList changes;
    const std::int16_t set = m_event_setpoint;
    const bool setpoint_changed = d.values.Current_Cool_Setback != set;
    const std::int16_t occupant_setpoint = d.values.Current_Cool_Setback;
    if (setpoint_changed)
        changes << s("cooling setpoint ") + degrees(d.values.Current_Cool_Setback) +
                       s(" (DR had set ") + degrees(set) + QLatin1Char(')');
    if (hvac_read && d.values.Current_HVAC_Mode != state.Orig_HVAC_Mode)
        changes << s("HVAC mode ") +
                       display_name(static_cast<HvacMode>(d.values.Current_HVAC_Mode)) +
                       s(" (DR found ") +
                       display_name(static_cast<HvacMode>(state.Orig_HVAC_Mode)) + QLatin1Char(')');
    // The event's fan: on during the curtailment, the original again once reverted; unknown
    // when the setup could not read it.
    bool fan_changed = false;
    if (fan_read && is_fan_mode(m_event_fan)) {
        const std::int16_t fan = m_event_fan;
        fan_changed = d.values.Current_Fan_Mode != fan;
        if (fan_changed)
            changes << s("fan mode ") +
                           display_name(static_cast<FanMode>(d.values.Current_Fan_Mode)) +
                           s(" (DR had set ") + display_name(static_cast<FanMode>(fan)) +
                           QLatin1Char(')');
    }
    if (changes.isEmpty()) return false;

    const QString what = changes.join(s(", "));
    log(s("Occupant override: ") + what);
    if (!uptime) {
        // What the occupant changed is never written back; what the event changed and the
        // occupant left alone goes back as at a restore. A revert that fails is tried again in
        // the next cycle, which finds the override again.
        const std::int16_t orig_fan = state.Orig_Fan_Mode;
        if (!revert_thermostat(state.Orig_Cool_Setback, !setpoint_changed, orig_fan,
                               !fan_changed)) {
            notify([](DrObserver& o) { o.restore_failed(); });
            return true;
        }
        const bool fan_back = !fan_changed && is_fan_mode(orig_fan);
        saved(write_record("POST_FAN_MODE",
                           QString::number(fan_back ? orig_fan : d.values.Current_Fan_Mode)));
        saved(write_record("POST_INSIDE_TEMP", format_single(d.values.Inside_Temperature)));
        saved(write_record(
            "POST_COOL_SETBACK",
            QString::number(setpoint_changed ? occupant_setpoint : state.Orig_Cool_Setback)));
    }
    const int hold_min = ComfortSettings::read(d.ini).override_hold_min;
    m_hold_until = hold_min > 0 ? d.loop.now().addSecs(std::int64_t{hold_min} * 60) : QDateTime();
    if (m_hold_until.isValid()) log(s("DR may engage again @ ") + general_date(m_hold_until));
    complete(what);
    return true;
}

bool DrController::check_precool_override() {
    const bool fan_read = fan_read_this_cycle();
    const bool setpoint_read = tstat_read(TstatOid::CurrentCoolSetback, false);
    const bool hvac_read = tstat_read(TstatOid::HvacMode, false);
    if (!setpoint_read) return false;
    QStringList changes;
    const bool setpoint_changed = d.values.Current_Cool_Setback != m_precool.setpoint;
    if (setpoint_changed)
        changes << s("cooling setpoint ") + degrees(d.values.Current_Cool_Setback) +
                       s(" (precooling had set ") + degrees(m_precool.setpoint) + QLatin1Char(')');
    if (hvac_read && d.values.Current_HVAC_Mode != m_precool.hvac)
        changes << s("HVAC mode ") +
                       display_name(static_cast<HvacMode>(d.values.Current_HVAC_Mode)) +
                       s(" (DR found ") + display_name(static_cast<HvacMode>(m_precool.hvac)) +
                       QLatin1Char(')');
    if (fan_read && is_fan_mode(m_precool.fan) && d.values.Current_Fan_Mode != m_precool.fan)
        changes << s("fan mode ") + display_name(static_cast<FanMode>(d.values.Current_Fan_Mode)) +
                       s(" (DR found ") + display_name(static_cast<FanMode>(m_precool.fan)) +
                       QLatin1Char(')');
    if (changes.isEmpty()) return false;

    const QString what = changes.join(s(", "));
    log(s("Occupant override: ") + what);
    const int hold_min = ComfortSettings::read(d.ini).override_hold_min;
    m_hold_until = hold_min > 0 ? d.loop.now().addSecs(std::int64_t{hold_min} * 60) : QDateTime();
    if (m_hold_until.isValid()) log(s("DR may engage again @ ") + general_date(m_hold_until));
    d.main.txt_Automation.set_text(hold_off_text());
    d.tray.show_message(s("DR event overridden by the occupant: ") + what);
    d.alerts.Add_Alert_Msg_To_Que(s("DR Event Overridden"), 2);
    d.main.Timer_AlertTimeOut.set_enabled(true);
    notify([&what](DrObserver& o) { o.overridden(what); });
    // The occupant's setpoint stays; one the occupant left alone goes back to the original. A
    // revert that fails is tried again in every cycle before DR.
    if (!setpoint_changed && !revert_thermostat(m_precool.original, true, -1, false)) {
        m_precool_revert_pending = true;
        return true;
    }
    saved(m_marker.clear());
    finish_precool();
    return true;
}

QString DrController::hold_off_text() const {
    if (!m_hold_until.isValid()) return s("Status: DR Event Overridden @ ") + now_text();
    return s("Status: DR Event Overridden! DR may engage again @ ") + general_date(m_hold_until);
}

bool DrController::holding_off() const {
    return m_hold_until.isValid() && d.loop.now() < m_hold_until;
}

bool DrController::held_off() {
    if (!m_hold_until.isValid() || state.Pre_DR_Done) return false;
    if (d.loop.now() >= m_hold_until) {
        m_hold_until = QDateTime();
        return false;
    }
    log(s("DR held after the occupant override; DR may engage again @ ") +
        general_date(m_hold_until));
    d.main.txt_Automation.set_text(hold_off_text());
    return true;
}

}  // namespace dra
