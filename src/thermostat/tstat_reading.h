#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace dra {

// The thermostat's codes of the values the status panel shows. A code the device sends that is
// none of these is kept as it came (the enum holds any 16-bit code) and named "Unknown".
enum class HvacMode : std::int16_t { Off = 1, Heat = 2, Cool = 3, Auto = 4 };
enum class HvacState : std::int16_t {
    AtDeviceReset = 1,
    Off = 2,
    Heat1stStage = 3,
    Heat2ndStage = 4,
    Cool1stStage = 5,
    Cool2ndStage = 6,
    WaitCompressor = 7,
    RelayReset = 8,
};
enum class FanMode : std::int16_t { Auto = 1, AlwaysOn = 2, AutoSchedule = 3 };
enum class FanState : std::int16_t { AtReset = 0, Off = 1, On = 2 };
enum class TstatClass : std::int16_t { Occupied = 1, Unoccupied = 2, Other = 3 };

// The words the status panel shows for a code ("Cool", "Cool 1st Stage", "Always ON", "ON",
// "Occupied"...), "Unknown" for a code outside the device's list.
QString display_name(HvacMode v);
QString display_name(HvacState v);
QString display_name(FanMode v);
QString display_name(FanState v);
QString display_name(TstatClass v);
// A stored fan mode code in words: the panel's name for a known code, else the code itself.
QString fan_mode_text(std::int64_t code);

// What the thermostat said, as values; the decoder fills it and sets the panel's labels from it.
struct TstatReading {
    // As last read: kept until a reply gives a new value (the panel's clear leaves them).
    std::optional<double> inside_temperature_f;  // the device's tenths of a degree, divided
    std::optional<std::int16_t> cool_setpoint;   // tenths of a degree
    // As the status panel shows them: cleared with it at the start of a cycle outside an event.
    std::optional<HvacMode> hvac_mode;
    std::optional<HvacState> hvac_state;
    std::optional<FanMode> fan_mode;
    bool fan_mode_invalid = false;  // the last reply was no number ("Fan Mode: Error!")
    std::optional<FanState> fan_state;
    std::optional<TstatClass> tstat_class;
    QString device_name;  // as the device names itself, kept until a reply gives a new one

    void clear_panel();
};

}  // namespace dra
