// The site on a broker inside the program as the composition root wires it: the virtual clock,
// the thermostat model behind the fake HTTP client, and a fake broker.

#include "history/history_recorder.h"
#include "history/history_store.h"
#include "mqtt/fleet_window.h"
#include "mqtt/mqtt_bridge.h"
#include "mqtt/mqtt_form.h"
#include "mqtt/mqtt_settings.h"
#include "platform/secret_box.h"
#include "support/fake_mqtt_client.h"
#include "test_dr_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace dra::test {
namespace {

QJsonObject json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

const char* kMqttSection =
    "[MQTT_INFO]\r\nENABLED=1\r\nBROKER=broker.test:1883\r\nUSER=site-user\r\nPASS=s3cret-pw\r\n"
    "GROUPS=north, East Wing\r\n";

// Every run-log line, also those a later cycle's clear took off the list.
class RunLogLines : public ControlListener {
public:
    void property_changed(const Control&, Prop, const QVariant&) override {}
    void list_item_added(const Control&, const QString& line) override { lines << line; }
    void list_cleared(const Control&) override {}
    QStringList lines;
};

class MqttProgramTest : public ::testing::Test {
protected:
    static constexpr int kMinute = 60000;

    VirtualEventLoop loop;
    QTemporaryDir dir;
    FakeHttpClient http{&loop};
    FakeMqttClient broker{loop, [this] { return loop.elapsed_ms(); }};
    RecordedMessageBoxes boxes;
    RecordingPopup popup;
    RecordingTray tray{loop};
    Program program{PlatformServices{loop, http, boxes, tray, popup, dir.path(),
                                     dir.path() + L("/keys"), nullptr, &broker}};
    MainForm& main = program.main_form();
    SetupForm& setup = program.setup_form();
    ProgramParts parts = program.parts();
    DrController& dr = parts.dr;
    IniFileModule& ini = parts.ini;
    MqttBridge& bridge = *program.mqtt();
    ThermostatModel tstat;
    RunLogLines run_log;
    QString meter_body = L("<XML><I_KW_DEL>5</I_KW_DEL></XML>");

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        main.add_listener(&run_log);
        ini.sub_Init_Ini_Path();
        setup.txt_Tstat_IPAddress.set_text(L("tstat"));
        setup.txt_VEXA_IPAddress.set_text(L("meter"));
        setup.txt_kW_Threshold.set_text(L("100"));
        setup.txt_Compressor_OFF_Duration.set_text(L("5"));
        setup.txt_Compressor_ON_Duration.set_text(L("2"));
        setup.txt_ByPass_Temperature.set_text(L("90"));
        setup.txt_Cooling_Setpoint.set_text(L("82"));
        setup.chk_Abort_DR.set_enabled(false);
        setup.txt_Access_Periodicity.set_text(L("32767"));
        setup.chk_Enable_DR.set_checked(true);
        setup.chk_Disable_TSTAT_HTTP.set_checked(false);
        tstat.oids = {
            {L("4.3.2.1"), L("765")},     {L("4.1.1"), L("3")},        {L("4.1.2"), L("5")},
            {L("4.1.3"), L("1")},         {L("4.1.4"), L("2")},        {L("4.1.6"), L("780")},
            {L("4.1.5"), L("680")},       {L("4.1.10"), L("2")},       {L("4.1.11"), L("1")},
            {L("1.2"), L("Hall B/2")},    {L("2.7.1"), L("T100")},     {L("4.1.9"), L("1")},
            {L("4.4.1.5.1.2"), L("790")}, {L("4.4.1.4.1.2"), L("690")}};
        http.handler = [this](const QString& url) {
            if (url.startsWith(L("http://tstat/"))) return tstat.answer(url.mid(12));
            if (url == L("http://meter/rtdata.htm")) return FakeReply::body(meter_body);
            return FakeReply::error();
        };
        sub_Get_Configuration(setup, parts.connection);
    }

