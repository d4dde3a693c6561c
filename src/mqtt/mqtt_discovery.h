#pragma once

#include "mqtt/mqtt_messages.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace dra {

// One retained config message of Home Assistant's MQTT discovery.
struct DiscoveryConfig {
    QString topic;  // HA_PREFIX/COMPONENT/NODE/OBJECT/config
    QByteArray payload;
};

struct DiscoverySite {
    SiteTopics topics;
    QString ha_prefix;
    QString device_name;       // the name people see; the site id when empty
    int call_minutes = 0;      // the length the "Call DR" button asks for
    QString software_version;  // the program's, named in each config's origin; none when empty
};

// The configs that make one Home Assistant device of the site: a read-only climate entity,
// sensors for demand, inside temperature, DR state and countdown and the last event's shed, a
// binary sensor for DR active, buttons for abort and DR and a switch for DR enabled, all on the
// site's state and availability topics, each naming the program as its origin.
std::vector<DiscoveryConfig> discovery_configs(const DiscoverySite& site);

}  // namespace dra
