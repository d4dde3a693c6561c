#pragma once

#include <QByteArray>
#include <QString>

namespace drsim {

// What a device does wrong, switched on from the control port while the simulator runs.
struct Fault {
    enum class Kind {
        None,
        Slow,         // answers after delay_ms
        Hang,         // accepts and reads the request, never answers
        AuthRefused,  // 401 whatever the credentials
        TryAgain,     // 200 OK with a "Please try again" body
        Status,       // the normal body under another status text
        Broken,       // the first half of the body only, with a matching Content-Length
        Truncated,    // announces the whole body, sends half of it, then closes
        Reset,        // reads the request, then resets the connection
    };
    Kind kind = Kind::None;
    int delay_ms = 3000;
    int status_code = 200;
    QByteArray status_text = "Ok";

    static bool parse_kind(const QString& text, Kind& out);
    static QString kind_name(Kind kind);
};

// The fault of one device: on until switched off, or for the next `count` requests.
class FaultSwitch {
public:
    void set(const Fault& fault, int count) {
        m_fault = fault;
        m_remaining = count;
    }
    void clear() { set(Fault{}, -1); }
    const Fault& current() const { return m_fault; }
    int remaining() const { return m_remaining; }

    // Counts the current fault down once; the caller has applied it to a request.
    Fault take() {
        const Fault fault = m_fault;
        if (m_fault.kind != Fault::Kind::None && m_remaining > 0 && --m_remaining == 0) clear();
        return fault;
    }

private:
    Fault m_fault;
    int m_remaining = -1;  // -1: until switched off
};

}  // namespace drsim
