#pragma once

#include "http_server.h"

namespace drsim {

class Thermostat;
class MeterPage;
class DomainPage;

struct Devices {
    Thermostat& thermostat;
    MeterPage& meter;
    DomainPage& domain;
    HttpServer& tstat_server;
    HttpServer& meter_server;
    HttpServer& domain_server;
};

// The control port: /state, /control (faults), /set (values) and /requests, all answered in JSON.
class ControlApi {
public:
    explicit ControlApi(Devices devices) : m(devices) {}
    HttpResponse handle(const HttpRequest& request);

private:
    HttpServer* server(const QString& device) const;
    HttpResponse state();
    HttpResponse control(const QMap<QString, QString>& q);
    HttpResponse set(const QMap<QString, QString>& q);
    HttpResponse requests(const QMap<QString, QString>& q);

    Devices m;
};

}  // namespace drsim
