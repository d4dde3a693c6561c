#include "config/comfort_settings.h"

#include "config/ini_file.h"

namespace dra {

bool ComfortSettings::parse(const QString& text, const Range& range, int* value) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < range.min || n > range.max) return false;
    *value = n;
    return true;
}

namespace {

int read_key(const IniFileModule& ini, const ComfortSettings::Range& range, int fallback) {
    int n = fallback;
    const QString text = ini.fnc_Read_Ini(ini.Ini_File_Path, QStringLiteral("COMFORT"),
                                          QString::fromLatin1(range.key));
    return ComfortSettings::parse(text, range, &n) ? n : fallback;
}

}  // namespace

ComfortSettings ComfortSettings::read(const IniFileModule& ini) {
    ComfortSettings c;
    c.override_hold_min = read_key(ini, kOverrideHoldMin, kDefaultOverrideHoldMin);
    c.precool_degrees = read_key(ini, kPrecoolDegrees, 0);
    c.precool_min = read_key(ini, kPrecoolMin, 0);
    c.precool_floor = read_key(ini, kPrecoolFloor, kDefaultPrecoolFloor);
    return c;
}

}  // namespace dra