    void start_mqtt(const char* section = kMqttSection) {
        QFile f(ini.Ini_File_Path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(section);
        f.close();
        bridge.start();
        loop.advance(0);
    }
    void cycle() {
        main.cmd_Access_TSTAT.on_click();
        loop.advance(0);
    }
    void cycle_next_minute() {
        loop.run_until((loop.elapsed_ms() / kMinute + 1) * kMinute);
        cycle();
    }
    QJsonObject last_state() const {
        const auto states = broker.on(L("drclient/hall_b_2/state"));
        return states.empty() ? QJsonObject() : json(states.back().payload);
    }
    QStringList milestones() const {
        QStringList out;
        for (const auto& p : broker.on(L("drclient/hall_b_2/event")))
            out << json(p.payload).value(L("milestone")).toString();
        return out;
    }
    QJsonObject command(const char* topic, const QByteArray& payload) {
        const std::size_t before = broker.on(L("drclient/hall_b_2/cmd/result")).size();
        broker.deliver(L(topic), payload);
        const auto results = broker.on(L("drclient/hall_b_2/cmd/result"));
        if (results.size() != before + 1) return {};
        return json(results.back().payload);
    }
    QStringList mqtt_log() const {
        QStringList out;
        for (const QString& l : run_log.lines)
            if (l.startsWith(L("MQTT: ")) && !l.startsWith(L("MQTT: command "))) out << l;
        return out;
    }
};

TEST_F(MqttProgramTest, WaitsForTheDeviceNameThenConnectsWithItsWillAndPublishesTheState) {
    start_mqtt();
    // No SITE_ID: the site is named by the thermostat, which no cycle has read yet.
    EXPECT_TRUE(broker.connects.empty());
    EXPECT_EQ(bridge.state(), MqttBridge::State::WaitingForSite);
    cycle();
    loop.advance(0);
    ASSERT_EQ(broker.connects.size(), 1u);
    const MqttConnectOptions& o = broker.connects[0];
    EXPECT_EQ(o.host, L("broker.test"));
    EXPECT_EQ(o.port, 1883);
    EXPECT_EQ(o.client_id, L("drclient-hall_b_2"));
    EXPECT_EQ(o.user, L("site-user"));
    EXPECT_EQ(o.pass, L("s3cret-pw"));
    EXPECT_EQ(o.will.topic, L("drclient/hall_b_2/availability"));
    EXPECT_EQ(o.will.payload, QByteArray("offline"));
    EXPECT_TRUE(o.will.retain);
    const auto online = broker.on(L("drclient/hall_b_2/availability"));
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].payload, QByteArray("online"));
    EXPECT_TRUE(online[0].retain);
    EXPECT_EQ(broker.subscriptions,
              (QStringList{L("drclient/hall_b_2/cmd/+"), L("drclient/group/north/cmd/+"),
                           L("drclient/group/east_wing/cmd/+")}));
    // The cycle that named the site is published once connected.
    ASSERT_EQ(broker.on(L("drclient/hall_b_2/state")).size(), 1u);

    cycle_next_minute();
    const auto states = broker.on(L("drclient/hall_b_2/state"));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[1].retain);
    const QJsonObject st = json(states[1].payload);
    EXPECT_EQ(st.value(L("kw")).toDouble(), parts.meter.Present_kW);
    EXPECT_GT(st.value(L("kw")).toDouble(), 0);
    EXPECT_DOUBLE_EQ(st.value(L("inside_temp_f")).toDouble(), 76.5);
    EXPECT_DOUBLE_EQ(st.value(L("cool_setpoint_f")).toDouble(), 78.0);
    EXPECT_EQ(st.value(L("hvac_mode")).toString(), L("cool"));
    EXPECT_EQ(st.value(L("hvac_action")).toString(), L("cooling"));
    EXPECT_EQ(st.value(L("fan_mode")).toString(), L("auto"));
    EXPECT_EQ(st.value(L("fan_state")).toString(), L("on"));
    EXPECT_EQ(st.value(L("dr_state")).toString(), L("idle"));
    EXPECT_FALSE(st.value(L("dr_active")).toBool());
    EXPECT_TRUE(st.value(L("dr_enabled")).toBool());
    EXPECT_TRUE(st.value(L("countdown_min")).isNull());
    EXPECT_TRUE(st.value(L("last_outcome")).isNull());
    EXPECT_EQ(mqtt_log(), QStringList{L("MQTT: connected to broker.test:1883 as hall_b_2")});
}

TEST_F(MqttProgramTest, AValueTheCycleCouldNotReadIsNullNotTheOneBefore) {
    start_mqtt("[MQTT_INFO]\r\nENABLED=1\r\nBROKER=b\r\nSITE_ID=Site 7\r\n");
    ASSERT_EQ(broker.connects.size(), 1u);
    EXPECT_EQ(broker.connects[0].port, 1883);
    cycle();
    EXPECT_DOUBLE_EQ(json(broker.on(L("drclient/site_7/state")).back().payload)
                         .value(L("inside_temp_f"))
                         .toDouble(),
                     76.5);
    tstat.failing.insert(L("/get?OID4.3.2.1="));
    meter_body = L("garbage");
    cycle_next_minute();
    const QJsonObject st = json(broker.on(L("drclient/site_7/state")).back().payload);
    EXPECT_TRUE(st.value(L("inside_temp_f")).isNull());
    EXPECT_TRUE(st.value(L("kw")).isNull());
    EXPECT_EQ(st.value(L("hvac_mode")).toString(), L("cool"));
}

