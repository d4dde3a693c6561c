#include "dr/pre_dr_refusal.h"

#include "platform/text.h"

namespace dra {

std::int16_t pre_dr_refusal_code(PreDrRefusal refusal) {
    switch (refusal) {
        case PreDrRefusal::Unknown:
            return -1;
        case PreDrRefusal::NotCool:
            return -2;
        case PreDrRefusal::FanModeNotAvailable:
            return -3;
        case PreDrRefusal::FanNotSetOn:
            return -4;
        case PreDrRefusal::SetpointUnknown:
            return -6;
        case PreDrRefusal::RecordNotSaved:
            return -7;
        case PreDrRefusal::HvacOff:
            return -20;
        case PreDrRefusal::HvacHeat:
            return -21;
    }
    return -1;
}

QString pre_dr_refusal_text(PreDrRefusal refusal) {
    const char* text = "Unknown Error! Demand Response Pre-Setup Failed!";
    switch (refusal) {
        case PreDrRefusal::Unknown:
            break;
        case PreDrRefusal::NotCool:
            text = "HVAC Mode Error! A/C is not in COOL Mode. Demand Response Pre-Setup Failed!";
            break;
        case PreDrRefusal::FanModeNotAvailable:
            text = "FAN Mode Error! FAN Mode not available. Demand Response Pre-Setup Failed!";
            break;
        case PreDrRefusal::FanNotSetOn:
            text =
                "FAN Mode Error! FAN could not be set to 'ON'. Demand Response Pre-Setup Failed!";
            break;
        case PreDrRefusal::SetpointUnknown:
            text =
                "COOL Setpoint Error! Original COOL Setpoint unknown. Demand Response Pre-Setup "
                "Failed!";
            break;
        case PreDrRefusal::RecordNotSaved:
            text =
                "Settings Error! DR record could not be saved. Demand Response Pre-Setup Failed!";
            break;
        case PreDrRefusal::HvacOff:
            text = "HVAC Mode Error! A/C is in OFF Mode. Demand Response Pre-Setup Failed!";
            break;
        case PreDrRefusal::HvacHeat:
            text = "HVAC Mode Error! HVAC in HEAT Mode. Demand Response Pre-Setup Failed!";
            break;
    }
    return s(text);
}

}  // namespace dra
