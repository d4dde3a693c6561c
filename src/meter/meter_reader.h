#pragma once

#include <QString>
#include <cstdint>

namespace dra {

class HttpTransport;
class MainForm;
class EventLoop;
struct ConnectionSettings;

// Cuts the XML block out of a reply text, or "".
QString fnc_Extract_XML(QString Reply);

// The present demand from the meter's page /rtdata.htm.
class MeterReader {
public:
    MeterReader(HttpTransport& transport, const ConnectionSettings& connection, MainForm& main,
                EventLoop& loop);

    // Whole kW, or -1 when no reading was obtained.
    float fnc_Get_Meter_kW();

    // The last demand in whole kW (16-bit); the access cycle sets it to -1 when the meter is
    // disregarded.
    std::int16_t Present_kW = 0;

private:
    HttpTransport& m_transport;
    const ConnectionSettings& m_connection;
    MainForm& m_main;
    EventLoop& m_loop;
};

}  // namespace dra
