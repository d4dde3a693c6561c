#include "mqtt/mqtt_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// The words themselves, null for none: the state writes them as they are.
const char* hvac_mode_word(std::optional<HvacMode> v) {
    if (!v) return nullptr;
    switch (*v) {
        case HvacMode::Off:
            return "off";
        case HvacMode::Heat:
            return "heat";
        case HvacMode::Cool:
            return "cool";
        case HvacMode::Auto:
            return "auto";
    }
    return nullptr;
}

const char* hvac_action_word(std::optional<HvacState> v) {
    if (!v) return nullptr;
    switch (*v) {
        case HvacState::Off:
            return "off";
        case HvacState::Heat1stStage:
        case HvacState::Heat2ndStage:
            return "heating";
        case HvacState::Cool1stStage:
        case HvacState::Cool2ndStage:
            return "cooling";
        case HvacState::WaitCompressor:
            return "idle";
        case HvacState::AtDeviceReset:
        case HvacState::RelayReset:
            break;
    }
    return nullptr;
}

const char* fan_mode_word(std::optional<FanMode> v) {
    if (!v) return nullptr;
    switch (*v) {
        case FanMode::Auto:
            return "auto";
        case FanMode::AlwaysOn:
            return "on";
        case FanMode::AutoSchedule:
            return "auto_schedule";
    }
    return nullptr;
}

const char* fan_state_word(std::optional<FanState> v) {
    if (!v) return nullptr;
    switch (*v) {
        case FanState::Off:
            return "off";
        case FanState::On:
            return "on";
        case FanState::AtReset:
            break;
    }
    return nullptr;
}

QString text_of(const char* w) {
    return w ? QString::fromLatin1(w) : QString();
}

}  // namespace

QString hvac_mode_name(std::optional<HvacMode> v) {
    return text_of(hvac_mode_word(v));
}

QString hvac_action_name(std::optional<HvacState> v) {
    return text_of(hvac_action_word(v));
}

QString fan_mode_name(std::optional<FanMode> v) {
    return text_of(fan_mode_word(v));
}

QString fan_state_name(std::optional<FanState> v) {
    return text_of(fan_state_word(v));
}