TEST_F(MqttProgramTest, AWholeEventGivesEachMilestoneOnceAsQos1NotRetainedAndStatesRetained) {
    start_mqtt();
    cycle();
    meter_body = L("<XML><I_KW_DEL>40</I_KW_DEL></XML>");  // over the threshold
    cycle_next_minute();
    ASSERT_TRUE(dr.state.DR_Active);
    EXPECT_EQ(last_state().value(L("dr_state")).toString(), L("curtailment"));
    EXPECT_EQ(last_state().value(L("countdown_min")).toInt(), 5);
    EXPECT_TRUE(last_state().value(L("dr_active")).toBool());
    for (int i = 0; i < 12 && dr.state.DR_Active; ++i) cycle_next_minute();
    ASSERT_FALSE(dr.state.DR_Active);
    EXPECT_EQ(milestones(),
              (QStringList{L("called"), L("engaged"), L("restored"), L("completed")}));
    for (const auto& p : broker.on(L("drclient/hall_b_2/event"))) {
        EXPECT_EQ(p.qos, 1);
        EXPECT_FALSE(p.retain);
    }
    // The state is retained and replaced every cycle: no acknowledgement asked for.
    ASSERT_FALSE(broker.on(L("drclient/hall_b_2/state")).empty());
    for (const auto& p : broker.on(L("drclient/hall_b_2/state"))) {
        EXPECT_EQ(p.qos, 0);
        EXPECT_TRUE(p.retain);
    }
    const auto events = broker.on(L("drclient/hall_b_2/event"));
    EXPECT_EQ(json(events[0].payload).value(L("trigger")).toString(), L("meter"));
    EXPECT_DOUBLE_EQ(json(events[1].payload).value(L("setpoint_f")).toDouble(), 82.0);
    EXPECT_EQ(json(events[3].payload).value(L("outcome")).toString(), L("completed"));
    EXPECT_EQ(last_state().value(L("last_outcome")).toString(), L("completed"));
    EXPECT_FALSE(last_state().value(L("last_outcome_time")).toString().isEmpty());
}

TEST_F(MqttProgramTest, DrCommandEngagesAtTheNextCycleForItsMinutesAndIsSpent) {
    start_mqtt();
    cycle();
    const QJsonObject r = command("drclient/hall_b_2/cmd/dr", R"({"minutes": 3, "id": "q1"})");
    EXPECT_EQ(r.value(L("result")).toString(), L("accepted"));
    EXPECT_EQ(r.value(L("id")).toString(), L("q1"));
    EXPECT_EQ(r.value(L("via")).toString(), L("site"));
    EXPECT_FALSE(dr.state.DR_Active);  // nothing changes until the cycle
    cycle_next_minute();
    ASSERT_TRUE(dr.state.DR_Active);
    EXPECT_TRUE(run_log.lines.contains(L("DR Engaged via MQTT")));
    EXPECT_EQ(dr.state.DR_Countdown, 3);
    EXPECT_EQ(json(broker.on(L("drclient/hall_b_2/event"))[0].payload).value(L("trigger")),
              L("mqtt"));
    // A second call while it runs is refused.
    EXPECT_EQ(command("drclient/hall_b_2/cmd/dr", R"({"minutes": 3})").value(L("reason")),
              L("event already running"));
    for (int i = 0; i < 12 && dr.state.DR_Active; ++i) cycle_next_minute();
    ASSERT_FALSE(dr.state.DR_Active);
    // The call was spent by its event: the next cycles call nothing.
    cycle_next_minute();
    cycle_next_minute();
    EXPECT_FALSE(dr.state.DR_Active);
    EXPECT_EQ(milestones().count(L("engaged")), 1);
}

