#include "mqtt/mqtt_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QVariant>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace dra {

namespace {

QString s(const char* latin1) {
    return QString::fromLatin1(latin1);
}

QJsonValue text_or_null(const QString& t) {
    return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
}

QString iso(const QDateTime& t) {
    return t.isValid() ? t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate) : QString();
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

Error refused(const char* reason) {
    return Error{QString::fromLatin1(reason)};
}

}  // namespace

const char* dr_phase_name(DrPhase p) {
    switch (p) {
        case DrPhase::Idle:
            return "idle";
        case DrPhase::Prepared:
            return "prepared";
        case DrPhase::Curtailment:
            return "curtailment";
        case DrPhase::Uptime:
            return "uptime";
    }
    return "idle";
}

QString hvac_mode_name(std::optional<HvacMode> v) {
    if (!v) return {};
    switch (*v) {
        case HvacMode::Off:
            return s("off");
        case HvacMode::Heat:
            return s("heat");
        case HvacMode::Cool:
            return s("cool");
        case HvacMode::Auto:
            return s("auto");
    }
    return {};
}

QString hvac_action_name(std::optional<HvacState> v) {
    if (!v) return {};
    switch (*v) {
        case HvacState::Off:
            return s("off");
        case HvacState::Heat1stStage:
        case HvacState::Heat2ndStage:
            return s("heating");
        case HvacState::Cool1stStage:
        case HvacState::Cool2ndStage:
            return s("cooling");
        case HvacState::WaitCompressor:
            return s("idle");
        case HvacState::AtDeviceReset:
        case HvacState::RelayReset:
            break;
    }
    return {};
}

QString fan_mode_name(std::optional<FanMode> v) {
    if (!v) return {};
    switch (*v) {
        case FanMode::Auto:
            return s("auto");
        case FanMode::AlwaysOn:
            return s("on");
        case FanMode::AutoSchedule:
            return s("auto_schedule");
    }
    return {};
}

QString fan_state_name(std::optional<FanState> v) {
    if (!v) return {};
    switch (*v) {
        case FanState::Off:
            return s("off");
        case FanState::On:
            return s("on");
        case FanState::AtReset:
            break;
    }
    return {};
}

namespace {

// The state goes out after every cycle: it is written straight into its bytes, as Qt's JSON
// writer would write it (the keys in its order, its numbers and escapes), without building a
// document first, which cost more than the rest of MQTT's work in a cycle.
class StateWriter {
public:
    StateWriter() { m_out.reserve(512); }
    void key(const char* name) {
        m_out += m_first ? "{\"" : ",\"";
        m_first = false;
        m_out += name;
        m_out += "\":";
    }
    void null() { m_out += "null"; }
    void boolean(bool v) { m_out += v ? "true" : "false"; }
    void integer(int v) { m_out += std::to_string(v); }
    void number(const std::optional<double>& v) {
        if (!v || !std::isfinite(*v)) return null();
        const QByteArray n =
            QByteArray::number(std::round(*v * 100) / 100, 'g', QLocale::FloatingPointShortest);
        m_out.append(n.constData(), static_cast<std::size_t>(n.size()));
    }
    void text(const QString& t) {
        if (t.isEmpty()) return null();
        m_out += '"';
        for (const char c : t.toUtf8()) {
            const auto u = static_cast<unsigned char>(c);
            switch (c) {
                case '"':
                    m_out += "\\\"";
                    break;
                case '\\':
                    m_out += "\\\\";
                    break;
                case '\b':
                    m_out += "\\b";
                    break;
                case '\f':
                    m_out += "\\f";
                    break;
                case '\n':
                    m_out += "\\n";
                    break;
                case '\r':
                    m_out += "\\r";
                    break;
                case '\t':
                    m_out += "\\t";
                    break;
                default:
                    if (u < 0x20) {
                        static const char hex[] = "0123456789abcdef";
                        m_out += "\\u00";
                        m_out += hex[u >> 4];
                        m_out += hex[u & 0xf];
                    } else {
                        m_out += c;
                    }
            }
        }
        m_out += '"';
    }
    // ISO 8601 at the time's own offset, as QDateTime writes it ("Z" for UTC). Its date and
    // time are already the wall clock of its own offset; only the offset itself needs a look
    // at the system's time zone, which costs a file status call each.
    void time(const QDateTime& t) {
        if (!t.isValid()) return null();
        const int offset_s = t.offsetFromUtc();
        const QDate d = t.date();
        const QTime c = t.time();
        char buf[40];
        int n = std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02dT%02d:%02d:%02d", d.year(),
                              d.month(), d.day(), c.hour(), c.minute(), c.second());
        const int a = std::abs(offset_s) / 60;
        if (offset_s == 0)
            n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "Z\"");
        else
            n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%c%02d:%02d\"",
                               offset_s < 0 ? '-' : '+', a / 60, a % 60);
        m_out.append(buf, static_cast<std::size_t>(n));
    }
    QByteArray finish() {
        m_out += '}';
        return QByteArray(m_out.data(), static_cast<qsizetype>(m_out.size()));
    }

private:
    // A std::string, whose appends are inline: QByteArray's go through its general insert,
    // which was most of what writing a state cost.
    std::string m_out;
    bool m_first = true;
};

}  // namespace

