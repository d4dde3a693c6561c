// Home Assistant's MQTT discovery configs, field by field against its documented schema
// (discovery topic, device, availability, and each component's keys), and against what the
// site really publishes and obeys: every template names a key of the state message, every
// button's payload is a command the site takes.

#include "mqtt/mqtt_discovery.h"
#include "mqtt/mqtt_messages.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <map>
#include <set>

namespace dra::test {
namespace {

DiscoverySite site() {
    return DiscoverySite{SiteTopics{L("drclient"), L("hall_b"), {L("north")}}, L("homeassistant"),
                         L("Hall B"), 45, L("1.0.3")};
}

std::map<QString, QJsonObject> configs_by_topic(const DiscoverySite& of = site()) {
    std::map<QString, QJsonObject> out;
    for (const DiscoveryConfig& c : discovery_configs(of)) {
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(c.payload, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << c.topic.toStdString();
        EXPECT_TRUE(out.emplace(c.topic, doc.object()).second)
            << "twice: " << c.topic.toStdString();
    }
    return out;
}

// The keys of a state message as the site publishes it.
std::set<QString> state_keys() {
    SiteState st;
    const QJsonObject o = QJsonDocument::fromJson(state_json(st)).object();
    std::set<QString> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.insert(it.key());
    return keys;
}

// Every value_json.FIELD a template reads.
QStringList template_fields(const QString& tpl) {
    QStringList out;
    static const QRegularExpression re(QStringLiteral("value_json\\.([A-Za-z0-9_]+)"));
    for (auto it = re.globalMatch(tpl); it.hasNext();) out << it.next().captured(1);
    return out;
}

const QString kState = QStringLiteral("drclient/hall_b/state");

TEST(MqttDiscovery, OneDevicePerSiteWithTheDocumentedTopicsAndCommonKeys) {
    const auto configs = configs_by_topic();
    const std::set<QString> expected{
        L("homeassistant/climate/drclient_hall_b/thermostat/config"),
        L("homeassistant/sensor/drclient_hall_b/demand/config"),
        L("homeassistant/sensor/drclient_hall_b/inside_temperature/config"),
        L("homeassistant/sensor/drclient_hall_b/dr_state/config"),
        L("homeassistant/sensor/drclient_hall_b/dr_countdown/config"),
        L("homeassistant/sensor/drclient_hall_b/last_shed/config"),
        L("homeassistant/binary_sensor/drclient_hall_b/dr_active/config"),
        L("homeassistant/button/drclient_hall_b/abort_dr/config"),
        L("homeassistant/button/drclient_hall_b/call_dr/config"),
        L("homeassistant/switch/drclient_hall_b/dr_enabled/config"),
    };
    std::set<QString> topics;
    std::set<QString> unique_ids;
    // <discovery_prefix>/<component>/[<node_id>/]<object_id>/config, ids of [a-zA-Z0-9_-].
    static const QRegularExpression topic_form(
        QStringLiteral("^homeassistant/(climate|sensor|binary_sensor|button|switch)/"
                       "[A-Za-z0-9_-]+/[A-Za-z0-9_-]+/config$"));
    for (const auto& [topic, o] : configs) {
        SCOPED_TRACE(topic.toStdString());
        topics.insert(topic);
        EXPECT_TRUE(topic_form.match(topic).hasMatch());
        EXPECT_FALSE(o.value(L("name")).toString().isEmpty());
        const QString uid = o.value(L("unique_id")).toString();
        EXPECT_TRUE(uid.startsWith(L("drclient_hall_b_")));
        unique_ids.insert(uid);
        const QJsonObject device = o.value(L("device")).toObject();
        EXPECT_EQ(device.value(L("identifiers")).toArray(), QJsonArray{L("drclient_hall_b")});
        EXPECT_EQ(device.value(L("name")).toString(), L("Hall B"));
        EXPECT_FALSE(device.value(L("manufacturer")).toString().isEmpty());
        // The origin: "name" required, "sw_version" and "support_url" optional, nothing else.
        const QJsonObject origin = o.value(L("origin")).toObject();
        EXPECT_EQ(origin.value(L("name")).toString(), L("drclient"));
        EXPECT_EQ(origin.value(L("sw_version")).toString(), L("1.0.3"));
        for (const QString& key : origin.keys())
            EXPECT_TRUE(key == L("name") || key == L("sw_version") || key == L("support_url"))
                << key.toStdString();
        EXPECT_EQ(o.value(L("availability_topic")).toString(), L("drclient/hall_b/availability"));
        EXPECT_EQ(o.value(L("payload_available")).toString(), L("online"));
        EXPECT_EQ(o.value(L("payload_not_available")).toString(), L("offline"));
        // Whatever the entity reads comes from the state message, and names its keys.
        for (const char* key : {"state_topic", "current_temperature_topic",
                                "temperature_state_topic", "mode_state_topic", "action_topic"})
            if (o.contains(L(key))) {
                EXPECT_EQ(o.value(L(key)).toString(), kState) << key;
            }
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.key().endsWith(L("template"))) continue;
            const QStringList fields = template_fields(it.value().toString());
            EXPECT_FALSE(fields.isEmpty()) << it.key().toStdString();
            for (const QString& f : fields)
                EXPECT_TRUE(state_keys().count(f)) << f.toStdString() << " is no state key";
        }
    }
    EXPECT_EQ(topics, expected);
    EXPECT_EQ(unique_ids.size(), configs.size());
}

TEST(MqttDiscovery, WithoutAVersionTheOriginIsItsNameAlone) {
    DiscoverySite unversioned = site();
    unversioned.software_version.clear();
    const auto configs = configs_by_topic(unversioned);
    ASSERT_FALSE(configs.empty());
    for (const auto& [topic, o] : configs)
        EXPECT_EQ(o.value(L("origin")).toObject(), (QJsonObject{{L("name"), L("drclient")}}))
            << topic.toStdString();
}

TEST(MqttDiscovery, SensorsCarryTheirDeviceClassUnitAndStateClass) {
    const auto configs = configs_by_topic();
    struct Case {
        const char* object;
        const char* field;
        const char* device_class;
        const char* unit;  // nullptr: none
    };
    const Case cases[] = {
        {"demand", "kw", "power", "kW"},
        {"inside_temperature", "inside_temp_f", "temperature",
         "\xc2\xb0"
         "F"},
        {"dr_countdown", "countdown_min", "duration", "min"},
        {"last_shed", "last_shed_kw", "power", "kW"},
        {"dr_state", "dr_state", "enum", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        const QJsonObject o =
            configs.at(L("homeassistant/sensor/drclient_hall_b/") + L(c.object) + L("/config"));
        EXPECT_EQ(template_fields(o.value(L("value_template")).toString()),
                  QStringList{L(c.field)});
        EXPECT_EQ(o.value(L("device_class")).toString(), L(c.device_class));
        if (c.unit) {
            EXPECT_EQ(o.value(L("unit_of_measurement")).toString(), QString::fromUtf8(c.unit));
            EXPECT_EQ(o.value(L("state_class")).toString(), L("measurement"));
        } else {
            EXPECT_FALSE(o.contains(L("unit_of_measurement")));
            EXPECT_FALSE(o.contains(L("state_class")));  // an enum sensor takes neither
        }
    }
    // An enum sensor lists every state the site can report.
    const QJsonArray options = configs.at(L("homeassistant/sensor/drclient_hall_b/dr_state/config"))
                                   .value(L("options"))
                                   .toArray();
    for (DrPhase p : {DrPhase::Idle, DrPhase::Prepared, DrPhase::Curtailment, DrPhase::Uptime})
        EXPECT_TRUE(options.contains(QString::fromLatin1(dr_phase_name(p))));
}

TEST(MqttDiscovery, TheClimateEntityIsReadOnlyAndSpeaksHomeAssistantsWords) {
    const QJsonObject c =
        configs_by_topic().at(L("homeassistant/climate/drclient_hall_b/thermostat/config"));
    for (auto it = c.begin(); it != c.end(); ++it)
        EXPECT_FALSE(it.key().endsWith(L("command_topic"))) << it.key().toStdString();
    EXPECT_EQ(template_fields(c.value(L("current_temperature_template")).toString()),
              QStringList{L("inside_temp_f")});
    EXPECT_EQ(template_fields(c.value(L("temperature_state_template")).toString()),
              QStringList{L("cool_setpoint_f")});
    EXPECT_EQ(template_fields(c.value(L("mode_state_template")).toString()),
              QStringList{L("hvac_mode")});
    EXPECT_EQ(template_fields(c.value(L("action_template")).toString()),
              QStringList{L("hvac_action")});
    EXPECT_EQ(c.value(L("temperature_unit")).toString(), L("F"));
    // Every mode and action the state can carry is one Home Assistant knows.
    const QJsonArray modes = c.value(L("modes")).toArray();
    for (HvacMode m : {HvacMode::Off, HvacMode::Heat, HvacMode::Cool, HvacMode::Auto})
        EXPECT_TRUE(modes.contains(hvac_mode_name(m)));
    const QStringList ha_actions{L("off"),    L("heating"), L("cooling"),
                                 L("drying"), L("idle"),    L("fan")};
    for (int code = 1; code <= 8; ++code) {
        const QString a = hvac_action_name(static_cast<HvacState>(code));
        if (!a.isEmpty()) {
            EXPECT_TRUE(ha_actions.contains(a)) << a.toStdString();
        }
    }
}

TEST(MqttDiscovery, ButtonsAndTheSwitchSendCommandsTheSiteTakes) {
    const auto configs = configs_by_topic();
    const SiteTopics topics = site().topics;
    const auto command = [&](const QJsonObject& o) {
        const auto c = topics.command_of(o.value(L("command_topic")).toString());
        EXPECT_TRUE(c.has_value());
        return c ? c->first : QString();
    };
    const QJsonObject abort = configs.at(L("homeassistant/button/drclient_hall_b/abort_dr/config"));
    EXPECT_EQ(command(abort), L("abort"));
    EXPECT_TRUE(parse_command(L("abort"), abort.value(L("payload_press")).toString().toUtf8()));

    const QJsonObject call = configs.at(L("homeassistant/button/drclient_hall_b/call_dr/config"));
    EXPECT_EQ(command(call), L("dr"));
    const auto parsed = parse_command(L("dr"), call.value(L("payload_press")).toString().toUtf8());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().minutes, 45);

    const QJsonObject sw = configs.at(L("homeassistant/switch/drclient_hall_b/dr_enabled/config"));
    EXPECT_EQ(command(sw), L("enable"));
    const auto on = parse_command(L("enable"), sw.value(L("payload_on")).toString().toUtf8());
    const auto off = parse_command(L("enable"), sw.value(L("payload_off")).toString().toUtf8());
    ASSERT_TRUE(on.ok() && off.ok());
    EXPECT_TRUE(on.value().enable);
    EXPECT_FALSE(off.value().enable);
    EXPECT_EQ(template_fields(sw.value(L("value_template")).toString()),
              QStringList{L("dr_enabled")});
    for (const QJsonObject& o : {abort, call, sw}) EXPECT_EQ(o.value(L("qos")).toInt(), 1);

    const QJsonObject active =
        configs.at(L("homeassistant/binary_sensor/drclient_hall_b/dr_active/config"));
    EXPECT_EQ(template_fields(active.value(L("value_template")).toString()),
              QStringList{L("dr_active")});
    EXPECT_EQ(active.value(L("payload_on")).toString(), L("ON"));
    EXPECT_EQ(active.value(L("payload_off")).toString(), L("OFF"));
}

}  // namespace
}  // namespace dra::test
