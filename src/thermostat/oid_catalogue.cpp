#include "thermostat/oid_catalogue.h"

#include "thermostat/reply_decoder.h"

namespace dra {

namespace {

constexpr OidEntry kCatalogue[] = {
    {1, "4.3.2.1", false, "inside temperature"},
    {2, "4.1.1", false, "HVAC mode"},
    {3, "4.1.2", false, "HVAC state"},
    {4, "4.1.3", false, "fan mode"},
    {5, "4.1.10", false, "current period"},
    {6, "4.4.1.5.1", true, "cool setback of a period"},
    {7, "4.4.1.4.1", true, "heat setback of a period"},
    {8, "4.1.5", false, "current heat setback"},
    {9, "4.1.6", false, "current cool setback"},
    {10, "4.1.4", false, "fan state"},
    {11, "4.1.11", false, "current class"},
    {12, "1.2", false, "device name"},
    {13, "2.7.1", false, "model name"},
    {14, "4.1.9", false, "setback status"},
};

}  // namespace

const OidEntry* oid_entry(std::int16_t code) {
    for (const OidEntry& e : kCatalogue)
        if (e.code == code) return &e;
    return nullptr;
}

QString tstat_read_path(std::int16_t code, std::int16_t period) {
    const OidEntry* e = oid_entry(code);
    if (!e) return QString();
    QString path = QStringLiteral("/get?OID") + QString::fromLatin1(e->oid);
    if (e->per_period) path += QLatin1Char('.') + QString::number(period);
    return path + QLatin1Char('=');
}

QString tstat_write_path(const char* oid, std::int32_t value) {
    return QStringLiteral("/pdp?OID") + QString::fromLatin1(oid) + QLatin1Char('=') +
           QString::number(value) + QStringLiteral("&submit=Submit");
}

}  // namespace dra
