// drclient-headless with drsim on a real Mosquitto: the state after each cycle, the milestones
// of a whole event, the commands and their refusals, the last will, the broker going away and
// coming back mid-event, TLS with a client certificate, and an ACL that keeps each site to its
// own topics.

#include "drsim_process.h"
#include "mosquitto_process.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>

namespace dra::e2e {
namespace {

QJsonObject json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

const char* kAcl =
    "user fleet\ntopic readwrite drclient/#\n"
    "user dra test VEN\ntopic readwrite drclient/tlssite/#\n"
    "pattern write drclient/%u/#\n"
    "pattern read drclient/%u/cmd/#\n"
    "pattern read drclient/group/#\n";

class MqttHeadless : public ::testing::Test {
protected:
    MosquittoBroker broker{{{QStringLiteral("fleet"), QStringLiteral("fleet-pw")},
                            {QStringLiteral("site1"), QStringLiteral("pw1")},
                            {QStringLiteral("site2"), QStringLiteral("pw2")}},
                           QString::fromLatin1(kAcl)};
    DrsimProcess sim{{QStringLiteral("--time-scale"), QStringLiteral("60"),
                      QStringLiteral("--setpoint"), QStringLiteral("780"), QStringLiteral("--fan"),
                      QStringLiteral("1")}};
    QTemporaryDir dir;
    QProcess host;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(sim.address("tstat").isEmpty());
    }
    void TearDown() override {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(5000);
        }
    }
    QString app_dir() const { return dir.path() + QStringLiteral("/app"); }
    void start(const QString& mqtt_section) {
        make_app_dir(app_dir(), drsim_settings(sim, QString(), QString()) + mqtt_section);
        host.setStandardOutputFile(dir.path() + QStringLiteral("/trace.jsonl"));
        start_headless(host, app_dir(), dir.path() + QStringLiteral("/config"),
                       {QStringLiteral("--time-scale"), QStringLiteral("60")});
        ASSERT_TRUE(host.waitForStarted(5000));
    }
    QString section(const char* site, const char* user, const char* pass) const {
        return QStringLiteral(
                   "[MQTT_INFO]\r\nENABLED=1\r\nBROKER=127.0.0.1:%1\r\nUSER=%2\r\nPASS=%3\r\n"
                   "SITE_ID=%4\r\nGROUPS=all\r\n")
            .arg(broker.port)
            .arg(QLatin1String(user), QLatin1String(pass), QLatin1String(site));
    }
    QStringList log_lines() const {
        QFile f(dir.path() + QStringLiteral("/trace.jsonl"));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = json(line);
            if (o.value(QStringLiteral("ev")).toString() == QLatin1String("log"))
                out << o.value(QStringLiteral("line")).toString();
        }
        return out;
    }
    static QStringList milestones(const MqttProbe& p, const char* site) {
        QStringList out;
        for (const auto& m : p.on(QStringLiteral("drclient/%1/event").arg(QLatin1String(site))))
            out << json(m.payload).value(QStringLiteral("milestone")).toString();
        return out;
    }
    static QJsonObject last(const MqttProbe& p, const QString& topic) {
        const auto all = p.on(topic);
        return all.empty() ? QJsonObject() : json(all.back().payload);
    }
};

