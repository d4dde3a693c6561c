#include "dr/dr_controller.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "notify/alert_queue.h"
#include "platform/text.h"
#include "platform/tray_icon.h"
#include "thermostat/cool_setpoint.h"
#include "thermostat/panel_lock.h"
#include "thermostat/tstat_values.h"

namespace dra {

namespace {

QString countdown_text(std::int16_t countdown) {
    return s("Status: Demand Response Engaged! Countdown: ") + QString::number(countdown);
}

}  // namespace

void DrController::engage() {
    state.Setback_Applied = true;
    // A setpoint that is not on the thermostat leaves the event prepared; the next due cycle
    // tries again.
    const std::int16_t setpoint = d.setpoint.fnc_Validate_Cool_Setpoint();
    if (setpoint < 1) {
        state.Setback_Applied = false;
        return;
    }
    log(s("Increasing Cooling Setpoint to: ") + format_number(setpoint / 10.0));
    // Marked before the command: a crash from here on leaves the setpoint to be restored. A
    // mark that cannot be saved refuses the event before the command, and the fan goes back.
    const Result<void> marked = m_marker.mark_setpoint(now_text());
    if (!saved(marked)) {
        state.Setback_Applied = false;
        state.Pre_DR_Done = false;
        if (m_marker.record().fan) put_fan_back();
        d.lock.sub_Unlock_Control_Panel();
        refuse_not_saved(marked.error());
        refuse(PreDrRefusal::RecordNotSaved);
        return;
    }
    if (!d.setpoint.fnc_Set_Cool_Setpoint(setpoint)) {
        state.Setback_Applied = false;
        return;
    }
    pause();
    m_event_setpoint = setpoint;

    // A remote call names its own length; every other event lasts what the setup window says.
    state.DR_Countdown =
        m_engaging_remote ? m_remote_minutes : cint(d.setup.txt_Compressor_OFF_Duration.text());
    d.main.Timer_DR_Countdown.set_enabled(true);
    d.main.txt_Automation.set_text(countdown_text(state.DR_Countdown));
    saved(write_record("DR_START_TIME", now_text()));
    // Polling must run for the countdown to be looked at.
    d.setup.chk_Disable_TSTAT_HTTP.set_checked(false);
    state.DR_Active = true;
    d.alerts.Add_Alert_Msg_To_Que(s("DR Engaged!"), 1);
    d.main.Timer_AlertTimeOut.set_enabled(true);
    d.tray.dr_engaged();
    d.setup.chk_Abort_DR.set_enabled(true);
    notify([setpoint](DrObserver& o) { o.engaged(setpoint); });
}

bool DrController::check_bypass() {
    const float bypass = static_cast<float>(cdbl(d.setup.txt_ByPass_Temperature.text()));
    if (bypass > d.values.Inside_Temperature) return false;
    log(s("Inside Temperature Exceeded the By Pass Temp! ABORT!"));
    sub_Request_DR_Abort(DrAbortCause::Bypass);
    return true;
}

void DrController::held_step() {
    // The bypass temperature is the occupants' limit, due or not; the countdown waits.
    if (check_bypass()) restore();
}

void DrController::running_step() {
    check_bypass();
    if (state.DR_Countdown >= 1 && !state.Abort_Requested) {
        d.main.txt_Automation.set_text(countdown_text(state.DR_Countdown));
        return;
    }
    if (!state.Restore_Done)
        restore();
    else
        complete();
}

}  // namespace dra
