#pragma once

#include "dr/dr_observer.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_messages.h"
#include "mqtt/mqtt_settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace dra {

class DrController;
class EventLoop;
class IniFileModule;
class ListBox;
class MeterReader;
class SecretBox;
class SetupForm;
struct TstatValues;

struct MqttBridgeDeps {
    EventLoop& loop;
    MqttClient& client;
    IniFileModule& ini;
    SecretBox& secrets;
    ListBox& log;  // the run log
    DrController& dr;
    SetupForm& setup;  // Enable DR, Abort DR and periodic access: what the commands work through
    const TstatValues& values;
    const MeterReader& meter;
    // The shed of the newest event that measured one (the history's settlement); empty when
    // none has. Asked at the first state and again after history_settled().
    std::function<std::optional<double>()> last_shed_kw;
};

// The site on an MQTT broker: its availability (with the broker's last will), its state after
// every access cycle, a message at each milestone of an event, and the commands it obeys
// through the same controls a user has. Nothing here waits on the broker: a broker that is
// down costs one run-log line an outage, is retried with back-off, and while it is away only
// the latest state and a bounded number of milestones are kept.
class MqttBridge : public DrObserver {
public:
    enum class State { Off, WaitingForSite, Connecting, Connected, Retrying, Failed };

    static constexpr int kMinBackoffS = 1;
    static constexpr int kMaxBackoffS = 300;
    static constexpr std::size_t kMaxQueued = 100;

    explicit MqttBridge(MqttBridgeDeps deps);
    ~MqttBridge() override;
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Reads MQTT_INFO and connects when it is enabled; off, nothing at all happens.
    void start();
    // The program ends: "offline" is published and the connection closed.
    void stop();
    // New settings from the MQTT window: saved, then applied (a connection is made afresh).
    Result<void> apply_settings(const MqttSettings& s);
    const MqttSettings& settings() const { return m_settings; }

    State state() const { return m_state; }
    // "off", "connected to HOST:PORT as SITE", "connecting...", "waiting for ...", "retrying
    // in N s: REASON" or "error: REASON".
    QString state_text() const;
    QString last_error() const { return m_last_error; }
    QString site() const { return m_topics.site; }
    // Milestones dropped since the start because the queue was full while the broker was away.
    int dropped() const { return m_dropped_total; }

    // The hook of the DR step: the minutes of a call a dr command made, until it engaged or
    // was refused.
    std::optional<std::int16_t> dr_call() const { return m_call; }

    // Other sites' messages for the Fleet window: the filters are subscribed now and at every
    // connection, and each message on the prefix goes to the sink. No filters and no sink: none.
    using Sink = std::function<void(const QString& topic, const QByteArray& payload)>;
    void watch(const QStringList& filters, Sink sink);
    // One command to another site or a group (QoS 1, not retained); false when not connected.
    bool send(const QString& topic, const QByteArray& payload);

    // A finished event's baseline was kept: the next state carries its shed.
    void history_settled() { m_shed_known = false; }

    // Told of every change of state or error, for the window.
    std::function<void()> on_changed;

    // DrObserver
    void cycle_finished(const DrCycleReport& report) override;
    void dr_called(DrTrigger trigger) override;
    void pre_dr_refused(PreDrRefusal refusal) override;
    void engaged(std::int16_t raised_setpoint) override;
    void abort_requested(DrAbortCause cause, float inside_temperature) override;
    void restore_failed() override;
    void restored() override;
    void completed(bool aborted) override;
    void overridden(const QString& what) override;
    void recovered(DrRecovery how, const QString& event_start) override;

private:
    struct Queued {
        QString topic;
        QByteArray payload;
    };

    void connect_now();
    void connected();
    void lost(const QString& reason);
    void set_state(State s);
    void log(const QString& line);
    void publish_state();
    void publish_event(const QString& milestone, const QList<QPair<QString, QVariant>>& details);
    void message(const QString& topic, const QByteArray& payload);
    QString ha_status_topic() const;
    void publish_discovery();
    // The refusal reason, empty when the command was carried out.
    QString obey(const ParsedCommand& c);
    SiteState site_state(const DrCycleReport& report) const;
    QString resolve_site() const;

    MqttBridgeDeps d;
    MqttSettings m_settings;
    SiteTopics m_topics;
    QString m_state_topic;  // written once a connection begins, not at every state
    State m_state = State::Off;
    QString m_host;
    int m_port = 0;
    QString m_last_error;
    int m_backoff_s = kMinBackoffS;
    bool m_outage_logged = false;
    bool m_ever_connected = false;
    unsigned m_attempt = 0;  // a retry posted for an older attempt does nothing
    QByteArray m_last_state;
    std::deque<Queued> m_queue;
    int m_dropped = 0;  // since the last connection
    int m_dropped_total = 0;
    std::optional<std::int16_t> m_call;
    QStringList m_watch_filters;
    Sink m_watch_sink;
    bool m_engaged_remote = false;
    DrTrigger m_trigger = DrTrigger::Meter;
    QString m_last_outcome;
    QDateTime m_last_outcome_time;
    DrAbortCause m_abort_cause = DrAbortCause::User;
    bool m_abort_seen = false;
    std::optional<double> m_last_shed;
    bool m_shed_known = false;
};

}  // namespace dra