namespace {

// The state goes out after every cycle: it is written straight into its bytes, as Qt's JSON
// writer would write it (the keys in its order, its numbers and escapes), without building a
// document first, which cost more than the rest of MQTT's work in a cycle.
class StateWriter {
public:
    StateWriter() = default;
    // It points into itself.
    StateWriter(const StateWriter&) = delete;
    StateWriter& operator=(const StateWriter&) = delete;
    void key(const char* name) {
        put(m_first ? '{' : ',');
        m_first = false;
        put('"');
        put(name, std::strlen(name));
        put("\":", 2);
    }
    void null() { put("null", 4); }
    void boolean(bool v) { v ? put("true", 4) : put("false", 5); }
    void integer(long long v) {
        char buf[24];
        int n = 0;
        unsigned long long u =
            v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            buf[sizeof buf - 1 - n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) buf[sizeof buf - 1 - n++] = '-';
        put(buf + sizeof buf - n, static_cast<std::size_t>(n));
    }
    // To the hundredth, as Qt's JSON writer writes it: a whole number up to 2^53 as its digits,
    // any other as the shortest text that reads back as the same double, in exponent form
    // where that is shorter. Below 100000 the shortest text of a hundredth is its digits to at
    // most two places, and the exponent form is never the shorter: written from the hundredths
    // as a whole number, without the library's conversion.
    void number(const std::optional<double>& v) {
        if (!v || !std::isfinite(*v)) return null();
        const double hundredths = std::round(*v * 100);
        if (std::fabs(hundredths) < 1e7) {
            const auto h = static_cast<long long>(hundredths);
            if (h < 0) put('-');
            const long long a = h < 0 ? -h : h;
            integer(a / 100);
            if (const long long cents = a % 100; cents != 0) {
                put('.');
                put(static_cast<char>('0' + cents / 10));
                if (cents % 10 != 0) put(static_cast<char>('0' + cents % 10));
            }
            return;
        }
        const double x = hundredths / 100;
        if (x == std::trunc(x) && std::fabs(x) <= 9007199254740992.0)
            return integer(static_cast<long long>(x));
        const QByteArray n = QByteArray::number(x, 'g', QLocale::FloatingPointShortest);
        put(n.constData(), static_cast<std::size_t>(n.size()));
    }
    void word(const char* w) {
        if (!w) return null();
        put('"');
        put(w, std::strlen(w));
        put('"');
    }
    void text(const QString& t) {
        if (t.isEmpty()) return null();
        put('"');
        // The names and outcomes are plain ASCII, escaped from the text itself; any other
        // text goes through UTF-8 first.
        bool ascii = true;
        for (const QChar c : t) ascii &= c.unicode() < 0x80;
        if (ascii) {
            for (const QChar c : t) escaped(static_cast<char>(c.unicode()));
        } else {
            for (const char c : t.toUtf8()) escaped(c);
        }
        put('"');
    }
    // ISO 8601 at the time's own offset, as QDateTime writes it ("Z" for UTC). Its date and
    // time are already the wall clock of its own offset; only the offset itself needs a look
    // at the system's time zone, which costs a file status call each.
    void time(const QDateTime& t) {
        if (!t.isValid()) return null();
        const int offset_s = t.offsetFromUtc();
        const QDate d = t.date();
        const QTime c = t.time();
        put('"');
        if (d.year() >= 0 && d.year() <= 9999) {
            digits(d.year(), 4);
        } else {
            char buf[16];
            const int n = std::snprintf(buf, sizeof buf, "%04d", d.year());
            put(buf, static_cast<std::size_t>(n));
        }
        put('-');
        digits(d.month(), 2);
        put('-');
        digits(d.day(), 2);
        put('T');
        digits(c.hour(), 2);
        put(':');
        digits(c.minute(), 2);
        put(':');
        digits(c.second(), 2);
        if (offset_s == 0) {
            put('Z');
        } else {
            const int a = std::abs(offset_s) / 60;
            put(offset_s < 0 ? '-' : '+');
            digits(a / 60, 2);
            put(':');
            digits(a % 60, 2);
        }
        put('"');
    }
    QByteArray finish() {
        put('}');
        return QByteArray(m_out, static_cast<qsizetype>(m_len));
    }

private:
    void put(const char* p, std::size_t n) {
        if (m_len + n > m_size) grow(m_len + n);
        std::memcpy(m_out + m_len, p, n);
        m_len += n;
    }
    void grow(std::size_t need) {
        std::string bigger(std::max(m_size * 2, need), '\0');
        std::memcpy(&bigger[0], m_out, m_len);
        m_heap.swap(bigger);
        m_out = &m_heap[0];
        m_size = m_heap.size();
    }
    void put(char c) { put(&c, 1); }
    void digits(int v, int width) {
        char buf[4];
        for (int i = width - 1; i >= 0; --i) {
            buf[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        put(buf, static_cast<std::size_t>(width));
    }
    void escaped(char c) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                return put("\\\"", 2);
            case '\\':
                return put("\\\\", 2);
            case '\b':
                return put("\\b", 2);
            case '\f':
                return put("\\f", 2);
            case '\n':
                return put("\\n", 2);
            case '\r':
                return put("\\r", 2);
            case '\t':
                return put("\\t", 2);
            default:
                if (u < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    const char e[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 0xf]};
                    return put(e, sizeof e);
                }
                put(c);
        }
    }

    // Written into a buffer of its own, on the stack until a long text outgrows it: the appends
    // of QByteArray and std::string are calls into their libraries, each costing more than the
    // bytes it copies.
    char m_stack[640];
    std::string m_heap;
    char* m_out = m_stack;
    std::size_t m_size = sizeof m_stack;
    std::size_t m_len = 0;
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
    w.word(dr_phase_name(st.phase));
    w.key("fan_mode");
    w.word(fan_mode_word(st.fan_mode));
    w.key("fan_state");
    w.word(fan_state_word(st.fan_state));
    w.key("hvac_action");
    w.word(hvac_action_word(st.hvac_state));
    w.key("hvac_mode");
    w.word(hvac_mode_word(st.hvac_mode));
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
