#pragma once

#include <QString>
#include <cstdint>

namespace dra {

// One thermostat value the system reads, by its decoder code.
struct OidEntry {
    std::int16_t code;  // decoder code 1 to 14
    const char* oid;    // dotted number; for a per-period OID the part before the period
    bool per_period;    // the period number completes the OID
    const char* meaning;
};

// The catalogue in decoder-code order; nullptr for a code outside 1 to 14.
const OidEntry* oid_entry(std::int16_t code);

// "/pdp?OID" + oid + "=" + value + "&submit=Submit": the write of one value.
QString tstat_write_path(const char* oid, std::int32_t value);

}  // namespace dra
