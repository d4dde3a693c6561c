#pragma once

#include "platform/result.h"

#include <cstdint>

namespace dra {

class SetupForm;
class HttpTransport;
class ReplyDecoder;
class ExecuteWait;
class MessageBoxes;
struct ConnectionSettings;
struct TstatValues;

// A cooling setpoint in tenths of a degree F that the program may write: the range the setup
// window accepts (45 to 95). Anything else is no setpoint to restore.
constexpr bool cool_setpoint_usable(int tenths) {
    return tenths >= 450 && tenths <= 950;
}

// Why a cooling setpoint is not on the thermostat: something failed while the command waited
// (its box was shown), the read-back differs from it, the read-back or the write got no reply.
enum class CoolSetpointFailure { Trapped, ReadBackDiffers, ReadBackFailed, WriteFailed };

// The DR cooling setpoint: validation of the setting and the confirmed write to the thermostat.
class CoolSetpoint {
public:
    CoolSetpoint(SetupForm& setup, HttpTransport& transport, ReplyDecoder& decoder,
                 const ConnectionSettings& connection, TstatValues& values, ExecuteWait& wait,
                 MessageBoxes& boxes);

    // Tenths of a degree, 450 to 950, or 0 (after a message box) when the setting is no number.
    std::int16_t fnc_Validate_Cool_Setpoint();
    // Writes the setpoint and reads it back: success once the thermostat confirms it.
    Result<void, CoolSetpointFailure> fnc_Set_Cool_Setpoint(std::int16_t Setpoint);

private:
    SetupForm& m_setup;
    HttpTransport& m_transport;
    ReplyDecoder& m_decoder;
    const ConnectionSettings& m_connection;
    TstatValues& m_values;
    ExecuteWait& m_wait;
    MessageBoxes& m_boxes;
};

}  // namespace dra
