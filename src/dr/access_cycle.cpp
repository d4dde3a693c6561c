#include "dr/dr_controller.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "meter/domain_signal.h"
#include "meter/meter_reader.h"
#include "platform/text.h"
#include "thermostat/oid_catalogue.h"
#include "thermostat/reply_decoder.h"
#include "thermostat/tstat_values.h"
#include "transport/http_transport.h"

namespace dra {

namespace {

// A thermostat read selected by a check box of the access selection panel.
struct ReadItem {
    CheckBox MainForm::*box;
    TstatOid value;
    bool idle_only;  // skipped while an event is engaged
    bool pause;      // one second after a successful read
    bool one_shot;   // unchecked after a successful read
};

using V = TstatOid;
const ReadItem kInsideTemperature{&MainForm::chk_Get_Inside_Temperature, V::InsideTemperature,
                                  false, true, false};
const ReadItem kHvacMode{&MainForm::chk_Get_HVAC_Mode, V::HvacMode, true, true, false};
const ReadItem kHvacState{&MainForm::chk_Get_HVAC_State, V::HvacState, true, true, false};
const ReadItem kFanMode{&MainForm::chk_Get_Fan_Mode, V::FanMode, false, true, false};
const ReadItem kHeatSetback{&MainForm::chk_Current_Heat_Setback, V::CurrentHeatSetback, true, true,
                            false};
const ReadItem kCoolSetback{&MainForm::chk_Current_Cool_Setback, V::CurrentCoolSetback, true, false,
                            false};
const ReadItem kFanState{&MainForm::chk_Get_Fan_State, V::FanState, false, true, false};
const ReadItem kCurrentClass{&MainForm::chk_Get_Current_Class, V::CurrentClass, true, true, false};
const ReadItem kDeviceName{&MainForm::chk_Get_Device_Name, V::DeviceName, true, true, true};
const ReadItem kModel{&MainForm::chk_Get_Model, V::ModelName, true, true, true};

constexpr OleColor kYellow = rgb(255, 255, 0);

}  // namespace

void DrController::cmd_Access_TSTAT_Click() {
    if (d.main.visible()) d.main.set_focus(d.main.txt_focus);
    if (Access_Cycle_Busy) return;
    Access_Cycle_Busy = true;
    m_report = DrCycleReport{};
    notify([](DrObserver& o) { o.cycle_started(); });
    d.transport.begin_cycle();
    try {
        run_access_cycle();
    } catch (const RuntimeError&) {
        // An unexpected failure ends the cycle where it stands; nothing done so far is undone.
        d.main.cmd_Access_TSTAT.set_enabled(true);
        d.main.Cmd_Exit.set_enabled(true);
    }
    d.transport.end_cycle();
    Access_Cycle_Busy = false;
    m_report.thermostat = d.values.reading;
    notify([this](DrObserver& o) { o.cycle_finished(m_report); });
}

void DrController::run_access_cycle() {
    MainForm& m = d.main;
    m.cmd_Access_TSTAT.set_enabled(false);
    m.Cmd_Exit.set_enabled(false);
    m.Tstat_Status.set_color(kYellow);
    m.List1.clear();
    if (!state.DR_Active) d.decoder.sub_Clear_Tstat_Status();
    if (d.get_configuration) d.get_configuration();
    d.meter.Present_kW = -1;

    if (!d.setup.chk_Disregard_Meter_kW.checked()) read_meter();
    if (!d.setup.chk_Disregard_Domain.checked() && !state.DR_Active) ask_domain();

    // Each read tests the engaged state when it runs: an engagement or a completion in the DR
    // step already changes which of the later reads are made.
    const auto read = [this](const ReadItem& item) {
        CheckBox& box = d.main.*item.box;
        if (!box.checked() || (item.idle_only && state.DR_Active)) return;
        if (tstat_read(item.value, item.pause) && item.one_shot) box.set_checked(false);
    };

    read(kInsideTemperature);
    if (m.chk_Set_HVAC_Mode.checked() && !state.DR_Active) set_hvac_mode();
    read(kHvacMode);
    read(kHvacState);
    if (m.chk_Set_Fan_Mode.checked() && !state.DR_Active) set_fan_mode();
    read(kFanMode);
    if (m.chk_Get_Current_Period.checked() && !state.DR_Active) read_period();
    read(kHeatSetback);
    read(kCoolSetback);

    // With periodic access off the last decision stands, so unchecking Enable DR while polling
    // is off does not stop an event.
    if (!d.setup.chk_Disable_TSTAT_HTTP.checked())
        state.DR_Automation = d.setup.chk_Enable_DR.checked();
    // An event a former run left unfinished holds DR until its thermostat is back.
    // So does a refused event whose fan could not be put back.
    // So does a precooling whose original could not be put back.
    const bool held = (m_prerequisite && !m_prerequisite->try_finish()) ||
                      (m_fan_back_pending && !put_fan_back()) ||
                      (m_precool_revert_pending && !revert_precool());
    // The occupant's word wins over the event, due or not; nothing more of DR in that cycle.
    const bool overridden =
        !held && ((m_precool.active && precool_before_step()) ||
                  (state.DR_Active && state.Setback_Applied && check_override()));
    const bool due = !held && !overridden && state.DR_Automation && dr_step();
    if (!overridden && !due && state.DR_Active && state.Setback_Applied && !state.Restore_Done)
        held_step();
    if (!held && !overridden) precool_after_step(due);

    read(kFanState);
    read(kCurrentClass);
    read(kDeviceName);
    read(kModel);
    if (!state.DR_Active) tstat_read(TstatOid::SetbackStatus, false);

    if (!d.setup.chk_Disregard_Meter_kW.checked())
        m.txt_Status.set_text(s("Current kW: ") + QString::number(d.meter.Present_kW) +
                              s(" Threshold kW: ") + d.setup.txt_kW_Threshold.text());
    if (!state.DR_Active) {
        m.cmd_Access_TSTAT.set_enabled(true);
        m.Cmd_Exit.set_enabled(!m_precool.active);
    }
}

void DrController::read_meter() {
    m_report.meter_asked = true;
    const std::optional<std::int16_t> reading = d.meter.fnc_Get_Meter_kW();
    // A demand below zero is taken for a failed read as well.
    if (!reading || *reading < 0) {
        m_report.meter_failed = true;
        log(s("Error: Meter Access!"));
        d.main.txt_Status.set_text(s("ERROR! VEXAM kW Access Error!"));
        return;
    }
    m_report.meter_kw = reading;
    if (cdbl(d.setup.txt_kW_Threshold.text()) <= *reading) {
        state.kW_Over_Threshold = true;
        log(s("Meter kW matches or exceeds Demand Threshold!"));
    } else {
        state.kW_Over_Threshold = false;
        log(s("Meter kW does NOT exceed Demand Threshold"));
    }
}

void DrController::ask_domain() {
    if (d.setup.chk_Abort_DR.checked()) {
        d.main.txt_Status.set_text(s("Checkbox 'Abort DR' is enabled!"));
        return;
    }
    m_report.domain = d.domain.fnc_Get_Domain_Signal();
    switch (m_report.domain) {
        case DomainAnswer::Yes:
            state.Domain_DR_Signal = true;
            d.main.txt_Automation.set_text(s("DR Signal Received from Domain!"));
            log(s("Domain: DR should be engaged!"));
            break;
        case DomainAnswer::No:
            state.Domain_DR_Signal = false;
            log(s("Domain: DR should NOT be engaged."));
            break;
        case DomainAnswer::NotAsked:
        case DomainAnswer::OtherText:
        case DomainAnswer::Failed:
            log(s("Domain: Access Error!"));
            break;
    }
}

void DrController::set_hvac_mode() {
    const int index = d.main.OptionHVAC_Mode.selected_index();
    if (index < 0) return;
    if (tstat_request(tstat_write_path(TstatOid::HvacMode, index + 1)))
        d.main.chk_Set_HVAC_Mode.set_checked(false);
}

void DrController::set_fan_mode() {
    static const char* const kLines[] = {"Setting FAN to Auto", "Setting FAN to ON", nullptr};
    const int index = d.main.Option_Fan.selected_index();
    if (index >= 0 && tstat_request(tstat_write_path(TstatOid::FanMode, index + 1))) {
        if (kLines[index]) log(s(kLines[index]));
        d.main.chk_Set_Fan_Mode.set_checked(false);
    }
    pause();
}

void DrController::read_period() {
    d.values.Current_Period = 0;
    tstat_read(TstatOid::CurrentPeriod, true);
    const std::int16_t period = d.values.Current_Period;
    if (period <= 0) {
        log(s("ERROR! Current Period is: ") + QString::number(period));
        return;
    }
    log(s("Current Period is: ") + QString::number(period));
    if (tstat_read(TstatOid::PeriodCoolSetback, true, period))
        tstat_read(TstatOid::PeriodHeatSetback, true, period);
}

bool DrController::dr_step() {
    // The threshold is converted in every cycle with automation on, so a threshold that is no
    // number ends the cycle here whatever the flags say.
    const bool threshold_zero = cdbl(d.setup.txt_kW_Threshold.text()) == 0;
    // Held while the event is engaged, as the domain's yes is (the domain is not asked then).
    if (!state.DR_Active) {
        m_external_signal = external_dr_signal && external_dr_signal();
        const std::optional<std::int16_t> call =
            remote_dr_call ? remote_dr_call() : std::optional<std::int16_t>();
        m_remote_minutes = call && *call > 0 ? *call : 0;
    }
    const bool external = m_external_signal;
    const bool remote = m_remote_minutes > 0;
    m_engaging_remote = false;
    if (!state.Domain_DR_Signal && !external && !remote && !state.kW_Over_Threshold &&
        !threshold_zero)
        return false;
    if (held_off()) return true;

    DrTrigger trigger = DrTrigger::ThresholdZero;
    if (state.Domain_DR_Signal) {
        trigger = DrTrigger::Domain;
        log(s("DR Engaged via Domain"));
    } else if (external) {
        trigger = DrTrigger::External;
        log(s("DR Engaged via OpenADR"));
    } else if (remote) {
        trigger = DrTrigger::Remote;
        m_engaging_remote = true;
        log(s("DR Engaged via MQTT"));
    } else if (state.kW_Over_Threshold) {
        trigger = DrTrigger::Meter;
        log(s("DR Engaged via VEXA"));
    } else {
        log(s("DR Engaged Independent of Domain or VEXA!"));
    }
    notify([trigger](DrObserver& o) { o.dr_called(trigger); });

    if (!state.Pre_DR_Done) {
        const PreDrResult result = fnc_Pre_DR_Setup();
        if (!result) {
            refuse(result.error());
            return true;
        }
        d.main.Cmd_Exit.set_enabled(false);
    }

    if (!state.Setback_Applied)
        engage();
    else
        running_step();
    return true;
}

void DrController::refuse(PreDrRefusal refusal) {
    sub_Show_Pre_DR_Error(refusal);
    notify([refusal](DrObserver& o) { o.pre_dr_refused(refusal); });
}

}  // namespace dra
