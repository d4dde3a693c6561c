#include "thermostat/tstat_reading.h"

namespace dra {

namespace {

QString unknown() {
    return QStringLiteral("Unknown");
}

}  // namespace

QString display_name(HvacMode v) {
    switch (v) {
        case HvacMode::Off:
            return QStringLiteral("OFF");
        case HvacMode::Heat:
            return QStringLiteral("Heat");
        case HvacMode::Cool:
            return QStringLiteral("Cool");
        case HvacMode::Auto:
            return QStringLiteral("Auto");
    }
    return unknown();
}

QString display_name(HvacState v) {
    switch (v) {
        case HvacState::AtDeviceReset:
            return QStringLiteral("At device reset");
        case HvacState::Off:
            return QStringLiteral("OFF");
        case HvacState::Heat1stStage:
            return QStringLiteral("Heat 1st Stage");
        case HvacState::Heat2ndStage:
            return QStringLiteral("Heat 2nd Stage");
        case HvacState::Cool1stStage:
            return QStringLiteral("Cool 1st Stage");
        case HvacState::Cool2ndStage:
            return QStringLiteral("Cool 1st + 2nd Stage");
        case HvacState::WaitCompressor:
            return QStringLiteral("Wait Compressor timeout");
        case HvacState::RelayReset:
            return QStringLiteral("Relay reset");
    }
    return unknown();
}

QString display_name(FanMode v) {
    switch (v) {
        case FanMode::Auto:
            return QStringLiteral("Auto");
        case FanMode::AlwaysOn:
            return QStringLiteral("Always ON");
        case FanMode::AutoSchedule:
            return QStringLiteral("Auto + Schedule");
    }
    return unknown();
}

QString fan_mode_text(std::int64_t code) {
    switch (code) {
        case static_cast<std::int64_t>(FanMode::Auto):
        case static_cast<std::int64_t>(FanMode::AlwaysOn):
        case static_cast<std::int64_t>(FanMode::AutoSchedule):
            return display_name(static_cast<FanMode>(code));
        default:
            return QString::number(code);
    }
}

QString display_name(FanState v) {
    switch (v) {
        case FanState::AtReset:
            return QStringLiteral("At Reset");
        case FanState::Off:
            return QStringLiteral("OFF");
        case FanState::On:
            return QStringLiteral("ON");
    }
    return unknown();
}

QString display_name(TstatClass v) {
    switch (v) {
        case TstatClass::Occupied:
            return QStringLiteral("Occupied");
        case TstatClass::Unoccupied:
            return QStringLiteral("Unoccupied");
        case TstatClass::Other:
            return QStringLiteral("Other");
    }
    return unknown();
}

void TstatReading::clear_panel() {
    hvac_mode.reset();
    hvac_state.reset();
    fan_mode.reset();
    fan_mode_invalid = false;
    fan_state.reset();
    tstat_class.reset();
}

}  // namespace dra