TEST_F(MqttHeadless, StateEveryCycleAWholeEventByGroupCommandRefusalsAndTheLastWill) {
    MqttProbe fleet(broker.port, QStringLiteral("fleet"), QStringLiteral("fleet-pw"));
    ASSERT_TRUE(fleet.connected);
    fleet.subscribe("drclient/#");
    start(section("site1", "site1", "pw1"));

    const QString state = QStringLiteral("drclient/site1/state");
    ASSERT_TRUE(fleet.wait_for([&] { return fleet.on(state).size() >= 2; }, 20000));
    EXPECT_EQ(fleet.on(QStringLiteral("drclient/site1/availability")).front().payload,
              QByteArray("online"));
    const QJsonObject st = last(fleet, state);
    EXPECT_EQ(st.value(QStringLiteral("hvac_mode")).toString(), QStringLiteral("cool"));
    EXPECT_DOUBLE_EQ(st.value(QStringLiteral("cool_setpoint_f")).toDouble(), 78.0);
    EXPECT_GT(st.value(QStringLiteral("kw")).toDouble(), 0);
    EXPECT_GT(st.value(QStringLiteral("inside_temp_f")).toDouble(), 60);
    EXPECT_EQ(st.value(QStringLiteral("dr_state")).toString(), QStringLiteral("idle"));

    const QString result = QStringLiteral("drclient/site1/cmd/result");
    fleet.publish(QStringLiteral("drclient/site1/cmd/abort"), "");
    ASSERT_TRUE(fleet.wait_for([&] { return !fleet.on(result).empty(); }, 5000));
    EXPECT_EQ(last(fleet, result).value(QStringLiteral("reason")).toString(),
              QStringLiteral("no event running"));
    fleet.publish(QStringLiteral("drclient/site1/cmd/dr"), "{\"minutes\":");
    ASSERT_TRUE(fleet.wait_for([&] { return fleet.on(result).size() >= 2; }, 5000));
    EXPECT_EQ(last(fleet, result).value(QStringLiteral("reason")).toString(),
              QStringLiteral("malformed"));

    fleet.publish(QStringLiteral("drclient/group/all/cmd/dr"), R"({"minutes":2,"id":"g1"})");
    ASSERT_TRUE(fleet.wait_for([&] { return fleet.on(result).size() >= 3; }, 5000));
    EXPECT_EQ(last(fleet, result).value(QStringLiteral("result")).toString(),
              QStringLiteral("accepted"));
    EXPECT_EQ(last(fleet, result).value(QStringLiteral("via")).toString(),
              QStringLiteral("group/all"));
    ASSERT_TRUE(fleet.wait_for(
        [&] { return milestones(fleet, "site1").contains(QStringLiteral("completed")); }, 30000));
    EXPECT_EQ(milestones(fleet, "site1"),
              (QStringList{QStringLiteral("called"), QStringLiteral("engaged"),
                           QStringLiteral("restored"), QStringLiteral("completed")}));
    EXPECT_TRUE(log_lines().contains(QStringLiteral("DR Engaged via MQTT")));
    EXPECT_EQ(sim.oid("4.1.6"), QStringLiteral("780"));
    bool saw_curtailment = false;
    for (const auto& m : fleet.on(state))
        saw_curtailment |= json(m.payload).value(QStringLiteral("dr_state")).toString() ==
                           QLatin1String("curtailment");
    EXPECT_TRUE(saw_curtailment);

    fleet.publish(QStringLiteral("drclient/site1/cmd/enable"), "0");
    ASSERT_TRUE(fleet.wait_for(
        [&] { return !last(fleet, state).value(QStringLiteral("dr_enabled")).toBool(); }, 10000));

    // Killed without a word: the broker publishes the will.
    ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
    ASSERT_TRUE(fleet.wait_for(
        [&] {
            return fleet.on(QStringLiteral("drclient/site1/availability")).back().payload ==
                   "offline";
        },
        60000));
    for (const QString& line : log_lines()) EXPECT_FALSE(line.contains(QStringLiteral("pw1")));
}

// The MQTT window from a script, as a user works it: off, the site says so and publishes
// nothing; on again, it is back with its states.
TEST_F(MqttHeadless, AScriptSwitchesMqttOffAndOnThroughTheMqttWindow) {
    MqttProbe fleet(broker.port, QStringLiteral("fleet"), QStringLiteral("fleet-pw"));
    ASSERT_TRUE(fleet.connected);
    fleet.subscribe("drclient/site1/#");
    make_app_dir(app_dir(),
                 drsim_settings(sim, QString(), QString()) + section("site1", "site1", "pw1"));
    const QString script = dir.path() + QStringLiteral("/switch.script");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "240 click frm_Setup.cmd_MQTT\n"
            "240 uncheck frm_MQTT.chk_MQTT_Enabled\n"
            "240 click frm_MQTT.cmd_MQTT_Save\n"
            "600 check frm_MQTT.chk_MQTT_Enabled\n"
            "600 click frm_MQTT.cmd_MQTT_Save\n");
    }
    host.setStandardOutputFile(dir.path() + QStringLiteral("/trace.jsonl"));
    start_headless(
        host, app_dir(), dir.path() + QStringLiteral("/config"),
        {QStringLiteral("--time-scale"), QStringLiteral("60"), QStringLiteral("--script"), script});
    ASSERT_TRUE(host.waitForStarted(5000));

    const QString availability = QStringLiteral("drclient/site1/availability");
    const QString state = QStringLiteral("drclient/site1/state");
    const auto count = [&](const QString& topic, const char* payload) {
        int n = 0;
        for (const auto& m : fleet.on(topic)) n += m.payload == payload;
        return n;
    };
    const auto saved = [&] {
        QFile ini(app_dir() + QStringLiteral("/ini/ini_VEXA.txt"));
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    };
    ASSERT_TRUE(fleet.wait_for([&] { return count(availability, "offline") == 1; }, 20000));
    EXPECT_GE(fleet.on(state).size(), 2u);
    EXPECT_TRUE(saved().contains("ENABLED=0"));
    // Six cycles while it is off: not one state between going offline and coming back.
    ASSERT_TRUE(fleet.wait_for([&] { return count(availability, "online") == 2; }, 20000));
    int between = -1;
    for (const auto& m : fleet.messages) {
        if (m.topic == availability && m.payload == "offline") between = 0;
        if (m.topic == availability && m.payload == "online" && between >= 0) break;
        if (m.topic == state && between >= 0) ++between;
    }
    EXPECT_EQ(between, 0);
    const std::size_t states_back = fleet.on(state).size();
    ASSERT_TRUE(fleet.wait_for([&] { return fleet.on(state).size() >= states_back + 2; }, 10000));
    EXPECT_TRUE(saved().contains("ENABLED=1"));
}

