#pragma once

#include "http_server.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>

namespace drsim {

// The simulated time: real time since start, times the time scale.
class SimClock {
public:
    explicit SimClock(double scale) : m_scale(scale) { m_real.start(); }
    double minutes() const { return m_real.elapsed() * m_scale / 60000.0; }
    double scale() const { return m_scale; }
    const QElapsedTimer& real() const { return m_real; }

private:
    QElapsedTimer m_real;
    double m_scale;
};

// A network thermostat that keeps its values by OID, and the room it cools.
class Thermostat {
public:
    struct Room {
        double inside = 780;  // tenths of a degree F
        double outdoor = 950;
        double warm_minutes = 120;  // time constant of the drift toward outdoors, compressor off
        double cool_minutes = 15;   // time constant of the pull below the setpoint, compressor on
        double band = 5;            // tenths: on above setpoint + band, off below setpoint - band
    };

    Thermostat(const SimClock& clock, Room room);

    HttpResponse handle(const HttpRequest& request);

    // Reads the value of an OID, or false when there is no such OID.
    bool read(const QByteArray& oid, QByteArray& value);
    // Sets any OID from the control port; 4.3.2.1 moves the room temperature.
    bool force(const QByteArray& oid, const QByteArray& value);
    // Makes an OID answer this text whatever its value (also a computed one, also a non-number);
    // an empty text removes the pin.
    void pin(const QByteArray& oid, const QByteArray& text);
    void set_outdoor(double tenths);
    bool compressor_on();
    QJsonObject state();

private:
    bool write(const QByteArray& oid, const QByteArray& value);
    void advance();
    int number(const char* oid) const { return m_values.value(oid).toInt(); }

    const SimClock& m_clock;
    Room m_room;
    double m_last_minutes = 0;
    bool m_compressor = false;
    QMap<QByteArray, QByteArray> m_values;
    QMap<QByteArray, QByteArray> m_pins;
};

}  // namespace drsim
