/*
 * Answers the control requests in JSON: handle() decodes the query into a map and picks a handler
 * by path. Handlers act directly on the device objects and on their servers' fault switches, which
 * later device requests then meet; only references to them are held here. A rejected request gets
 * 400, or 404 for an unknown path, with ok false and an error text. The HTTP method is not looked
 * at, so parameters always come from the query.
 */
#include "control_api.h"

#include "domain_page.h"
#include "meter_page.h"
#include "thermostat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrl>

namespace drsim {

namespace {

QString decode(QByteArray text) {
    // Plus signs must go before percent-decoding, or a real plus sent as %2B would become a space
    // too: a+b%2Bc gives "a b+c".
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

QByteArray to_json(const QJsonObject& o) {
    // Compact output has no line breaks, so each body is a single line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

HttpResponse answer(const QJsonObject& o) {
    return HttpResponse::json(to_json(o));
}

HttpResponse refuse(const QString& why) {
    HttpResponse r = HttpResponse::json(
        to_json(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}}));
    // json() starts from 200 OK, so both fields are replaced; handle() replaces them once more for
    // its 404.
    r.code = 400;
    r.reason = "Bad Request";
    return r;
}

HttpResponse done() {
    return answer(QJsonObject{{QStringLiteral("ok"), true}});
}

QJsonObject fault_json(FaultSwitch& faults) {
    const Fault& f = faults.current();
    // remaining is -1 both for a fault without a limit and when no fault is set.
    QJsonObject o{{QStringLiteral("kind"), Fault::kind_name(f.kind)},
                  {QStringLiteral("remaining"), faults.remaining()}};
    if (f.kind == Fault::Kind::Slow) o.insert(QStringLiteral("delay"), f.delay_ms);
    if (f.kind == Fault::Kind::Status) {
        o.insert(QStringLiteral("code"), f.status_code);
        o.insert(QStringLiteral("status"), QString::fromLatin1(f.status_text));
    }
    return o;
}

// A failed conversion leaves 0 in out, so the result must be tested before out is used.
bool to_number(const QString& text, double& out) {
    bool ok = false;
    out = text.toDouble(&ok);
    return ok;
}

}  // namespace

// Returns null for an unknown or missing device, which callers turn into a refusal.
HttpServer* ControlApi::server(const QString& device) const {
    if (device == QLatin1String("tstat")) return &m.tstat_server;
    if (device == QLatin1String("meter")) return &m.meter_server;
    if (device == QLatin1String("domain")) return &m.domain_server;
    return nullptr;
}

HttpResponse ControlApi::handle(const HttpRequest& request) {
    QMap<QString, QString> q;
    // Names and values are decoded only after the split, so an encoded & or = stays part of its
    // value. The last of several equal names wins.
    for (const auto& [name, value] : request.query()) q.insert(decode(name), decode(value));
    const QByteArray path = request.path();
    if (path == "/state") return state();
    if (path == "/control") return control(q);
    if (path == "/set") return set(q);
    if (path == "/requests") return requests(q);
    HttpResponse r =
        refuse(QStringLiteral("unknown path; use /state, /control, /set or /requests"));
    r.code = 404;
    r.reason = "Not Found";
    return r;
}

HttpResponse ControlApi::state() {
    QJsonObject tstat = m.thermostat.state();
    // The server's fault and request count join the device's own values in one object; insert()
    // would replace a device value of the same name.
    tstat.insert(QStringLiteral("fault"), fault_json(m.tstat_server.faults()));
    tstat.insert(QStringLiteral("requests"), m.tstat_server.request_count());
    QJsonObject meter = m.meter.state();
    meter.insert(QStringLiteral("fault"), fault_json(m.meter_server.faults()));
    meter.insert(QStringLiteral("requests"), m.meter_server.request_count());
    QJsonObject domain = m.domain.state();
    domain.insert(QStringLiteral("fault"), fault_json(m.domain_server.faults()));
    domain.insert(QStringLiteral("requests"), m.domain_server.request_count());
    return answer(QJsonObject{{QStringLiteral("tstat"), tstat},
                              {QStringLiteral("meter"), meter},
                              {QStringLiteral("domain"), domain}});
}

HttpResponse ControlApi::control(const QMap<QString, QString>& q) {
    HttpServer* target = server(q.value(QStringLiteral("device")));
    if (!target) return refuse(QStringLiteral("device must be tstat, meter or domain"));
    // Starts from the defaults (3000 ms, code 200, text "Ok"), so omitted parameters take these
    // and not the settings of an earlier fault.
    Fault fault;
    if (!Fault::parse_kind(q.value(QStringLiteral("fault")), fault.kind))
        return refuse(QStringLiteral(
            "fault must be none, slow, hang, auth, try-again, status, broken, truncated or reset"));
    // toInt() overwrites ok, so each later number is read only while ok is still true; otherwise a
    // good count would hide a bad delay.
    bool ok = true;
    if (q.contains(QStringLiteral("delay")))
        fault.delay_ms = q.value(QStringLiteral("delay")).toInt(&ok);
    if (ok && q.contains(QStringLiteral("code")))
        fault.status_code = q.value(QStringLiteral("code")).toInt(&ok);
    if (q.contains(QStringLiteral("status")))
        fault.status_text = q.value(QStringLiteral("status")).toLatin1();
    int count = -1;
    if (ok && q.contains(QStringLiteral("count")))
        count = q.value(QStringLiteral("count")).toInt(&ok);
    // A count of 0 is refused because FaultSwitch::take() counts down only from above 0, so 0
    // would never run out. A line break in the status text would split the reply's status line.
    if (!ok || fault.delay_ms < 0 || fault.status_code < 100 || fault.status_code > 999 ||
        count == 0 || count < -1 || fault.status_text.contains('\r') ||
        fault.status_text.contains('\n'))
        return refuse(QStringLiteral("bad delay, code, status or count"));
    // clear() also puts the remaining count back to -1, so a count sent along with "none" has no
    // effect.
    if (fault.kind == Fault::Kind::None)
        target->faults().clear();
    else
        target->faults().set(fault, count);
    return done();
}

HttpResponse ControlApi::set(const QMap<QString, QString>& q) {
    const QString device = q.value(QStringLiteral("device"));
    double n = 0;
    if (device == QLatin1String("tstat")) {
        // Parameters take effect one after another: with a good outdoor and an unknown oid, the
        // new outdoor value stays although the answer is 400.
        if (q.contains(QStringLiteral("outdoor"))) {
            if (!to_number(q.value(QStringLiteral("outdoor")), n))
                return refuse(QStringLiteral("outdoor must be a number (tenths)"));
            m.thermostat.set_outdoor(n);
        }
        // With an oid, pin takes precedence and value is then ignored. Without pin, a missing
        // value reaches force() as empty bytes.
        if (q.contains(QStringLiteral("oid")) && q.contains(QStringLiteral("pin"))) {
            m.thermostat.pin(q.value(QStringLiteral("oid")).toLatin1(),
                             q.value(QStringLiteral("pin")).toUtf8());
        } else if (q.contains(QStringLiteral("oid"))) {
            if (!m.thermostat.force(q.value(QStringLiteral("oid")).toLatin1(),
                                    q.value(QStringLiteral("value")).toUtf8()))
                return refuse(QStringLiteral("unknown oid or bad value"));
        }
        return done();
    }
    if (device == QLatin1String("meter")) {
        // As for tstat, a valid base stays set when compressor is then refused.
        if (q.contains(QStringLiteral("base"))) {
            if (!to_number(q.value(QStringLiteral("base")), n))
                return refuse(QStringLiteral("base must be a number"));
            m.meter.set_base(n);
        }
        if (q.contains(QStringLiteral("compressor"))) {
            if (!to_number(q.value(QStringLiteral("compressor")), n))
                return refuse(QStringLiteral("compressor must be a number"));
            m.meter.set_compressor(n);
        }
        if (q.contains(QStringLiteral("fixed")))
            m.meter.set_fixed(q.value(QStringLiteral("fixed")));
        return done();
    }
    if (device == QLatin1String("domain")) {
        // Parameters that a device does not know are ignored, so a request with none it knows
        // still answers ok.
        if (q.contains(QStringLiteral("word"))) m.domain.set_word(q.value(QStringLiteral("word")));
        return done();
    }
    return refuse(QStringLiteral("device must be tstat, meter or domain"));
}

HttpResponse ControlApi::requests(const QMap<QString, QString>& q) {
    HttpServer* target = server(q.value(QStringLiteral("device")));
    if (!target) return refuse(QStringLiteral("device must be tstat, meter or domain"));
    QJsonArray list;
    for (const RequestRecord& r : target->requests()) {
        list.append(QJsonObject{{QStringLiteral("t"), r.at_ms},
                                {QStringLiteral("line"), QString::fromUtf8(r.line)},
                                {QStringLiteral("authorized"), r.authorized},
                                {QStringLiteral("fault"), Fault::kind_name(r.fault)}});
    }
    // Clearing comes after the list is built, so the answer still holds the records it removes.
    // Only the exact value 1 clears.
    if (q.value(QStringLiteral("clear")) == QLatin1String("1")) target->clear_requests();
    return answer(QJsonObject{{QStringLiteral("requests"), list}});
}

}  // namespace drsim
