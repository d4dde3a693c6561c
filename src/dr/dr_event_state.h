#pragma once

#include <cstdint>

namespace dra {

// The module-wide state of the DR event.
struct DR_Event_State {
    bool DR_Active = false;
    bool Pre_DR_Done = false;
    bool Setback_Applied = false;
    bool Restore_Done = false;
    bool Abort_Requested = false;
    bool Domain_DR_Signal = false;
    bool kW_Over_Threshold = false;
    bool DR_Automation = false;
    std::int16_t DR_Countdown = 0;
    std::int16_t Orig_HVAC_Mode = 0;
    std::int16_t Orig_Fan_Mode = 0;
    std::int16_t Orig_Cool_Setback = 0;
};

}  // namespace dra
