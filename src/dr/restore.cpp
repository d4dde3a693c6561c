#include "dr/dr_controller.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "notify/alert_queue.h"
#include "platform/text.h"
#include "platform/tray_icon.h"
#include "reporting/reporting.h"
#include "thermostat/cool_setpoint.h"
#include "thermostat/oid_catalogue.h"
#include "thermostat/panel_lock.h"
#include "thermostat/reply_decoder.h"
#include "thermostat/tstat_values.h"

namespace dra {

namespace {

bool is_fan_mode(std::int16_t code) {
    return code >= 1 && code <= 3;
}

}  // namespace

bool DrController::revert_thermostat(std::int16_t orig_setback, bool setpoint,
                                     std::int16_t orig_fan, bool fan) {
    if (setpoint) {
        if (!cool_setpoint_usable(orig_setback)) {
            // No original to put back: the thermostat is not restored, whatever else is.
            log(s("ERROR! Revert to COOL Setpoint: ") + QString::number(orig_setback));
            return false;
        }
        log(s("Reverting to original Cooling Setpoint: ") + format_number(orig_setback / 10.0));
        if (!d.setpoint.fnc_Set_Cool_Setpoint(orig_setback)) {
            log(s("Revert COOL Setback - FAILED! "));
            return false;
        }
        log(s("Revert COOL Setback - SUCCESS! "));
        m_event_setpoint = orig_setback;
    }
    if (!fan) return true;
    if (!is_fan_mode(orig_fan)) {
        // The fan mode could not be read before the event: sending the placeholder would be
        // refused for ever and hold the event in curtailment.
        log(s("Original FAN Mode unknown! FAN Mode left as it is."));
    } else if (orig_fan == d.values.Current_Fan_Mode) {
        log(s("FAN Mode remains the same!"));
        m_event_fan = orig_fan;
    } else if (tstat_request(tstat_write_path(TstatOid::FanMode, orig_fan))) {
        log(s("Revert FAN Mode - SUCCESS! "));
        m_event_fan = orig_fan;
    } else {
        log(s("Revert FAN Mode - FAILED! "));
        return false;
    }
    return true;
}

bool DrController::put_fan_back() {
    if (const Result<HttpReply> reply =
            tstat_request(tstat_write_path(TstatOid::FanMode, state.Orig_Fan_Mode))) {
        d.decoder.sub_Decode_Tstat_Reply(decoder_code(TstatOid::FanMode), reply.value());
        log(s("Revert FAN Mode - SUCCESS! "));
        m_fan_back_pending = false;
        // A precooled setpoint keeps its mark until it is back.
        saved(m_marker.unmark_fan());
        return true;
    }
    log(s("Revert FAN Mode - FAILED! "));
    m_fan_back_pending = true;
    return false;
}

void DrController::restore() {
    // A failed revert stops here; the whole restore runs again in the next due cycle.
    const std::int16_t orig_setback = state.Orig_Cool_Setback;
    const std::int16_t orig_fan = state.Orig_Fan_Mode;
    if (!revert_thermostat(orig_setback, true, orig_fan, true)) {
        notify([](DrObserver& o) { o.restore_failed(); });
        return;
    }

    saved(write_record("POST_FAN_MODE", QString::number(orig_fan)));
    state.Restore_Done = true;
    saved(write_record("POST_INSIDE_TEMP", format_single(d.values.Inside_Temperature)));
    saved(write_record("POST_COOL_SETBACK", QString::number(orig_setback)));
    notify([](DrObserver& o) { o.restored(); });

    if (!state.Abort_Requested) {
        log(s("Initiating Uptime..."));
        state.DR_Countdown = cint(d.setup.txt_Compressor_ON_Duration.text());
        // Normally still running from the engagement; after an engagement that ended before it
        // started the timer, an uptime without it would never end.
        d.main.Timer_DR_Countdown.set_enabled(true);
        notify([](DrObserver& o) { o.uptime_started(); });
        return;
    }
    complete();
}

bool DrController::restore_unfinished(std::int16_t orig_setback, std::int16_t orig_fan) {
    const EventMarker::Record mark = m_marker.record();
    if (!mark.set) return true;
    // The fan mode first: the revert compares with it, and a thermostat that does not answer
    // is found before anything is written.
    if (!tstat_read(TstatOid::FanMode, true)) return false;
    if (!revert_thermostat(orig_setback, mark.setpoint, orig_fan, mark.fan)) return false;
    tstat_read(TstatOid::InsideTemperature, true);

    const bool fan_reverted = mark.fan && is_fan_mode(orig_fan);
    saved(write_record("POST_FAN_MODE",
                       QString::number(fan_reverted ? orig_fan : d.values.Current_Fan_Mode)));
    saved(write_record("POST_INSIDE_TEMP", format_single(d.values.Inside_Temperature)));
    if (mark.setpoint) saved(write_record("POST_COOL_SETBACK", QString::number(orig_setback)));
    saved(write_record("DR_END_TIME", now_text()));
    saved(m_marker.clear());
    return true;
}

void DrController::report_recovered(DrRecovery how, const QString& event_start) {
    notify([&](DrObserver& o) { o.recovered(how, event_start); });
}

void DrController::complete(const QString& overridden) {
    MainForm& m = d.main;
    const bool by_occupant = !overridden.isEmpty();
    m.Timer_DR_Countdown.set_enabled(false);
    state.Pre_DR_Done = false;
    state.Setback_Applied = false;
    const bool aborted = state.Abort_Requested && !by_occupant;
    m.txt_Automation.set_text(
        by_occupant ? hold_off_text() : stamp(d.loop, s("Status: Demand Response Disengaged @ ")));
    saved(write_record("DR_END_TIME", now_text()));
    saved(m_marker.clear());
    // An outside signal that ended its own event leaves polling on for the next one, and so does
    // the occupant.
    if (aborted && m_abort_cause != DrAbortCause::External) {
        d.setup.chk_Disable_TSTAT_HTTP.set_checked(true);
        m.Tstat_Access_Timer.set_enabled(false);
        m.txt_Status.set_text(s("Auto Access Disabled..."));
    }
    d.setup.chk_Abort_DR.set_checked(false);
    d.setup.chk_Abort_DR.set_enabled(false);
    sub_Reset_DR_Flags();
    d.tray.dr_ended();
    if (by_occupant) d.tray.show_message(s("DR event overridden by the occupant: ") + overridden);
    d.alerts.Add_Alert_Msg_To_Que(by_occupant ? s("DR Event Overridden") : s("DR Cycle Completed"),
                                  2);
    m.Timer_AlertTimeOut.set_enabled(true);
    d.lock.sub_Unlock_Control_Panel();
    m.Cmd_Exit.set_enabled(true);
    state.DR_Active = false;
    if (by_occupant)
        notify([&overridden](DrObserver& o) { o.overridden(overridden); });
    else
        notify([aborted](DrObserver& o) { o.completed(aborted); });
}

void DrController::sub_Reset_DR_Flags() {
    state.Pre_DR_Done = false;
    state.Setback_Applied = false;
    state.Abort_Requested = false;
    state.Domain_DR_Signal = false;
    state.Restore_Done = false;
    state.kW_Over_Threshold = false;
    m_external_signal = false;
}

}  // namespace dra