// The history's row of an event a command called says so, with the minutes it asked for.
TEST_F(MqttProgramTest, EventACommandCalledIsRecordedWithItsMinutes) {
    start_mqtt();
    cycle();
    command("drclient/hall_b_2/cmd/dr", R"({"minutes": 3})");
    cycle_next_minute();
    ASSERT_TRUE(dr.state.DR_Active);
    ASSERT_TRUE(program.history().flush().ok());
    HistoryStore store;
    ASSERT_TRUE(store.open(program.history_store_path(), HistoryStore::Access::ReadOnly).ok());
    auto events = store.events(0, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(events.ok());
    ASSERT_EQ(events.value().size(), 1u);
    EXPECT_EQ(events.value()[0].trigger, L("mqtt"));
    EXPECT_EQ(events.value()[0].trigger_detail, L("MQTT dr command for 3 min"));
    EXPECT_EQ(events.value()[0].device_name, L("Hall B/2"));
    EXPECT_TRUE(events.value()[0].oadr_event_id.isEmpty());
}

// The state carries the shed the history's settlement measured: none before any event has
// one, then the newest event's that has, also after a later event that measured none.
TEST_F(MqttProgramTest, LastShedIsTheNewestMeasuredShedOfTheHistory) {
    // Ten weekdays before today (a Wednesday) at 60 kW from 09:00 to 16:00: enough history for
    // a baseline of 60 kW at any time the event takes this afternoon.
    {
        HistoryStore store;
        ASSERT_TRUE(store.open(program.history_store_path(), HistoryStore::Access::ReadWrite).ok());
        std::vector<SampleRecord> samples;
        const QDate today = loop.now().date();
        int days = 0;
        for (QDate d = today.addDays(-1); days < 10; d = d.addDays(-1)) {
            if (d.dayOfWeek() > 5) continue;
            ++days;
            for (QTime at(9, 0); at < QTime(16, 0); at = at.addSecs(300)) {
                const QDateTime t(d, at);
                SampleRecord s;
                s.t_ms = t.toMSecsSinceEpoch();
                s.utc_offset_s = t.offsetFromUtc();
                s.kw = 60;
                samples.push_back(s);
            }
        }
        ASSERT_TRUE(store.append_samples(samples).ok());
    }
    start_mqtt();
    cycle();
    ASSERT_FALSE(last_state().isEmpty());
    EXPECT_TRUE(last_state().value(L("last_shed_kw")).isNull());

    // An event while the meter reads 18 kW (its page says 5): 42 kW shed against the baseline.
    command("drclient/hall_b_2/cmd/dr", R"({"minutes": 3})");
    for (int i = 0; i < 12 && (i == 0 || dr.state.DR_Active); ++i) cycle_next_minute();
    ASSERT_FALSE(dr.state.DR_Active);
    EXPECT_EQ(last_state().value(L("last_outcome")).toString(), L("completed"));
    cycle_next_minute();
    EXPECT_DOUBLE_EQ(last_state().value(L("last_shed_kw")).toDouble(), 42.0);
    // A refused event measures nothing: the shed stays the last one measured.
    tstat.oids[L("4.1.1")] = L("1");  // HVAC off
    command("drclient/hall_b_2/cmd/dr", R"({"minutes": 2})");
    cycle_next_minute();
    cycle_next_minute();
    EXPECT_EQ(last_state().value(L("last_outcome")).toString(), L("pre-DR refusal"));
    EXPECT_DOUBLE_EQ(last_state().value(L("last_shed_kw")).toDouble(), 42.0);
}

TEST_F(MqttProgramTest, GroupCommandsReachTheSiteOfThatGroupOnly) {
    start_mqtt();
    cycle();
    EXPECT_EQ(command("drclient/group/east_wing/cmd/dr", R"({"minutes":2})").value(L("via")),
              L("group/east_wing"));
    EXPECT_TRUE(bridge.dr_call().has_value());
    EXPECT_TRUE(command("drclient/group/south/cmd/abort", "").isEmpty());
    EXPECT_TRUE(command("drclient/other/cmd/abort", "").isEmpty());
    // Its own replies come back on a subscribed filter and are no command.
    broker.deliver(L("drclient/hall_b_2/cmd/result"), "{}");
    EXPECT_EQ(broker.on(L("drclient/hall_b_2/cmd/result")).size(), 1u);
    EXPECT_TRUE(bridge.dr_call().has_value());
}

struct Refusal {
    const char* topic;
    QByteArray payload;
    const char* reason;
};

TEST_F(MqttProgramTest, MalformedUnknownAndOversizedCommandsAreRefusedAndChangeNothing) {
    start_mqtt();
    cycle();
    const Refusal cases[] = {
        {"drclient/hall_b_2/cmd/dr", "", "malformed"},
        {"drclient/hall_b_2/cmd/dr", "{\"minutes\": 0}", "malformed"},
        {"drclient/hall_b_2/cmd/dr", "{\"minutes\": 2.5}", "malformed"},
        {"drclient/hall_b_2/cmd/dr", "{\"minutes\": \"5\"}", "malformed"},
        {"drclient/hall_b_2/cmd/dr", "{\"minutes\": 1441}", "malformed"},
        {"drclient/hall_b_2/cmd/dr", "{\"minutes\": 5", "malformed"},
        {"drclient/hall_b_2/cmd/dr", "[5]", "malformed"},
        {"drclient/hall_b_2/cmd/enable", "yes", "malformed"},
        {"drclient/hall_b_2/cmd/enable", "", "malformed"},
        {"drclient/hall_b_2/cmd/abort", "now", "malformed"},
        {"drclient/hall_b_2/cmd/dr", "{\"minutes\": 5, \"id\": 7}", "malformed"},
        {"drclient/hall_b_2/cmd/reboot", "", "unknown command"},
        {"drclient/hall_b_2/cmd/dr", "{\"minutes\": 5, \"pad\": \"" + QByteArray(1100, 'x') + "\"}",
         "oversized"},
        {"drclient/hall_b_2/cmd/abort", "", "no event running"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(c.topic) + " " + c.payload.left(40).toStdString());
        const QJsonObject r = command(c.topic, c.payload);
        EXPECT_EQ(r.value(L("result")).toString(), L("refused"));
        EXPECT_EQ(r.value(L("reason")).toString(), L(c.reason));
        EXPECT_FALSE(bridge.dr_call().has_value());
        EXPECT_TRUE(setup.chk_Enable_DR.checked());
    }
    cycle_next_minute();
    EXPECT_FALSE(dr.state.DR_Active);
    EXPECT_TRUE(milestones().isEmpty());
}

TEST_F(MqttProgramTest, DrIsRefusedWhenDisabledOrWithoutPeriodicAccess) {
    start_mqtt();
    cycle();
    setup.chk_Enable_DR.set_checked(false);
    EXPECT_EQ(command("drclient/hall_b_2/cmd/dr", R"({"minutes":2})").value(L("reason")),
              L("DR disabled"));
    setup.chk_Enable_DR.set_checked(true);
    setup.chk_Disable_TSTAT_HTTP.set_checked(true);
    EXPECT_EQ(command("drclient/hall_b_2/cmd/dr", R"({"minutes":2})").value(L("reason")),
              L("periodic access off"));
    EXPECT_FALSE(bridge.dr_call().has_value());
}

TEST_F(MqttProgramTest, TheHvacModeCheckStillRefusesAnEventACommandCalled) {
    start_mqtt();
    cycle();
    tstat.oids[L("4.1.1")] = L("1");  // HVAC off
    EXPECT_EQ(command("drclient/hall_b_2/cmd/dr", R"({"minutes":2})").value(L("result")),
              L("accepted"));
    tstat.requests.clear();
    cycle_next_minute();
    EXPECT_FALSE(dr.state.DR_Active);
    for (const QString& path : tstat.requests) EXPECT_FALSE(path.startsWith(L("/pdp?OID4.1.6")));
    EXPECT_EQ(milestones(), (QStringList{L("called"), L("refused")}));
    // The refused call is dropped, not tried again at every cycle.
    EXPECT_FALSE(bridge.dr_call().has_value());
    EXPECT_EQ(last_state().value(L("last_outcome")).toString(), L("pre-DR refusal"));
}

TEST_F(MqttProgramTest, AbortIsTheUsersAbortAndTheBypassStillHolds) {
    start_mqtt();
    cycle();
    command("drclient/hall_b_2/cmd/dr", R"({"minutes":30})");
    cycle_next_minute();
    ASSERT_TRUE(dr.state.DR_Active);
    EXPECT_EQ(command("drclient/group/north/cmd/abort", "").value(L("result")), L("accepted"));
    EXPECT_TRUE(setup.chk_Abort_DR.checked());
    EXPECT_TRUE(dr.state.Abort_Requested);
    for (int i = 0; i < 12 && dr.state.DR_Active; ++i) cycle_next_minute();
    ASSERT_FALSE(dr.state.DR_Active);
    EXPECT_EQ(milestones(),
              (QStringList{L("called"), L("engaged"), L("abort"), L("restored"), L("completed")}));
    EXPECT_EQ(json(broker.on(L("drclient/hall_b_2/event"))[2].payload).value(L("cause")),
              L("user"));
    EXPECT_EQ(last_state().value(L("last_outcome")).toString(), L("user abort"));
    // The user's abort turns periodic access off, for a command as for a click.
    EXPECT_TRUE(setup.chk_Disable_TSTAT_HTTP.checked());

    // A called event still ends at the bypass temperature.
    setup.chk_Disable_TSTAT_HTTP.set_checked(false);
    command("drclient/hall_b_2/cmd/dr", R"({"minutes":30})");
    cycle_next_minute();
    ASSERT_TRUE(dr.state.DR_Active);
    tstat.oids[L("4.3.2.1")] = L("905");
    for (int i = 0; i < 12 && dr.state.DR_Active; ++i) cycle_next_minute();
    ASSERT_FALSE(dr.state.DR_Active);
    EXPECT_EQ(last_state().value(L("last_outcome")).toString(), L("bypass abort"));
    EXPECT_EQ(tstat.oids[L("4.1.6")], L("780"));  // the setpoint is restored
}

TEST_F(MqttProgramTest, AnOccupantOverrideIsAMilestoneAndItsHoldRefusesDrCalls) {
    start_mqtt();
    cycle();
    command("drclient/hall_b_2/cmd/dr", R"({"minutes":30})");
    cycle_next_minute();
    ASSERT_TRUE(dr.state.DR_Active);
    tstat.oids[L("4.1.6")] = L("740");  // the occupant turns the setpoint down
    for (int i = 0; i < 3 && dr.state.DR_Active; ++i) cycle_next_minute();
    ASSERT_FALSE(dr.state.DR_Active);
    ASSERT_TRUE(milestones().contains(L("override")));
    EXPECT_FALSE(json(broker.on(L("drclient/hall_b_2/event")).back().payload)
                     .value(L("what"))
                     .toString()
                     .isEmpty());
    EXPECT_EQ(last_state().value(L("last_outcome")).toString(), L("overridden by occupant"));
    // The default hold: a call now would engage hours later, so it is refused.
    ASSERT_TRUE(dr.holding_off());
    EXPECT_EQ(command("drclient/hall_b_2/cmd/dr", R"({"minutes":30})").value(L("reason")),
              L("hold-off"));
    EXPECT_FALSE(bridge.dr_call().has_value());
}

TEST_F(MqttProgramTest, EnableWorksTheSwitchButNotDuringAnEvent) {
    start_mqtt();
    cycle();
    EXPECT_EQ(command("drclient/hall_b_2/cmd/enable", "0").value(L("result")), L("accepted"));
    EXPECT_FALSE(setup.chk_Enable_DR.checked());
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Demand Response is Disabled!"));
    EXPECT_EQ(command("drclient/hall_b_2/cmd/enable", "1").value(L("result")), L("accepted"));
    EXPECT_TRUE(setup.chk_Enable_DR.checked());
    command("drclient/hall_b_2/cmd/dr", R"({"minutes":30})");
    cycle_next_minute();
    ASSERT_TRUE(dr.state.DR_Active);
    EXPECT_EQ(command("drclient/hall_b_2/cmd/enable", "0").value(L("reason")),
              L("event already running"));
    EXPECT_TRUE(setup.chk_Enable_DR.checked());
}

TEST_F(MqttProgramTest, BrokerDownRetriesWithBackoffLogsOnceAndKeepsABoundedQueue) {
    broker.broker_up = false;
    const QDateTime began = loop.now();
    start_mqtt("[MQTT_INFO]\r\nENABLED=1\r\nBROKER=b:1\r\nSITE_ID=s\r\n");
    // Retries 1, 2, 4, ... s apart, up to 5 minutes.
    loop.advance(40 * kMinute);
    ASSERT_GE(broker.connect_times.size(), 12u);
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < broker.connect_times.size(); ++i)
        gaps.push_back(broker.connect_times[i] - broker.connect_times[i - 1]);
    EXPECT_EQ(gaps[0], 1000);
    EXPECT_EQ(gaps[1], 2000);
    EXPECT_EQ(gaps[2], 4000);
    EXPECT_EQ(gaps[8], 256000);
    EXPECT_EQ(gaps[9], 300000);
    EXPECT_EQ(gaps.back(), 300000);
    EXPECT_EQ(mqtt_log(),
              QStringList{L("MQTT: broker unreachable (Connection refused), retrying")});
    EXPECT_TRUE(bridge.state_text().contains(L("Connection refused")));

    // The cycle does not wait, and whole events run while it is away.
    meter_body = L("<XML><I_KW_DEL>40</I_KW_DEL></XML>");
    for (int i = 0; i < 400; ++i) cycle_next_minute();
    EXPECT_GT(bridge.dropped(), 0);

    broker.broker_up = true;
    loop.advance(6 * kMinute);
    ASSERT_TRUE(broker.connected);
    // Only the latest state, then at most the fixed count of milestones, oldest dropped.
    EXPECT_EQ(broker.on(L("s/state")).size(), 0u);
    EXPECT_EQ(broker.on(L("drclient/s/state")).size(), 1u);
    const auto events = broker.on(L("drclient/s/event"));
    EXPECT_EQ(events.size(), MqttBridge::kMaxQueued);
    // The newest are kept, in the order they happened.
    const auto time_of = [](const FakeMqttClient::Published& p) {
        return QDateTime::fromString(json(p.payload).value(L("time")).toString(), Qt::ISODate);
    };
    EXPECT_GT(time_of(events.front()), began.addSecs(150 * 60));
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(time_of(events[i - 1]), time_of(events[i]));
    const QStringList log = mqtt_log();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[1], L("MQTT: broker back at b:1 as s"));
    EXPECT_EQ(log[2], L("MQTT: ") + QString::number(bridge.dropped()) +
                          L(" event messages dropped while the broker was away"));

    // A drop under a live connection is one more outage: one line, and one when back.
    broker.drop(L("connection lost"));
    loop.advance(2000);
    EXPECT_TRUE(broker.connected);
    EXPECT_EQ(mqtt_log().mid(3),
              (QStringList{L("MQTT: broker unreachable (connection lost), retrying"),
                           L("MQTT: broker back at b:1 as s")}));
}

