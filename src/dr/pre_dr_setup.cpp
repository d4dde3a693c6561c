#include "dr/dr_controller.h"
#include "platform/message_boxes.h"
#include "platform/text.h"
#include "thermostat/cool_setpoint.h"
#include "thermostat/oid_catalogue.h"
#include "thermostat/panel_lock.h"
#include "thermostat/reply_decoder.h"
#include "thermostat/tstat_values.h"

#include <utility>

namespace dra {

namespace {

constexpr std::int16_t kHvacOff = 1, kHvacHeat = 2, kHvacCool = 3, kHvacAuto = 4;
constexpr std::int16_t kFanAuto = 1, kFanAlwaysOn = 2, kFanAutoSchedule = 3;

}  // namespace

PreDrResult DrController::fnc_Pre_DR_Setup() {
    PreDrResult result = PreDrRefusal::Unknown;
    if (state.Pre_DR_Done) return result;
    // An unexpected failure ends the setup with the result as it stands; the event is then not
    // marked as prepared.
    try {
        state.Orig_HVAC_Mode = -1;
        state.Orig_Fan_Mode = -1;
        m_event_fan = -1;

        // A failed read is no error by itself: the check takes the last decoded mode.
        tstat_read(TstatOid::HvacMode, true);
        state.Orig_HVAC_Mode = d.values.Current_HVAC_Mode;
        switch (state.Orig_HVAC_Mode) {
            case kHvacOff:
                return PreDrRefusal::HvacOff;
            case kHvacHeat:
                return PreDrRefusal::HvacHeat;
            case kHvacCool:
            case kHvacAuto:
                result = state.Orig_HVAC_Mode;
                break;
            default:
                return PreDrRefusal::NotCool;
        }

        // Set once the fan command went out: a refusal from then on puts the fan back.
        bool fan_set = false;
        const auto refuse_after_fan = [&](PreDrRefusal refusal) {
            if (fan_set) put_fan_back();
            return refusal;
        };

        if (tstat_read(TstatOid::FanMode, true)) {
            state.Orig_Fan_Mode = d.values.Current_Fan_Mode;
            // No command goes out that the record on file does not cover.
            const auto orig_fan =
                write_record("ORIG_FAN_MODE", QString::number(state.Orig_Fan_Mode));
            if (!saved(orig_fan)) {
                refuse_not_saved(orig_fan.error());
                return PreDrRefusal::RecordNotSaved;
            }
            if (state.Orig_Fan_Mode == kFanAlwaysOn) {
                result = kFanAlwaysOn;
                m_event_fan = kFanAlwaysOn;
            } else if (state.Orig_Fan_Mode == kFanAuto || state.Orig_Fan_Mode == kFanAutoSchedule) {
                result = state.Orig_Fan_Mode;
                // ORIG_FAN_MODE is on file; the mark goes before the command it covers.
                const auto marked = m_marker.mark_fan(now_text());
                if (!saved(marked)) {
                    refuse_not_saved(marked.error());
                    return PreDrRefusal::RecordNotSaved;
                }
                const auto fan_on =
                    tstat_request(tstat_write_path(TstatOid::FanMode, kFanAlwaysOn));
                if (!fan_on) {
                    // The event does not start and the fan command was not taken.
                    saved(m_marker.unmark_fan());
                    return PreDrRefusal::FanNotSetOn;
                }
                fan_set = true;
                m_event_fan = kFanAlwaysOn;
                d.decoder.sub_Decode_Tstat_Reply(decoder_code(TstatOid::FanMode), fan_on.value());
                log(s("PRE_ROVO: Setting FAN to ON"));
                pause();
            } else {
                log(s("ERROR FAN MODE: ") + QString::number(state.Orig_Fan_Mode));
                return PreDrRefusal::FanModeNotAvailable;
            }
        }

        tstat_read(TstatOid::InsideTemperature, true);
        if (!tstat_read(TstatOid::CurrentCoolSetback, true)) {
            // Raised without it, the setpoint could never be put back.
            log(s("ERROR! Original COOL Setpoint could not be read!"));
            return refuse_after_fan(PreDrRefusal::SetpointUnknown);
        }
        // Over a precooling, the original is the setpoint before it.
        const std::int16_t saved_setback =
            m_precool.active ? m_precool.original : d.values.Current_Cool_Setback;
        if (!cool_setpoint_usable(saved_setback)) {
            log(s("ERROR! Original COOL Setpoint unknown: ") + QString::number(saved_setback));
            return refuse_after_fan(PreDrRefusal::SetpointUnknown);
        }

        const std::pair<const char*, QString> records[] = {
            {"DRD_DATE", now_text()},
            {"ORIG_HVAC_MODE", QString::number(state.Orig_HVAC_Mode)},
            {"ORIG_INSIDE_TEMP", format_single(d.values.Inside_Temperature)},
            {"ORIG_COOL_SETBACK", QString::number(saved_setback)},
            {"DR_END_TIME", s("-1")},
            {"POST_COOL_SETBACK", s("-1")},
            {"POST_INSIDE_TEMP", s("-1")},
            {"POST_FAN_MODE", s("-1")}};
        for (const auto& [key, value] : records) {
            const auto written = write_record(key, value);
            if (!saved(written)) {
                refuse_not_saved(written.error());
                return refuse_after_fan(PreDrRefusal::RecordNotSaved);
            }
        }

        d.lock.sub_Lock_Control_Panel();

        state.Setback_Applied = false;
        state.Orig_Cool_Setback = saved_setback;
        state.Restore_Done = false;
        state.Abort_Requested = false;
        state.kW_Over_Threshold = false;
        state.Pre_DR_Done = true;
        notify([this](DrObserver& o) {
            o.pre_dr_done(state.Orig_HVAC_Mode, state.Orig_Fan_Mode, state.Orig_Cool_Setback);
        });
    } catch (const RuntimeError&) {
        return result;
    }
    return result;
}

void DrController::sub_Show_Pre_DR_Error(PreDrRefusal refusal) {
    d.boxes.show(pre_dr_refusal_text(refusal), s("Demand Response Application"), MsgIcon::Stop);
}

}  // namespace dra
