#include "mqtt/mqtt_discovery.h"

#include "mqtt/mqtt_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace dra {

namespace {

QString s(const char* latin1) {
    return QString::fromLatin1(latin1);
}

QString tpl(const char* field) {
    return s("{{ value_json.") + s(field) + s(" }}");
}

struct Builder {
    const DiscoverySite& site;
    QString node;  // the discovery topic's node id and the device's identifier
    std::vector<DiscoveryConfig> out;

    QJsonObject base(const char* object, const char* name) const {
        QJsonObject o;
        o[s("name")] = s(name);
        o[s("unique_id")] = node + QLatin1Char('_') + s(object);
        QJsonObject device;
        device[s("identifiers")] = QJsonArray{node};
        device[s("name")] = site.device_name.isEmpty() ? site.topics.site : site.device_name;
        device[s("manufacturer")] = s("Demand Response Application");
        device[s("model")] = s("drclient");
        o[s("device")] = device;
        // Which program sent the config: Home Assistant names it in its log and its
        // diagnostics. The program has no support page of its own to give as a URL.
        QJsonObject origin;
        origin[s("name")] = s("drclient");
        if (!site.software_version.isEmpty()) origin[s("sw_version")] = site.software_version;
        o[s("origin")] = origin;
        o[s("availability_topic")] = site.topics.availability();
        o[s("payload_available")] = s("online");
        o[s("payload_not_available")] = s("offline");
        return o;
    }
    void add(const char* component, const char* object, const QJsonObject& o) {
        out.push_back({site.ha_prefix + QLatin1Char('/') + s(component) + QLatin1Char('/') + node +
                           QLatin1Char('/') + s(object) + s("/config"),
                       QJsonDocument(o).toJson(QJsonDocument::Compact)});
    }
    void sensor(const char* object, const char* name, const char* field, const char* device_class,
                const char* unit) {
        QJsonObject o = base(object, name);
        o[s("state_topic")] = site.topics.state();
        o[s("value_template")] = tpl(field);
        if (device_class) o[s("device_class")] = s(device_class);
        if (unit) {
            o[s("unit_of_measurement")] = QString::fromUtf8(unit);
            o[s("state_class")] = s("measurement");
        }
        add("sensor", object, o);
    }
};

}  // namespace

std::vector<DiscoveryConfig> discovery_configs(const DiscoverySite& site) {
    Builder b{site, topic_safe(site.topics.prefix) + QLatin1Char('_') + site.topics.site, {}};
    const QString state = site.topics.state();

    // Read only: a setpoint or mode from outside would bypass what guards the event.
    QJsonObject climate = b.base("thermostat", "Thermostat");
    climate[s("current_temperature_topic")] = state;
    climate[s("current_temperature_template")] = tpl("inside_temp_f");
    climate[s("temperature_state_topic")] = state;
    climate[s("temperature_state_template")] = tpl("cool_setpoint_f");
    climate[s("mode_state_topic")] = state;
    climate[s("mode_state_template")] = tpl("hvac_mode");
    climate[s("modes")] = QJsonArray{s("off"), s("heat"), s("cool"), s("auto")};
    climate[s("action_topic")] = state;
    climate[s("action_template")] = tpl("hvac_action");
    climate[s("temperature_unit")] = s("F");
    climate[s("precision")] = 0.1;
    b.add("climate", "thermostat", climate);

    b.sensor("demand", "Demand", "kw", "power", "kW");
    b.sensor("inside_temperature", "Inside temperature", "inside_temp_f", "temperature",
             "\xc2\xb0"
             "F");
    {
        QJsonObject o = b.base("dr_state", "DR state");
        o[s("state_topic")] = state;
        o[s("value_template")] = tpl("dr_state");
        o[s("device_class")] = s("enum");
        o[s("options")] = QJsonArray{s("idle"), s("prepared"), s("curtailment"), s("uptime")};
        b.add("sensor", "dr_state", o);
    }
    b.sensor("dr_countdown", "DR countdown", "countdown_min", "duration", "min");
    b.sensor("last_shed", "Last event shed", "last_shed_kw", "power", "kW");

    QJsonObject active = b.base("dr_active", "DR active");
    active[s("state_topic")] = state;
    active[s("value_template")] = s("{{ 'ON' if value_json.dr_active else 'OFF' }}");
    active[s("payload_on")] = s("ON");
    active[s("payload_off")] = s("OFF");
    active[s("device_class")] = s("running");
    b.add("binary_sensor", "dr_active", active);

    QJsonObject abort = b.base("abort_dr", "Abort DR");
    abort[s("command_topic")] =
        site.topics.prefix + QLatin1Char('/') + site.topics.site + s("/cmd/abort");
    abort[s("payload_press")] = s("{}");
    abort[s("qos")] = 1;
    b.add("button", "abort_dr", abort);

    QJsonObject call = b.base("call_dr", "Call DR");
    call[s("command_topic")] =
        site.topics.prefix + QLatin1Char('/') + site.topics.site + s("/cmd/dr");
    call[s("payload_press")] =
        QString::fromUtf8(QJsonDocument(QJsonObject{{s("minutes"), site.call_minutes}})
                              .toJson(QJsonDocument::Compact));
    call[s("qos")] = 1;
    b.add("button", "call_dr", call);

    QJsonObject enabled = b.base("dr_enabled", "DR enabled");
    enabled[s("command_topic")] =
        site.topics.prefix + QLatin1Char('/') + site.topics.site + s("/cmd/enable");
    enabled[s("payload_on")] = s("1");
    enabled[s("payload_off")] = s("0");
    enabled[s("state_topic")] = state;
    enabled[s("value_template")] = s("{{ '1' if value_json.dr_enabled else '0' }}");
    enabled[s("qos")] = 1;
    b.add("switch", "dr_enabled", enabled);
    return std::move(b.out);
}

}  // namespace dra