TEST_F(MqttProgramTest, NoMessageCarriesTheUserNameOrThePassword) {
    start_mqtt();
    cycle();
    command("drclient/hall_b_2/cmd/dr", R"({"minutes":2})");
    for (int i = 0; i < 8; ++i) cycle_next_minute();
    bridge.stop();
    ASSERT_GT(broker.published.size(), 5u);
    for (const auto& p : broker.published) {
        EXPECT_FALSE(p.payload.contains("s3cret-pw"));
        EXPECT_FALSE(p.payload.contains("site-user"));
    }
    for (const QString& line : run_log.lines) EXPECT_FALSE(line.contains(L("s3cret-pw")));
    // The end says offline itself: a DISCONNECT discards the will.
    EXPECT_EQ(broker.on(L("drclient/hall_b_2/availability")).back().payload, QByteArray("offline"));
    EXPECT_EQ(broker.disconnects, 1);
}

TEST_F(MqttProgramTest, BadBrokerSettingIsOneLineAndNoConnection) {
    start_mqtt("[MQTT_INFO]\r\nENABLED=1\r\nBROKER=host:99999\r\nSITE_ID=s\r\n");
    EXPECT_TRUE(broker.connects.empty());
    EXPECT_EQ(bridge.state(), MqttBridge::State::Failed);
    EXPECT_EQ(mqtt_log(), QStringList{L("MQTT: the broker's port is no number from 1 to 65535")});
}

