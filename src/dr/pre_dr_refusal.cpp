#include "dr/pre_dr_refusal.h"

#include "platform/text.h"

namespace dra {

namespace {

// A refusal as people see it: its number and its box.
struct Shown {
    std::int16_t code;
    const char* box;
};

Shown shown(PreDrRefusal refusal) {
    switch (refusal) {
        case PreDrRefusal::Unknown:
            break;
        case PreDrRefusal::NotCool:
            return {-2,
                    "HVAC Mode Error! A/C is not in COOL Mode. Demand Response Pre-Setup Failed!"};
        case PreDrRefusal::FanModeNotAvailable:
            return {-3,
                    "FAN Mode Error! FAN Mode not available. Demand Response Pre-Setup Failed!"};
        case PreDrRefusal::FanNotSetOn:
            return {-4,
                    "FAN Mode Error! FAN could not be set to 'ON'. Demand Response Pre-Setup "
                    "Failed!"};
        case PreDrRefusal::SetpointUnknown:
            return {
                -6,
                "COOL Setpoint Error! Original COOL Setpoint unknown. Demand Response Pre-Setup "
                "Failed!"};
        case PreDrRefusal::RecordNotSaved:
            return {-7,
                    "Settings Error! DR record could not be saved. Demand Response Pre-Setup "
                    "Failed!"};
        case PreDrRefusal::HvacOff:
            return {-20, "HVAC Mode Error! A/C is in OFF Mode. Demand Response Pre-Setup Failed!"};
        case PreDrRefusal::HvacHeat:
            return {-21, "HVAC Mode Error! HVAC in HEAT Mode. Demand Response Pre-Setup Failed!"};
    }
    return {-1, "Unknown Error! Demand Response Pre-Setup Failed!"};
}

}  // namespace

std::int16_t pre_dr_refusal_code(PreDrRefusal refusal) {
    return shown(refusal).code;
}

QString pre_dr_refusal_text(PreDrRefusal refusal) {
    return s(shown(refusal).box);
}

}  // namespace dra
