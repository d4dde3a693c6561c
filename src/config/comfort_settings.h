#pragma once

#include <QString>
#include <cstdint>

namespace dra {

class IniFileModule;

// The occupants' side of a DR event, section [COMFORT] of the settings file. Without the section
// (or with a key missing or no number) each setting has its default, and the event runs as it
// always did unless the occupant changes the thermostat.
struct ComfortSettings {
    static constexpr int kDefaultOverrideHoldMin = 240;
    static constexpr int kDefaultPrecoolFloor = 72;

    // The whole numbers each key takes; anything else on file reads as the default.
    struct Range {
        const char* key;
        int min;
        int max;
    };
    // A week of hold is more than any DR programme asks; a longer one is a typing error.
    static constexpr Range kOverrideHoldMin{"OVERRIDE_HOLD_MIN", 0, 7 * 24 * 60};
    static constexpr Range kPrecoolDegrees{"PRECOOL_DEGREES", 0, 10};
    static constexpr Range kPrecoolMin{"PRECOOL_MIN", 0, 240};
    // The range of setpoints the program writes at all.
    static constexpr Range kPrecoolFloor{"PRECOOL_FLOOR", 45, 95};

    // After an occupant override, no new event engages for this many minutes (0: no hold).
    int override_hold_min = kDefaultOverrideHoldMin;
    // Before an event known ahead, the cooling setpoint goes this many degrees down, this many
    // minutes before its start, never below the floor (degrees F). Either 0: no precooling.
    int precool_degrees = 0;
    int precool_min = 0;
    int precool_floor = kDefaultPrecoolFloor;

    bool precooling() const { return precool_degrees > 0 && precool_min > 0; }

    static ComfortSettings read(const IniFileModule& ini);
    // Takes a key's text into value; false (value untouched) unless it is a whole number in range.
    static bool parse(const QString& text, const Range& range, int* value);
};

}  // namespace dra