TEST_F(MqttProgramTest, DiscoveryIsRetainedAtConnectAndAgainAtHomeAssistantsBirth) {
    start_mqtt(
        "[MQTT_INFO]\r\nENABLED=1\r\nBROKER=b\r\nSITE_ID=s\r\nHA_DISCOVERY=1\r\n"
        "HA_PREFIX=ha\r\n");
    const auto configs = [this] {
        std::vector<FakeMqttClient::Published> out;
        for (const auto& p : broker.published)
            if (p.topic.startsWith(L("ha/")) && p.topic.endsWith(L("/config"))) out.push_back(p);
        return out;
    };
    ASSERT_EQ(configs().size(), 10u);
    for (const auto& p : configs()) {
        EXPECT_TRUE(p.retain);
        EXPECT_EQ(json(p.payload).value(L("origin")).toObject().value(L("sw_version")),
                  L(DRA_VERSION));
    }
    EXPECT_TRUE(broker.subscriptions.contains(L("ha/status")));
    // The button calls DR for the setup window's duration.
    for (const auto& p : configs()) {
        if (p.topic == L("ha/button/drclient_s/call_dr/config")) {
            EXPECT_EQ(json(p.payload).value(L("payload_press")).toString(), L(R"({"minutes":5})"));
        }
    }
    broker.deliver(L("ha/status"), "offline");
    EXPECT_EQ(configs().size(), 10u);
    broker.deliver(L("ha/status"), "online");
    EXPECT_EQ(configs().size(), 20u);
    // A birth is no command: no reply.
    EXPECT_TRUE(broker.on(L("drclient/s/cmd/result")).empty());
}