QByteArray state_json(const SiteState& st) {
    StateWriter w;
    w.key("cool_setpoint_f");
    w.number(st.cool_setpoint_f);
    w.key("countdown_min");
    if (st.countdown_min)
        w.integer(*st.countdown_min);
    else
        w.null();
    w.key("dr_active");
    w.boolean(st.phase == DrPhase::Curtailment || st.phase == DrPhase::Uptime);
    w.key("dr_enabled");
    w.boolean(st.dr_enabled);
    w.key("dr_state");
    w.text(s(dr_phase_name(st.phase)));
    w.key("fan_mode");
    w.text(fan_mode_name(st.fan_mode));
    w.key("fan_state");
    w.text(fan_state_name(st.fan_state));
    w.key("hvac_action");
    w.text(hvac_action_name(st.hvac_state));
    w.key("hvac_mode");
    w.text(hvac_mode_name(st.hvac_mode));
    w.key("inside_temp_f");
    w.number(st.inside_temp_f);
    w.key("kw");
    w.number(st.kw);
    w.key("last_outcome");
    w.text(st.last_outcome);
    w.key("last_outcome_time");
    w.time(st.last_outcome_time);
    w.key("last_shed_kw");
    w.number(st.last_shed_kw);
    w.key("time");
    w.time(st.time);
    return w.finish();
}

QByteArray event_json(const QString& milestone, const QDateTime& time,
                      const QList<QPair<QString, QVariant>>& details) {
    QJsonObject o;
    o[s("milestone")] = milestone;
    o[s("time")] = text_or_null(iso(time));
    for (const auto& [key, value] : details) o[key] = QJsonValue::fromVariant(value);
    return compact(o);
}

Result<ParsedCommand> parse_command(const QString& name, const QByteArray& payload) {
    ParsedCommand c;
    if (name == QLatin1String("abort"))
        c.command = MqttCommand::Abort;
    else if (name == QLatin1String("dr"))
        c.command = MqttCommand::Dr;
    else if (name == QLatin1String("enable"))
        c.command = MqttCommand::Enable;
    else
        return refused(refusal::kUnknown);
    if (payload.size() > kMaxCommandBytes) return refused(refusal::kOversized);

    const QByteArray body = payload.trimmed();
    QJsonObject object;
    bool is_object = false;
    if (body.startsWith('{')) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return refused(refusal::kMalformed);
        object = doc.object();
        is_object = true;
        const QJsonValue id = object.value(s("id"));
        if (!id.isUndefined()) {
            if (!id.isString() || id.toString().size() > 64) return refused(refusal::kMalformed);
            c.id = id.toString();
        }
    }

    switch (c.command) {
        case MqttCommand::Abort:
            if (!body.isEmpty() && !is_object) return refused(refusal::kMalformed);
            return c;
        case MqttCommand::Dr: {
            const QJsonValue minutes = object.value(s("minutes"));
            if (!is_object || !minutes.isDouble()) return refused(refusal::kMalformed);
            const double m = minutes.toDouble();
            if (m != std::floor(m) || m < 1 || m > kMaxCommandMinutes)
                return refused(refusal::kMalformed);
            c.minutes = static_cast<int>(m);
            return c;
        }
        case MqttCommand::Enable:
            if (body == "1")
                c.enable = true;
            else if (body == "0")
                c.enable = false;
            else
                return refused(refusal::kMalformed);
            return c;
    }
    return refused(refusal::kUnknown);
}

QByteArray result_json(const QString& command, const QString& refused_reason, const QString& id,
                       const QString& via) {
    QJsonObject o;
    o[s("command")] = command;
    o[s("result")] = refused_reason.isEmpty() ? s("accepted") : s("refused");
    if (!refused_reason.isEmpty()) o[s("reason")] = refused_reason;
    if (!id.isEmpty()) o[s("id")] = id;
    o[s("via")] = via;
    return compact(o);
}

QStringList SiteTopics::command_filters() const {
    QStringList filters{prefix + QLatin1Char('/') + site + QStringLiteral("/cmd/+")};
    for (const QString& g : groups)
        filters << prefix + QStringLiteral("/group/") + g + QStringLiteral("/cmd/+");
    return filters;
}

std::optional<std::pair<QString, QString>> SiteTopics::command_of(const QString& topic) const {
    const QString head = prefix + QLatin1Char('/');
    if (!topic.startsWith(head)) return std::nullopt;
    const QStringList levels = topic.mid(head.size()).split(QLatin1Char('/'));
    QString via;
    QString name;
    if (levels.size() == 3 && levels[0] == site && levels[1] == QLatin1String("cmd")) {
        via = s("site");
        name = levels[2];
    } else if (levels.size() == 4 && levels[0] == QLatin1String("group") &&
               groups.contains(levels[1]) && levels[2] == QLatin1String("cmd")) {
        via = s("group/") + levels[1];
        name = levels[3];
    } else {
        return std::nullopt;
    }
    // The site's own replies are under cmd/ too; answering them would never end.
    if (name == QLatin1String("result")) return std::nullopt;
    return std::make_pair(name, via);
}

}  // namespace dra
