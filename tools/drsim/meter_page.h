#pragma once

#include "http_server.h"

#include <QJsonObject>

namespace drsim {

class Thermostat;

// The meter's real-time data page: an HTML page carrying an XML block whose I_KW_DEL is the
// demand (the reader multiplies it by 3.6 to get kW). It rises while the compressor runs.
class MeterPage {
public:
    MeterPage(Thermostat& thermostat, double base, double compressor);

    HttpResponse handle(const HttpRequest& request);

    void set_base(double value) { m_base = value; }
    void set_compressor(double value) { m_compressor = value; }
    // Pins the element's text (any text, also a non-number); empty lets the demand follow the room.
    void set_fixed(const QString& text) { m_fixed = text; }
    QString i_kw_del();
    QJsonObject state();

private:
    Thermostat& m_thermostat;
    double m_base;
    double m_compressor;
    QString m_fixed;
};

}  // namespace drsim