TEST_F(MqttProgramTest, WithoutDiscoveryNothingGoesToHomeAssistant) {
    start_mqtt("[MQTT_INFO]\r\nENABLED=1\r\nBROKER=b\r\nSITE_ID=s\r\n");
    cycle();
    ASSERT_FALSE(broker.published.empty());
    for (const auto& p : broker.published) EXPECT_FALSE(p.topic.startsWith(L("homeassistant/")));
    EXPECT_FALSE(broker.subscriptions.contains(L("homeassistant/status")));
}

TEST_F(MqttProgramTest, TheWindowShowsTheSettingsAndItsSaveReconnectsWithTheNewOnes) {
    start_mqtt("[MQTT_INFO]\r\nENABLED=1\r\nBROKER=b:1\r\nSITE_ID=s\r\nPASS=pw\r\n");
    MqttForm& form = *program.mqtt_form();
    setup.cmd_MQTT.click();
    EXPECT_TRUE(form.visible());
    EXPECT_EQ(form.txt_Broker.text(), L("b:1"));
    EXPECT_TRUE(form.txt_MQTT_Pass.is_password());
    EXPECT_EQ(form.lbl_MQTT_State.text(), L("State: connected to b:1 as s"));
    form.cmd_MQTT_Close.click();
    EXPECT_FALSE(form.visible());
    EXPECT_TRUE(tray.trigger_menu_item(L("MQTT...")));
    EXPECT_TRUE(form.visible());

    form.txt_Broker.type_text(L("other:2"));
    form.txt_Groups.type_text(L("North, north ,Gym/1"));
    form.cmd_MQTT_Save.click();
    loop.advance(0);
    ASSERT_EQ(broker.connects.size(), 2u);
    EXPECT_EQ(broker.connects[1].host, L("other"));
    EXPECT_EQ(broker.connects[1].pass, L("pw"));
    EXPECT_EQ(bridge.settings().groups, (QStringList{L("north"), L("gym_1")}));
    EXPECT_EQ(form.lbl_MQTT_State.text(), L("State: connected to other:2 as s"));
    // The file holds the new broker, the password sealed.
    QFile f(ini.Ini_File_Path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("BROKER=other:2"));
    EXPECT_FALSE(bytes.contains("PASS=pw"));

    // Off: the site says offline and goes.
    form.chk_MQTT_Enabled.set_checked(false);
    form.cmd_MQTT_Save.click();
    EXPECT_EQ(bridge.state(), MqttBridge::State::Off);
    EXPECT_EQ(broker.on(L("drclient/s/availability")).back().payload, QByteArray("offline"));
    EXPECT_EQ(form.lbl_MQTT_State.text(), L("State: off"));
}