TEST_F(MqttHeadless, TheBrokerStoppedAndStartedMidEventTheEventGoesOnAndPublishingResumes) {
    start(section("site1", "site1", "pw1"));
    {
        MqttProbe fleet(broker.port, QStringLiteral("fleet"), QStringLiteral("fleet-pw"));
        fleet.subscribe("drclient/#");
        ASSERT_TRUE(fleet.wait_for(
            [&] { return !fleet.on(QStringLiteral("drclient/site1/state")).empty(); }, 20000));
        fleet.publish(QStringLiteral("drclient/site1/cmd/dr"), R"({"minutes":3})");
        ASSERT_TRUE(fleet.wait_for(
            [&] { return milestones(fleet, "site1").contains(QStringLiteral("engaged")); }, 20000));
    }
    broker.stop();
    QThread::msleep(2500);  // more than two program minutes of the event without a broker
    ASSERT_TRUE(broker.start());
    MqttProbe fleet(broker.port, QStringLiteral("fleet"), QStringLiteral("fleet-pw"));
    fleet.subscribe("drclient/#");
    ASSERT_TRUE(fleet.wait_for(
        [&] {
            return last(fleet, QStringLiteral("drclient/site1/state"))
                       .value(QStringLiteral("last_outcome"))
                       .toString() == QLatin1String("completed");
        },
        30000));
    EXPECT_EQ(sim.oid("4.1.6"), QStringLiteral("780"));
    EXPECT_EQ(fleet.on(QStringLiteral("drclient/site1/availability")).back().payload,
              QByteArray("online"));
    const QStringList lines = log_lines();
    EXPECT_EQ(lines.filter(QStringLiteral("MQTT: broker unreachable")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("MQTT: broker back at 127.0.0.1:")).size(), 1);
}

TEST_F(MqttHeadless, TlsWithAClientCertificate) {
    MqttProbe fleet(broker.port, QStringLiteral("fleet"), QStringLiteral("fleet-pw"));
    fleet.subscribe("drclient/tlssite/#");
    start(QStringLiteral("[MQTT_INFO]\r\nENABLED=1\r\nBROKER=127.0.0.1:%1\r\nTLS=1\r\nCA=%2\r\n"
                         "CERT=%3\r\nKEY=%4\r\nSITE_ID=tlssite\r\n")
              .arg(broker.tls_port)
              .arg(tls_fixture("ca.pem"), tls_fixture("client.pem"), tls_fixture("client.key")));
    ASSERT_TRUE(fleet.wait_for(
        [&] { return !fleet.on(QStringLiteral("drclient/tlssite/state")).empty(); }, 20000));
    EXPECT_EQ(fleet.on(QStringLiteral("drclient/tlssite/availability")).front().payload,
              QByteArray("online"));
    fleet.publish(QStringLiteral("drclient/tlssite/cmd/enable"), "0");
    ASSERT_TRUE(fleet.wait_for(
        [&] { return !fleet.on(QStringLiteral("drclient/tlssite/cmd/result")).empty(); }, 5000));
}

TEST_F(MqttHeadless, TheAclKeepsASiteToItsOwnTopics) {
    MqttProbe fleet(broker.port, QStringLiteral("fleet"), QStringLiteral("fleet-pw"));
    fleet.subscribe("drclient/#");
    start(section("site2", "site2", "pw2"));
    ASSERT_TRUE(fleet.wait_for(
        [&] { return !fleet.on(QStringLiteral("drclient/site2/state")).empty(); }, 20000));

    // Another site may not command it...
    MqttProbe other(broker.port, QStringLiteral("site1"), QStringLiteral("pw1"));
    ASSERT_TRUE(other.connected);
    other.publish(QStringLiteral("drclient/site2/cmd/enable"), "0");
    fleet.pump(1500);
    EXPECT_TRUE(fleet.on(QStringLiteral("drclient/site2/cmd/enable")).empty());
    EXPECT_TRUE(fleet.on(QStringLiteral("drclient/site2/cmd/result")).empty());
    // ...nor speak for it.
    other.publish(QStringLiteral("drclient/site2/state"), "{}");
    fleet.pump(500);
    for (const auto& m : fleet.on(QStringLiteral("drclient/site2/state")))
        EXPECT_NE(m.payload, QByteArray("{}"));
    // The fleet may.
    fleet.publish(QStringLiteral("drclient/site2/cmd/enable"), "0");
    ASSERT_TRUE(fleet.wait_for(
        [&] { return !fleet.on(QStringLiteral("drclient/site2/cmd/result")).empty(); }, 5000));
}

}  // namespace
}  // namespace dra::e2e
