#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace dra {

class HttpTransport;
class MainForm;
class SetupForm;
class EventLoop;
class XmlDocument;
struct ConnectionSettings;

// Cuts the XML block out of a reply text, or "".
QString fnc_Extract_XML(const QString& Reply);

// The text of the first element named NodeName at any depth of Doc, or "N/A" when there is none.
QString fnc_Get_XML_Node_Text(const XmlDocument& Doc, const QString& NodeName);

// The present demand from the meter's page /rtdata.htm.
class MeterReader {
public:
    MeterReader(HttpTransport& transport, const ConnectionSettings& connection, MainForm& main,
                SetupForm& setup, EventLoop& loop);

    // Whole kW (below zero when the page says so), or none when no reading was obtained.
    std::optional<std::int16_t> fnc_Get_Meter_kW();

    // The last demand in whole kW (16-bit); the access cycle sets it to -1 when the meter is
    // disregarded.
    std::int16_t Present_kW = 0;

private:
    HttpTransport& m_transport;
    const ConnectionSettings& m_connection;
    MainForm& m_main;
    SetupForm& m_setup;
    [[maybe_unused]] EventLoop& m_loop;
};

}  // namespace dra
