#include "config/comfort_settings.h"
#include "dr/dr_controller.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/event_loop.h"
#include "platform/text.h"
#include "reporting/reporting.h"
#include "thermostat/cool_setpoint.h"
#include "thermostat/oid_catalogue.h"
#include "thermostat/panel_lock.h"
#include "thermostat/tstat_values.h"

#include <algorithm>

namespace dra {

namespace {

constexpr std::int16_t kHvacCool = 3, kHvacAuto = 4;

QString degrees(int tenths) {
    return format_number(tenths / 10.0);
}

QString clock_text(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("HH:mm"));
}

}  // namespace

bool DrController::set_cool_setpoint(std::int16_t tenths) {
    return static_cast<bool>(d.setpoint.fnc_Set_Cool_Setpoint(tenths));
}

bool DrController::fan_read_this_cycle() const {
    return d.main.chk_Get_Fan_Mode.checked() &&
           std::find(m_report.failed_reads.begin(), m_report.failed_reads.end(),
                     TstatOid::FanMode) == m_report.failed_reads.end();
}

bool DrController::precool_before_step() {
    if (m_precool.abort) {
        end_precool(s("Abort requested"));
        return true;
    }
    // Once the event is prepared over it, the fan is the event's: the curtailment's own check
    // takes over at the engagement.
    return !state.Pre_DR_Done && check_precool_override();
}

void DrController::precool_after_step(bool due) {
    const QDateTime now = d.loop.now();
    if (m_precool.active) {
        if (state.DR_Active) {
            // The event engaged over the lowered setpoint; its end restores the original.
            log(s("Precooling over: the event at ") + clock_text(m_precool.event_start) +
                s(" has begun"));
            finish_precool();
            return;
        }
        // Prepared over it, the engagement is tried again in the next due cycle.
        if (state.Pre_DR_Done && due) return;
        const std::optional<QDateTime> start =
            upcoming_event_start ? upcoming_event_start() : std::nullopt;
        if (!state.DR_Automation)
            end_precool(s("Demand Response is not enabled"));
        else if (!start && now < m_precool.event_start)
            end_precool(s("the event at ") + clock_text(m_precool.event_start) +
                        s(" was cancelled"));
        else if (!start || now >= m_precool.event_start)
            end_precool(s("the event at ") + clock_text(m_precool.event_start) +
                        s(" did not engage"));
        else if (*start != m_precool.event_start)
            end_precool(s("the event moved to ") + clock_text(*start));
        return;
    }
    if (!upcoming_event_start || !state.DR_Automation || state.DR_Active || state.Pre_DR_Done ||
        m_fan_back_pending || holding_off())
        return;
    const std::optional<QDateTime> start = upcoming_event_start();
    if (!start || *start <= now || *start == m_precool_tried ||
        now.secsTo(*start) > std::int64_t{ComfortSettings::kPrecoolMin.max} * 60)
        return;
    const ComfortSettings comfort = ComfortSettings::read(d.ini);
    if (!comfort.precooling() || now < start->addSecs(-std::int64_t{comfort.precool_min} * 60))
        return;
    start_precool(*start, comfort.precool_degrees, comfort.precool_floor);
}

void DrController::start_precool(const QDateTime& event_start, int degrees_down, int floor) {
    // A read that fails is tried again in the next cycle; anything else is decided once for
    // this event.
    const std::int16_t fan = fan_read_this_cycle() ? d.values.Current_Fan_Mode : -1;
    if (!tstat_read(TstatOid::HvacMode, false)) return;
    const std::int16_t hvac = d.values.Current_HVAC_Mode;
    if (hvac != kHvacCool && hvac != kHvacAuto) {
        m_precool_tried = event_start;
        log(s("Precooling skipped: HVAC Mode is not COOL or AUTO"));
        return;
    }
    if (!tstat_read(TstatOid::CurrentCoolSetback, false)) return;
    const std::int16_t original = d.values.Current_Cool_Setback;
    m_precool_tried = event_start;
    if (!cool_setpoint_usable(original)) {
        log(s("Precooling skipped: COOL Setpoint unknown: ") + QString::number(original));
        return;
    }
    if (original <= floor * 10) {
        log(s("Precooling skipped: COOL Setpoint ") + degrees(original) +
            s(" is at or below the floor ") + QString::number(floor));
        return;
    }
    const auto lowered =
        static_cast<std::int16_t>(std::max(original - degrees_down * 10, floor * 10));

    // The original goes on file, and the mark before the command it covers: a crash from here
    // on is restored to it at the next start. What cannot be recorded is not commanded; the
    // next cycle tries again.
    if (!saved(write_record("ORIG_COOL_SETBACK", QString::number(original))) ||
        !saved(m_marker.mark_setpoint(now_text()))) {
        m_precool_tried = QDateTime();
        return;
    }
    m_precool = Precool{true, original, lowered, hvac, fan, event_start, false};
    state.Orig_Cool_Setback = original;
    // As during an event: the manual controls and the switches that would stop the polling
    // wait, and so does Exit (the end of the program must not leave it lowered); Abort ends it.
    d.lock.sub_Lock_Control_Panel();
    d.main.Cmd_Exit.set_enabled(false);
    d.setup.chk_Abort_DR.set_enabled(true);

    log(s("Precooling: COOL Setpoint ") + degrees(lowered) + s(" (was ") + degrees(original) +
        s(") until the event at ") + clock_text(event_start));
    if (!set_cool_setpoint(lowered)) {
        // Written or not, the thermostat goes back to what it had.
        end_precool(s("COOL Setpoint not confirmed"));
        return;
    }
    d.main.txt_Automation.set_text(s("Status: Precooling until the DR event @ ") +
                                   clock_text(event_start));
    notify([&](DrObserver& o) { o.precool_started(event_start, original, lowered); });
}

bool DrController::end_precool(const QString& why) {
    log(s("Precooling ended: ") + why);
    return revert_precool();
}

bool DrController::revert_precool() {
    // Prepared over the lowered setpoint, the event had set the fan too.
    const bool fan = state.Pre_DR_Done && m_marker.record().fan;
    if (!revert_thermostat(m_precool.original, true, state.Orig_Fan_Mode, fan)) {
        m_precool_revert_pending = true;
        return false;
    }
    m_precool_revert_pending = false;
    saved(m_marker.clear());
    state.Pre_DR_Done = false;
    if (!m_precool.abort)
        d.main.txt_Automation.set_text(stamp(d.loop, s("Status: Precooling ended @ ")));
    finish_precool();
    return true;
}

void DrController::finish_precool() {
    const bool aborted = m_precool.abort;
    m_precool = Precool{};
    m_precool_revert_pending = false;
    if (!state.DR_Active) {
        d.setup.chk_Abort_DR.set_checked(false);
        d.setup.chk_Abort_DR.set_enabled(false);
        d.lock.sub_Unlock_Control_Panel();
        d.main.Cmd_Exit.set_enabled(true);
    }
    if (aborted) {
        // As after an aborted event: no cycle, and no DR, until the user switches it on again.
        d.main.txt_Automation.set_text(stamp(d.loop, s("Status: Demand Response Disengaged @ ")));
        d.setup.chk_Disable_TSTAT_HTTP.set_checked(true);
        d.main.Tstat_Access_Timer.set_enabled(false);
        d.main.txt_Status.set_text(s("Auto Access Disabled..."));
    }
    notify([](DrObserver& o) { o.precool_ended(); });
}

}  // namespace dra