TEST_F(MqttProgramTest, TheFleetFollowsOtherSitesAndSendsToSitesAndGroups) {
    start_mqtt("[MQTT_INFO]\r\nENABLED=1\r\nBROKER=b\r\nSITE_ID=s\r\n");
    FleetWindow& fleet = *program.fleet_window();
    EXPECT_TRUE(tray.trigger_menu_item(L("Fleet...")));
    EXPECT_TRUE(fleet.visible());
    EXPECT_TRUE(broker.subscriptions.contains(L("drclient/+/state")));
    broker.deliver(L("drclient/gym/state"), R"({"dr_state":"idle","kw":20})");
    broker.deliver(L("drclient/gym/availability"), "online");
    ASSERT_NE(fleet.model().site(L("gym")), nullptr);
    EXPECT_TRUE(fleet.model().site(L("gym"))->online);

    fleet.call_dr({L("gym"), L("annex"), L("bad/site")}, 30);
    ASSERT_EQ(broker.on(L("drclient/gym/cmd/dr")).size(), 1u);
    EXPECT_EQ(broker.on(L("drclient/gym/cmd/dr"))[0].payload, QByteArray(R"({"minutes":30})"));
    EXPECT_FALSE(broker.on(L("drclient/gym/cmd/dr"))[0].retain);
    EXPECT_EQ(broker.on(L("drclient/annex/cmd/dr")).size(), 1u);
    for (const auto& p : broker.published) EXPECT_FALSE(p.topic.contains(L("bad")));
    fleet.abort_group(L("East Wing"));
    EXPECT_EQ(broker.on(L("drclient/group/east_wing/cmd/abort")).size(), 1u);
    fleet.call_dr({}, 30);
    EXPECT_EQ(fleet.status(), L("Select sites or name a group first."));
    // The subscriptions come back with a new connection.
    broker.drop(L("connection lost"));
    loop.advance(1000);
    EXPECT_TRUE(broker.subscriptions.contains(L("drclient/+/availability")));
    broker.broker_up = false;
    broker.drop(L("connection lost"));
    fleet.call_group(L("all"), 5);
    EXPECT_EQ(fleet.status(), L("Not sent: not connected to the broker."));
    fleet.close();
    EXPECT_FALSE(fleet.visible());
}

}  // namespace
}  // namespace dra::test
