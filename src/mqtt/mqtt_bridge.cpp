#include "mqtt/mqtt_bridge.h"

#include "mqtt/mqtt_discovery.h"

#include "dr/dr_controller.h"
#include "forms/setup_form.h"
#include "meter/meter_reader.h"
#include "platform/control.h"
#include "platform/event_loop.h"
#include "platform/text.h"
#include "thermostat/oid_catalogue.h"
#include "thermostat/tstat_values.h"

#include <QVariant>
#include <algorithm>
#include <utility>

namespace dra {

namespace {

const char* trigger_name(DrTrigger t) {
    switch (t) {
        case DrTrigger::Domain:
            return "domain";
        case DrTrigger::Meter:
            return "meter";
        case DrTrigger::ThresholdZero:
            return "threshold zero";
        case DrTrigger::External:
            return "openadr";
        case DrTrigger::Remote:
            return "mqtt";
    }
    return "meter";
}

const char* cause_name(DrAbortCause c) {
    switch (c) {
        case DrAbortCause::User:
            return "user";
        case DrAbortCause::Bypass:
            return "bypass";
        case DrAbortCause::External:
            return "external";
    }
    return "user";
}

}  // namespace

MqttBridge::MqttBridge(MqttBridgeDeps deps) : d(std::move(deps)) {
    d.client.on_connected = [this] { connected(); };
    d.client.on_lost = [this](const QString& reason) { lost(reason); };
    d.client.on_message = [this](const QString& topic, const QByteArray& payload) {
        message(topic, payload);
    };
}

MqttBridge::~MqttBridge() {
    d.client.on_connected = nullptr;
    d.client.on_lost = nullptr;
    d.client.on_message = nullptr;
}

void MqttBridge::log(const QString& line) {
    d.log.add_item(s("MQTT: ") + line);
}

void MqttBridge::set_state(State st) {
    m_state = st;
    if (on_changed) on_changed();
}

void MqttBridge::start() {
    m_settings = MqttSettings::load(d.ini, d.secrets);
    if (!m_settings.enabled) return;
    connect_now();
}

QString MqttBridge::resolve_site() const {
    const QString own = topic_safe(m_settings.site_id);
    return own.isEmpty() ? topic_safe(d.values.reading.device_name) : own;
}

void MqttBridge::connect_now() {
    ++m_attempt;
    const Result<std::pair<QString, int>> where = m_settings.host_port();
    if (!where) {
        m_last_error = where.error().reason;
        log(m_last_error);
        return set_state(State::Failed);
    }
    m_host = where.value().first;
    m_port = where.value().second;
    m_topics = SiteTopics{m_settings.prefix(), resolve_site(), m_settings.groups};
    m_state_topic = m_topics.state();
    // Without a site id of its own the site waits for the thermostat to name itself.
    if (m_topics.site.isEmpty()) return set_state(State::WaitingForSite);

    MqttConnectOptions o;
    o.host = m_host;
    o.port = m_port;
    o.client_id = s("drclient-") + m_topics.site;
    o.tls = m_settings.tls;
    o.ca = m_settings.ca;
    o.cert = m_settings.cert;
    o.key = m_settings.key;
    o.user = m_settings.user;
    o.pass = m_settings.pass;
    o.will = MqttWill{m_topics.availability(), QByteArrayLiteral("offline"), 1, true};
    set_state(State::Connecting);
    d.client.connect(o);
}

void MqttBridge::connected() {
    const bool back = m_outage_logged;
    if (!m_ever_connected || back)
        log((back ? s("broker back at ") : s("connected to ")) + m_host + QLatin1Char(':') +
            QString::number(m_port) + s(" as ") + m_topics.site);
    m_ever_connected = true;
    m_outage_logged = false;
    m_backoff_s = kMinBackoffS;
    m_last_error.clear();
    d.client.publish(m_topics.availability(), QByteArrayLiteral("online"), 1, true);
    for (const QString& filter : m_topics.command_filters()) d.client.subscribe(filter, 1);
    if (m_settings.ha_discovery) {
        publish_discovery();
        d.client.subscribe(ha_status_topic(), 1);
    }
    if (!m_last_state.isEmpty()) publish_state();
    for (const QString& filter : m_watch_filters) d.client.subscribe(filter, 1);
    while (!m_queue.empty()) {
        const Queued q = m_queue.front();
        m_queue.pop_front();
        d.client.publish(q.topic, q.payload, 1, false);
    }
    if (m_dropped > 0)
        log(QString::number(m_dropped) + s(" event messages dropped while the broker was away"));
    m_dropped = 0;
    set_state(State::Connected);
}

void MqttBridge::lost(const QString& reason) {
    m_last_error = reason;
    if (!m_outage_logged) {
        log(s("broker unreachable (") + reason + s("), retrying"));
        m_outage_logged = true;
    }
    const int delay_s = m_backoff_s;
    m_backoff_s = std::min(m_backoff_s * 2, kMaxBackoffS);
    const unsigned attempt = m_attempt;
    d.loop.post(delay_s * 1000, [this, attempt] {
        if (attempt == m_attempt && m_state == State::Retrying) connect_now();
    });
    set_state(State::Retrying);
}

void MqttBridge::stop() {
    ++m_attempt;
    if (m_state == State::Connected) {
        d.client.publish(m_topics.availability(), QByteArrayLiteral("offline"), 1, true);
        d.client.disconnect();
    } else if (m_state != State::Off) {
        d.client.disconnect();
    }
    m_state = State::Off;
}

Result<void> MqttBridge::apply_settings(const MqttSettings& next) {
    if (Result<void> saved = next.save(d.ini, d.secrets); !saved) return saved;
    stop();
    m_settings = next;
    m_outage_logged = false;
    m_ever_connected = false;
    m_backoff_s = kMinBackoffS;
    m_last_error.clear();
    if (m_settings.enabled)
        connect_now();
    else
        set_state(State::Off);
    return {};
}

QString MqttBridge::state_text() const {
    switch (m_state) {
        case State::Off:
            return s("off");
        case State::WaitingForSite:
            return s("waiting for the thermostat's device name (no SITE_ID)");
        case State::Connecting:
            return s("connecting to ") + m_host + QLatin1Char(':') + QString::number(m_port) +
                   s("...");
        case State::Connected:
            return s("connected to ") + m_host + QLatin1Char(':') + QString::number(m_port) +
                   s(" as ") + m_topics.site;
        case State::Retrying:
            return s("retrying: ") + m_last_error;
        case State::Failed:
            return s("error: ") + m_last_error;
    }
    return {};
}

// At QoS 0: each cycle's state replaces the one before, and a connection that was lost
// publishes the latest once it is back, so an acknowledgement would buy nothing but a wake-up of
// the program for every state.
void MqttBridge::publish_state() {
    d.client.publish(m_state_topic, m_last_state, 0, true);
}

void MqttBridge::publish_event(const QString& milestone,
                               const QList<QPair<QString, QVariant>>& details) {
    if (m_state == State::Off || m_state == State::Failed) return;
    const QByteArray payload = event_json(milestone, d.loop.now_at_offset(), details);
    if (m_state == State::Connected && d.client.publish(m_topics.event(), payload, 1, false))
        return;
    if (m_state == State::WaitingForSite) return;
    m_queue.push_back({m_topics.event(), payload});
    while (m_queue.size() > kMaxQueued) {
        m_queue.pop_front();
        ++m_dropped;
        ++m_dropped_total;
    }
}

SiteState MqttBridge::site_state(const DrCycleReport& report) const {
    const auto failed = [&](TstatOid oid) {
        return std::find(report.failed_reads.begin(), report.failed_reads.end(), oid) !=
               report.failed_reads.end();
    };
    const DR_Event_State& st = d.dr.state;
    const TstatReading& t = report.thermostat;
    SiteState out;
    out.time = d.loop.now_at_offset();
    if (report.meter_kw) out.kw = *report.meter_kw;
    // The reading keeps a temperature until a reply gives a new one: a read that failed in this
    // cycle says nothing about now.
    if (!failed(TstatOid::InsideTemperature)) out.inside_temp_f = t.inside_temperature_f;
    if (!failed(TstatOid::CurrentCoolSetback) && t.cool_setpoint)
        out.cool_setpoint_f = *t.cool_setpoint / 10.0;
    out.hvac_mode = t.hvac_mode;
    out.hvac_state = t.hvac_state;
    out.fan_mode = t.fan_mode;
    out.fan_state = t.fan_state;
    out.dr_enabled = d.setup.chk_Enable_DR.checked();
    if (st.DR_Active)
        out.phase = st.Restore_Done ? DrPhase::Uptime : DrPhase::Curtailment;
    else
        out.phase = st.Pre_DR_Done ? DrPhase::Prepared : DrPhase::Idle;
    if (st.DR_Active) out.countdown_min = std::max<int>(0, st.DR_Countdown);
    out.last_outcome = m_last_outcome;
    out.last_outcome_time = m_last_outcome_time;
    out.last_shed_kw = m_last_shed;
    return out;
}

void MqttBridge::cycle_finished(const DrCycleReport& report) {
    if (m_state == State::Off || m_state == State::Failed) return;
    if (m_state == State::WaitingForSite) {
        if (resolve_site().isEmpty()) return;
        connect_now();
    }
    if (!m_shed_known) {
        m_last_shed = d.last_shed_kw ? d.last_shed_kw() : std::nullopt;
        m_shed_known = true;
    }
    m_last_state = state_json(site_state(report));
    if (m_state == State::Connected) publish_state();
}

void MqttBridge::dr_called(DrTrigger trigger) {
    // Every due cycle of an event calls the DR step; the milestone is its first.
    if (d.dr.state.DR_Active || d.dr.state.Pre_DR_Done) return;
    m_trigger = trigger;
    publish_event(s("called"), {{s("trigger"), s(trigger_name(trigger))}});
}

void MqttBridge::pre_dr_refused(PreDrRefusal refusal) {
    if (m_trigger == DrTrigger::Remote) m_call.reset();
    m_last_outcome = s("pre-DR refusal");
    m_last_outcome_time = d.loop.now_at_offset();
    publish_event(s("refused"), {{s("code"), pre_dr_refusal_code(refusal)},
                                 {s("text"), pre_dr_refusal_text(refusal)}});
}

void MqttBridge::engaged(std::int16_t raised_setpoint) {
    // The event holds itself from here; the call is spent.
    m_engaged_remote = m_trigger == DrTrigger::Remote;
    if (m_engaged_remote) m_call.reset();
    m_abort_seen = false;
    publish_event(s("engaged"), {{s("trigger"), s(trigger_name(m_trigger))},
                                 {s("setpoint_f"), raised_setpoint / 10.0},
                                 {s("countdown_min"), d.dr.state.DR_Countdown}});
}

void MqttBridge::abort_requested(DrAbortCause cause, float inside_temperature) {
    m_abort_seen = true;
    m_abort_cause = cause;
    publish_event(s("abort"), {{s("cause"), s(cause_name(cause))},
                               {s("inside_temp_f"), static_cast<double>(inside_temperature)}});
}

void MqttBridge::restore_failed() {
    publish_event(s("restore failed"), {});
}

void MqttBridge::restored() {
    publish_event(s("restored"), {});
}

void MqttBridge::completed(bool aborted) {
    QString outcome = s("completed");
    if (aborted && m_abort_seen) outcome = s(cause_name(m_abort_cause)) + s(" abort");
    m_last_outcome = outcome;
    m_last_outcome_time = d.loop.now_at_offset();
    m_abort_seen = false;
    publish_event(s("completed"), {{s("outcome"), outcome}});
}

void MqttBridge::overridden(const QString& what) {
    m_last_outcome = s("overridden by occupant");
    m_last_outcome_time = d.loop.now_at_offset();
    m_abort_seen = false;
    publish_event(s("override"), {{s("what"), what}});
}

void MqttBridge::recovered(DrRecovery how, const QString& event_start) {
    publish_event(s("recovered"),
                  {{s("how"), how == DrRecovery::AtStartup ? s("recovered at start-up")
                                                           : s("restored at session end")},
                   {s("event_start"), event_start}});
}

QString MqttBridge::ha_status_topic() const {
    return m_settings.discovery_prefix() + s("/status");
}

void MqttBridge::publish_discovery() {
    DiscoverySite site{
        m_topics, m_settings.discovery_prefix(), d.values.reading.device_name,
        std::clamp<int>(cint(d.setup.txt_Compressor_OFF_Duration.text()), 1, kMaxCommandMinutes),
        QStringLiteral(DRA_VERSION)};
    for (const DiscoveryConfig& c : discovery_configs(site))
        d.client.publish(c.topic, c.payload, 1, true);
}

void MqttBridge::watch(const QStringList& filters, Sink sink) {
    m_watch_filters = filters;
    m_watch_sink = std::move(sink);
    if (m_state == State::Connected)
        for (const QString& filter : m_watch_filters) d.client.subscribe(filter, 1);
}

bool MqttBridge::send(const QString& topic, const QByteArray& payload) {
    return m_state == State::Connected && d.client.publish(topic, payload, 1, false);
}

void MqttBridge::message(const QString& topic, const QByteArray& payload) {
    if (m_watch_sink && topic.startsWith(m_topics.prefix + QLatin1Char('/')))
        m_watch_sink(topic, payload);
    // Home Assistant's birth message: it has started afresh and needs the configs again.
    if (m_settings.ha_discovery && topic == ha_status_topic()) {
        if (payload == "online" && m_state == State::Connected) publish_discovery();
        return;
    }
    const auto command = m_topics.command_of(topic);
    if (!command) return;
    const auto& [name, via] = *command;
    QString reason;
    QString id;
    const Result<ParsedCommand> parsed = parse_command(name, payload);
    if (!parsed) {
        reason = parsed.error().reason;
    } else {
        id = parsed.value().id;
        reason = obey(parsed.value());
    }
    log(s("command ") + name.left(32) + s(" via ") + via + s(": ") +
        (reason.isEmpty() ? s("accepted") : s("refused, ") + reason));
    if (m_state == State::Connected)
        d.client.publish(m_topics.result(), result_json(name.left(32), reason, id, via), 1, false);
}

QString MqttBridge::obey(const ParsedCommand& c) {
    const DR_Event_State& st = d.dr.state;
    switch (c.command) {
        case MqttCommand::Abort:
            // A call not yet taken up is withdrawn; an event is aborted as the user does it.
            if (!st.DR_Active) {
                if (!m_call) return s(refusal::kNoEvent);
                m_call.reset();
                return {};
            }
            if (!d.setup.chk_Abort_DR.checked()) d.setup.chk_Abort_DR.set_checked(true);
            return {};
        case MqttCommand::Dr:
            if (st.DR_Active || st.Pre_DR_Done || m_call) return s(refusal::kRunning);
            if (!d.setup.chk_Enable_DR.checked()) return s(refusal::kDrDisabled);
            // After an occupant override no event engages for a while; a call would wait and
            // engage hours later, unasked.
            if (d.dr.holding_off()) return s(refusal::kHoldOff);
            if (d.setup.chk_Disable_TSTAT_HTTP.checked()) return s(refusal::kAccessOff);
            m_call = static_cast<std::int16_t>(c.minutes);
            return {};
        case MqttCommand::Enable:
            // The switch is locked during an event, for the user and for a command alike.
            if (!d.setup.chk_Enable_DR.enabled() || st.DR_Active) return s(refusal::kRunning);
            if (!c.enable) m_call.reset();
            d.setup.chk_Enable_DR.set_checked(c.enable);
            return {};
    }
    return s(refusal::kUnknown);
}

}  // namespace dra
