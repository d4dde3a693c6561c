#pragma once

#include "platform/result.h"

#include <QString>
#include <cstdint>

namespace dra {

// Why the pre-DR setup refused an event. The HVAC refusals come from the mode it read; the fan
// refusals from the fan mode or its command; SetpointUnknown: the cooling setpoint to restore
// could not be read or is outside the range the program writes; RecordNotSaved: the record the
// event is restored from could not be saved; Unknown: anything else (or a setup already done).
enum class PreDrRefusal {
    Unknown,
    NotCool,
    FanModeNotAvailable,
    FanNotSetOn,
    SetpointUnknown,
    RecordNotSaved,
    HvacOff,
    HvacHeat,
};

// What the pre-DR setup returns: the mode it found (the HVAC mode, or the fan mode once read:
// 1 to 4), or why it refused the event.
using PreDrResult = Result<std::int16_t, PreDrRefusal>;

// The refusal's number as people see it (the history's refusal code, the MQTT event): -1 to -21.
std::int16_t pre_dr_refusal_code(PreDrRefusal refusal);
// The text of the refusal's box.
QString pre_dr_refusal_text(PreDrRefusal refusal);

}  // namespace dra
