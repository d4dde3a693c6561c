#include "thermostat.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace drsim {

namespace {

constexpr double kStepMinutes = 0.25;

constexpr char kInside[] = "4.3.2.1";
constexpr char kMode[] = "4.1.1";
constexpr char kState[] = "4.1.2";
constexpr char kFanMode[] = "4.1.3";
constexpr char kCoolSetpoint[] = "4.1.6";
constexpr char kFanState[] = "4.1.4";

// The values a write accepts; anything else leaves the value as it was.
bool writable(const QByteArray& oid, int& low, int& high) {
    if (oid == kMode) {
        low = 1;
        high = 4;
    } else if (oid == kFanMode) {
        low = 1;
        high = 3;
    } else if (oid == kCoolSetpoint) {
        low = 400;
        high = 990;
    } else {
        return false;
    }
    return true;
}

}  // namespace

Thermostat::Thermostat(const SimClock& clock, Room room) : m_clock(clock), m_room(room) {
    m_values = {
        {kMode, "3"},           {kFanMode, "1"},        {"4.1.10", "2"},
        {"4.4.1.5.1.1", "780"}, {"4.4.1.5.1.2", "800"}, {"4.4.1.5.1.3", "780"},
        {"4.4.1.5.1.4", "820"}, {"4.4.1.4.1.1", "680"}, {"4.4.1.4.1.2", "650"},
        {"4.4.1.4.1.3", "680"}, {"4.4.1.4.1.4", "620"}, {"4.1.5", "680"},
        {kCoolSetpoint, "780"}, {"4.1.11", "1"},        {"1.2", "Hall"},
        {"2.7.1", "DRSIM-T1"},  {"4.1.9", "1"},
    };
    m_last_minutes = m_clock.minutes();
}

void Thermostat::advance() {
    const double now = m_clock.minutes();
    double left = std::max(0.0, now - m_last_minutes);
    m_last_minutes = now;
    do {
        const int mode = number(kMode);
        const double setpoint = number(kCoolSetpoint);
        const bool may_cool = mode == 3 || mode == 4;
        if (!may_cool || (m_compressor && m_room.inside <= setpoint - m_room.band))
            m_compressor = false;
        else if (!m_compressor && m_room.inside >= setpoint + m_room.band)
            m_compressor = true;
        const double step = std::min(left, kStepMinutes);
        if (step <= 0) break;
        const double target = m_compressor ? setpoint - 2 * m_room.band : m_room.outdoor;
        const double tau = m_compressor ? m_room.cool_minutes : m_room.warm_minutes;
        m_room.inside += (target - m_room.inside) * (1 - std::exp(-step / tau));
        left -= step;
    } while (true);
}

bool Thermostat::compressor_on() {
    advance();
    return m_compressor;
}

bool Thermostat::read(const QByteArray& oid, QByteArray& value) {
    advance();
    if (m_pins.contains(oid)) {
        value = m_pins.value(oid);
    } else if (oid == kInside) {
        value = QByteArray::number(static_cast<int>(std::lround(m_room.inside)));
    } else if (oid == kState) {
        value = m_compressor ? "5" : "2";  // cooling 1st stage, or off
    } else if (oid == kFanState) {
        value = (m_compressor || number(kFanMode) == 2) ? "2" : "1";
    } else if (m_values.contains(oid)) {
        value = m_values.value(oid);
    } else {
        return false;
    }
    return true;
}

bool Thermostat::write(const QByteArray& oid, const QByteArray& value) {
    int low = 0;
    int high = 0;
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!writable(oid, low, high) || !ok || n < low || n > high) return false;
    advance();  // the room runs on the old values up to now
    m_values[oid] = QByteArray::number(n);
    advance();
    return true;
}

bool Thermostat::force(const QByteArray& oid, const QByteArray& value) {
    advance();
    if (oid == kInside) {
        bool ok = false;
        const double t = value.toDouble(&ok);
        if (!ok) return false;
        m_room.inside = t;
    } else if (m_values.contains(oid)) {
        m_values[oid] = value;
    } else {
        return false;
    }
    advance();
    return true;
}

void Thermostat::pin(const QByteArray& oid, const QByteArray& text) {
    if (text.isEmpty())
        m_pins.remove(oid);
    else
        m_pins.insert(oid, text);
}

void Thermostat::set_outdoor(double tenths) {
    advance();
    m_room.outdoor = tenths;
}

HttpResponse Thermostat::handle(const HttpRequest& request) {
    const QByteArray path = request.path();
    const bool is_write = path == "/pdp";
    if (path != "/get" && !is_write) return HttpResponse::text(404, "Not Found", "Not Found");
    QByteArray body;
    for (const auto& [name, value] : request.query()) {
        if (!name.startsWith("OID")) continue;  // "submit=Submit" and the like
        const QByteArray oid = name.mid(3);
        if (is_write) write(oid, value);
        QByteArray current;
        if (read(oid, current)) body += name + '=' + current + '&';
    }
    if (body.isEmpty()) return HttpResponse::text(404, "Not Found", "Unknown OID");
    return HttpResponse::text(200, "OK", body);
}

QJsonObject Thermostat::state() {
    advance();
    QJsonObject oids;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        oids.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    for (const char* computed : {kInside, kState, kFanState}) {
        QByteArray v;
        read(computed, v);
        oids.insert(QString::fromLatin1(computed), QString::fromLatin1(v));
    }
    QJsonObject pins;
    for (auto it = m_pins.cbegin(); it != m_pins.cend(); ++it) {
        oids.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
        pins.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
    }
    return QJsonObject{
        {QStringLiteral("oids"), oids},
        {QStringLiteral("compressor"), m_compressor},
        {QStringLiteral("pins"), pins},
        {QStringLiteral("inside_exact"), m_room.inside},
        {QStringLiteral("outdoor"), m_room.outdoor},
        {QStringLiteral("sim_minutes"), m_clock.minutes()},
    };
}

}  // namespace drsim
