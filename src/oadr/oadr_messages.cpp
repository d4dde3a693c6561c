#include "oadr/oadr_messages.h"

#include "oadr/oadr_time.h"

#include <QXmlStreamWriter>

namespace dra::oadr {

namespace {

const QString kOadr = QStringLiteral("http://openadr.org/oadr-2.0b/2012/07");
const QString kEi = QStringLiteral("http://docs.oasis-open.org/ns/energyinterop/201110");
const QString kPyld = QStringLiteral("http://docs.oasis-open.org/ns/energyinterop/201110/payloads");
const QString kEmix = QStringLiteral("http://docs.oasis-open.org/ns/emix/2011/06");
const QString kPower = QStringLiteral("http://docs.oasis-open.org/ns/emix/2011/06/power");
const QString kScale = QStringLiteral("http://docs.oasis-open.org/ns/emix/2011/06/siscale");
const QString kXcal = QStringLiteral("urn:ietf:params:xml:ns:icalendar-2.0");
const QString kStrm = QStringLiteral("urn:ietf:params:xml:ns:icalendar-2.0:stream");

// One message: the payload envelope around the body the caller writes. Every namespace is
// declared once on the envelope; QXmlStreamWriter escapes every text.
class Payload {
public:
    explicit Payload(const char* message) : w(&out) {
        w.writeStartDocument();
        w.writeNamespace(kOadr, QStringLiteral("oadr"));
        w.writeNamespace(kEi, QStringLiteral("ei"));
        w.writeNamespace(kPyld, QStringLiteral("pyld"));
        w.writeNamespace(kEmix, QStringLiteral("emix"));
        w.writeNamespace(kPower, QStringLiteral("power"));
        w.writeNamespace(kScale, QStringLiteral("scale"));
        w.writeNamespace(kXcal, QStringLiteral("xcal"));
        w.writeNamespace(kStrm, QStringLiteral("strm"));
        w.writeStartElement(kOadr, QStringLiteral("oadrPayload"));
        w.writeStartElement(kOadr, QStringLiteral("oadrSignedObject"));
        w.writeStartElement(kOadr, QString::fromLatin1(message));
        w.writeAttribute(kEi, QStringLiteral("schemaVersion"), QStringLiteral("2.0b"));
    }
    void open(const QString& ns, const char* name) {
        w.writeStartElement(ns, QString::fromLatin1(name));
    }
    void close() { w.writeEndElement(); }
    void leaf(const QString& ns, const char* name, const QString& text) {
        w.writeTextElement(ns, QString::fromLatin1(name), text);
    }
    void duration(const QString& ns, const char* name, qint64 seconds) {
        open(ns, name);
        leaf(kXcal, "duration", oadr_duration(seconds));
        close();
    }
    void date_time(const QString& ns, const char* name, const QDateTime& t) {
        open(ns, name);
        leaf(kXcal, "date-time", oadr_date_time(t));
        close();
    }
    void ei_response(int code, const QString& description, const QString& request_id) {
        open(kEi, "eiResponse");
        leaf(kEi, "responseCode", QString::number(code));
        leaf(kEi, "responseDescription", description);
        leaf(kPyld, "requestID", request_id);
        close();
    }
    QByteArray finish() {
        w.writeEndDocument();
        return out;
    }

private:
    QByteArray out;
    QXmlStreamWriter w;
};

QString flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// The ids that end every oadrReport: the request it answers ("0" in a registration), the
// specifier it follows, its name and when it was made.
void report_ids(Payload& p, const QString& report_request_id, const QString& specifier_id,
                const char* report_name, const QDateTime& created) {
    p.leaf(kEi, "reportRequestID", report_request_id);
    p.leaf(kEi, "reportSpecifierID", specifier_id);
    p.leaf(kEi, "reportName", QString::fromLatin1(report_name));
    p.leaf(kEi, "createdDateTime", oadr_date_time(created));
}

// One report the VEN offers in its registration.
struct OfferedReport {
    const QString& r_id;
    const char* resource;
    const char* report_type;
    const char* reading_type;
    qint64 min_period_s;
    qint64 max_period_s;
    const QString& report_specifier_id;
    const char* report_name;
};

// The oadrReport of an offered report. items writes what its description holds between the
// report type and the reading type (the usage report's power item).
template <typename Items>
void offer(Payload& p, const OfferedReport& r, const QDateTime& created, Items&& items) {
    p.open(kOadr, "oadrReport");
    p.duration(kXcal, "duration", r.max_period_s);
    p.open(kOadr, "oadrReportDescription");
    p.leaf(kEi, "rID", r.r_id);
    p.open(kEi, "reportDataSource");
    p.leaf(kEi, "resourceID", QString::fromLatin1(r.resource));
    p.close();
    p.leaf(kEi, "reportType", QString::fromLatin1(r.report_type));
    items();
    p.leaf(kEi, "readingType", QString::fromLatin1(r.reading_type));
    p.open(kOadr, "oadrSamplingRate");
    p.leaf(kOadr, "oadrMinPeriod", oadr_duration(r.min_period_s));
    p.leaf(kOadr, "oadrMaxPeriod", oadr_duration(r.max_period_s));
    p.leaf(kOadr, "oadrOnChange", flag(false));
    p.close();
    p.close();
    report_ids(p, QStringLiteral("0"), r.report_specifier_id, r.report_name, created);
    p.close();
}

}  // namespace

QByteArray query_registration(const QString& request_id) {
    Payload p("oadrQueryRegistration");
    p.leaf(kPyld, "requestID", request_id);
    return p.finish();
}

QByteArray create_party_registration(const QString& request_id, const QString& ven_id,
                                     const QString& ven_name) {
    Payload p("oadrCreatePartyRegistration");
    p.leaf(kPyld, "requestID", request_id);
    if (!ven_id.isEmpty()) p.leaf(kEi, "venID", ven_id);
    p.leaf(kOadr, "oadrProfileName", QStringLiteral("2.0b"));
    p.leaf(kOadr, "oadrTransportName", QStringLiteral("simpleHttp"));
    p.leaf(kOadr, "oadrReportOnly", flag(false));
    p.leaf(kOadr, "oadrXmlSignature", flag(false));
    if (!ven_name.isEmpty()) p.leaf(kOadr, "oadrVenName", ven_name);
    p.leaf(kOadr, "oadrHttpPullModel", flag(true));
    return p.finish();
}

QByteArray cancel_party_registration(const QString& request_id, const QString& registration_id,
                                     const QString& ven_id) {
    Payload p("oadrCancelPartyRegistration");
    p.leaf(kPyld, "requestID", request_id);
    p.leaf(kEi, "registrationID", registration_id);
    if (!ven_id.isEmpty()) p.leaf(kEi, "venID", ven_id);
    return p.finish();
}

QByteArray poll(const QString& ven_id) {
    Payload p("oadrPoll");
    p.leaf(kEi, "venID", ven_id);
    return p.finish();
}

QByteArray request_event(const QString& request_id, const QString& ven_id) {
    Payload p("oadrRequestEvent");
    p.open(kPyld, "eiRequestEvent");
    p.leaf(kPyld, "requestID", request_id);
    p.leaf(kEi, "venID", ven_id);
    p.close();
    return p.finish();
}

QByteArray response(const QString& request_id, const QString& ven_id, int code,
                    const QString& description) {
    Payload p("oadrResponse");
    p.ei_response(code, description, request_id);
    if (!ven_id.isEmpty()) p.leaf(kEi, "venID", ven_id);
    return p.finish();
}

QByteArray created_event(const QString& request_id, const QString& ven_id,
                         const std::vector<EventAnswer>& answers) {
    Payload p("oadrCreatedEvent");
    p.open(kPyld, "eiCreatedEvent");
    p.ei_response(200, QStringLiteral("OK"), QString());
    if (!answers.empty()) {
        p.open(kEi, "eventResponses");
        for (const EventAnswer& a : answers) {
            p.open(kEi, "eventResponse");
            p.leaf(kEi, "responseCode", QString::number(a.code));
            p.leaf(kEi, "responseDescription", a.description);
            p.leaf(kPyld, "requestID", request_id);
            p.open(kEi, "qualifiedEventID");
            p.leaf(kEi, "eventID", a.event_id);
            p.leaf(kEi, "modificationNumber", QString::number(a.modification_number));
            p.close();
            p.leaf(kEi, "optType", a.opt_in ? QStringLiteral("optIn") : QStringLiteral("optOut"));
            p.close();
        }
        p.close();
    }
    p.leaf(kEi, "venID", ven_id);
    p.close();
    return p.finish();
}

QByteArray create_opt(const QString& opt_id, const QString& request_id, const QString& ven_id,
                      const QString& event_id, qint64 modification_number, bool opt_in,
                      const QDateTime& created) {
    Payload p("oadrCreateOpt");
    p.leaf(kEi, "optID", opt_id);
    p.leaf(kEi, "optType", opt_in ? QStringLiteral("optIn") : QStringLiteral("optOut"));
    p.leaf(kEi, "optReason",
           opt_in ? QStringLiteral("participating") : QStringLiteral("overrideStatus"));
    p.leaf(kEi, "venID", ven_id);
    p.leaf(kEi, "createdDateTime", oadr_date_time(created));
    p.leaf(kPyld, "requestID", request_id);
    p.open(kEi, "qualifiedEventID");
    p.leaf(kEi, "eventID", event_id);
    p.leaf(kEi, "modificationNumber", QString::number(modification_number));
    p.close();
    p.open(kEi, "eiTarget");
    p.leaf(kEi, "venID", ven_id);
    p.close();
    return p.finish();
}

QByteArray register_report(const QString& request_id, const QString& ven_id,
                           const UsageReportMeta& meta, const StatusReportMeta& status,
                           const QDateTime& created) {
    Payload p("oadrRegisterReport");
    p.leaf(kPyld, "requestID", request_id);
    offer(p,
          {meta.r_id, "meter", "usage", "Direct Read", meta.min_period_s, meta.max_period_s,
           meta.report_specifier_id, "METADATA_TELEMETRY_USAGE"},
          created, [&p] {
              p.open(kPower, "powerReal");
              p.leaf(kPower, "itemDescription", QStringLiteral("RealPower"));
              p.leaf(kPower, "itemUnits", QStringLiteral("W"));
              p.leaf(kScale, "siScaleCode", QStringLiteral("k"));
              p.open(kPower, "powerAttributes");
              p.leaf(kPower, "hertz", QStringLiteral("60"));
              p.leaf(kPower, "voltage", QStringLiteral("240"));
              p.leaf(kPower, "ac", flag(true));
              p.close();
              p.close();
          });
    offer(p,
          {status.r_id, "thermostat", "x-resourceStatus", "x-notApplicable", status.min_period_s,
           status.max_period_s, status.report_specifier_id, "METADATA_TELEMETRY_STATUS"},
          created, [] {});
    p.leaf(kEi, "venID", ven_id);
    return p.finish();
}

QByteArray created_report(const QString& request_id, const QString& ven_id,
                          const std::vector<QString>& pending_report_request_ids) {
    Payload p("oadrCreatedReport");
    p.ei_response(200, QStringLiteral("OK"), request_id);
    p.open(kOadr, "oadrPendingReports");
    for (const QString& id : pending_report_request_ids) p.leaf(kEi, "reportRequestID", id);
    p.close();
    p.leaf(kEi, "venID", ven_id);
    return p.finish();
}

QByteArray update_report(const QString& request_id, const QString& ven_id,
                         const QString& report_request_id, const UsageReportMeta& meta,
                         const QDateTime& start, const std::vector<ReportSample>& samples,
                         const QDateTime& created) {
    Payload p("oadrUpdateReport");
    p.leaf(kPyld, "requestID", request_id);
    p.open(kOadr, "oadrReport");
    p.date_time(kXcal, "dtstart", start);
    if (!samples.empty()) {
        p.open(kStrm, "intervals");
        for (const ReportSample& sample : samples) {
            p.open(kEi, "interval");
            p.date_time(kXcal, "dtstart", sample.start);
            p.open(kOadr, "oadrReportPayload");
            p.leaf(kEi, "rID", meta.r_id);
            p.open(kEi, "payloadFloat");
            p.leaf(kEi, "value", QString::number(sample.kw, 'g', 15));
            p.close();
            p.close();
            p.close();
        }
        p.close();
    }
    report_ids(p, report_request_id, meta.report_specifier_id, "TELEMETRY_USAGE", created);
    p.close();
    p.leaf(kEi, "venID", ven_id);
    return p.finish();
}

QByteArray update_status_report(const QString& request_id, const QString& ven_id,
                                const QString& report_request_id, const StatusReportMeta& meta,
                                const QDateTime& start, bool online, bool manual_override,
                                const QDateTime& created) {
    Payload p("oadrUpdateReport");
    p.leaf(kPyld, "requestID", request_id);
    p.open(kOadr, "oadrReport");
    p.date_time(kXcal, "dtstart", start);
    p.open(kStrm, "intervals");
    p.open(kEi, "interval");
    p.date_time(kXcal, "dtstart", start);
    p.open(kOadr, "oadrReportPayload");
    p.leaf(kEi, "rID", meta.r_id);
    p.open(kOadr, "oadrPayloadResourceStatus");
    p.leaf(kOadr, "oadrOnline", flag(online));
    p.leaf(kOadr, "oadrManualOverride", flag(manual_override));
    p.close();
    p.close();
    p.close();
    p.close();
    report_ids(p, report_request_id, meta.report_specifier_id, "TELEMETRY_STATUS", created);
    p.close();
    p.leaf(kEi, "venID", ven_id);
    return p.finish();
}

}  // namespace dra::oadr
