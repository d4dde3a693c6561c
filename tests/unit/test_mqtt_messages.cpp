// The state message, written straight into bytes, against the same object written by Qt's JSON
// writer: the same bytes for every kind of value it carries.

#include "mqtt/mqtt_messages.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace dra::test {
namespace {

QJsonValue number(const std::optional<double>& v) {
    if (!v || !std::isfinite(*v)) return QJsonValue(QJsonValue::Null);
    return QJsonValue(std::round(*v * 100) / 100);
}

QJsonValue text(const QString& t) {
    return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
}

QString iso(const QDateTime& t) {
    return t.isValid() ? t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate) : QString();
}

// What the message holds, as a document of Qt's.
QByteArray by_qt(const SiteState& st) {
    QJsonObject o;
    o[L("time")] = text(iso(st.time));
    o[L("kw")] = number(st.kw);
    o[L("inside_temp_f")] = number(st.inside_temp_f);
    o[L("cool_setpoint_f")] = number(st.cool_setpoint_f);
    o[L("hvac_mode")] = text(hvac_mode_name(st.hvac_mode));
    o[L("hvac_action")] = text(hvac_action_name(st.hvac_state));
    o[L("fan_mode")] = text(fan_mode_name(st.fan_mode));
    o[L("fan_state")] = text(fan_state_name(st.fan_state));
    o[L("dr_enabled")] = st.dr_enabled;
    o[L("dr_state")] = QString::fromLatin1(dr_phase_name(st.phase));
    o[L("dr_active")] = st.phase == DrPhase::Curtailment || st.phase == DrPhase::Uptime;
    o[L("countdown_min")] =
        st.countdown_min ? QJsonValue(*st.countdown_min) : QJsonValue(QJsonValue::Null);
    o[L("last_outcome")] = text(st.last_outcome);
    o[L("last_outcome_time")] = text(iso(st.last_outcome_time));
    o[L("last_shed_kw")] = number(st.last_shed_kw);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TEST(MqttStateMessage, IsTheDocumentQtWouldWrite) {
    const QDateTime summer(QDate(2026, 7, 15), QTime(14, 5, 9), QTimeZone(-4 * 3600));
    const QDateTime utc(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    struct Case {
        const char* what;
        SiteState st;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing read", SiteState{}});
    {
        SiteState st;
        st.time = summer;
        st.kw = 54;
        st.inside_temp_f = 76.5;
        st.cool_setpoint_f = 78.0;
        st.hvac_mode = HvacMode::Cool;
        st.hvac_state = HvacState::Cool1stStage;
        st.fan_mode = FanMode::AlwaysOn;
        st.fan_state = FanState::On;
        st.dr_enabled = true;
        st.phase = DrPhase::Curtailment;
        st.countdown_min = 45;
        st.last_outcome = L("user abort");
        st.last_outcome_time = utc;
        st.last_shed_kw = 34.2;
        cases.push_back({"an event running", st});
    }
    {
        SiteState st;
        st.time = utc;
        st.kw = 0.004;               // rounds to 0
        st.inside_temp_f = -12.345;  // to -12.35 or -12.34, as the rounding does
        st.cool_setpoint_f = 1e7 / 3;
        st.last_shed_kw = std::numeric_limits<double>::infinity();
        st.phase = DrPhase::Uptime;
        st.countdown_min = 0;
        st.hvac_state = HvacState::AtDeviceReset;  // no name: null
        cases.push_back({"numbers at the edges", st});
    }
    {
        SiteState st;
        st.kw = std::numeric_limits<double>::quiet_NaN();
        st.phase = DrPhase::Prepared;
        // No outcome has such words, but whatever is there must stay one string.
        st.last_outcome = QString::fromUtf8(
            "quote \" backslash \\ tab\t nl\n cr\r bs\b ff\f bell\x07 "
            "unit\x1f del\x7f \xc2\xb0"
            "F \xe2\x82\xac \xf0\x9f\x8c\xa1");
        cases.push_back({"text that needs escapes", st});
    }
    {
        // Longer than the writer's first buffer: it grows, nothing is lost.
        SiteState st;
        st.time = utc;
        st.last_outcome = QString(700, QLatin1Char('x')) + QStringLiteral("\" end");
        cases.push_back({"a long text", st});
    }
    {
        // Times at other offsets, the program's own local time, and a fraction of a second.
        SiteState st;
        st.time = QDateTime(QDate(2026, 3, 8), QTime(23, 59, 59, 999), QTimeZone(5 * 3600 + 1800));
        st.last_outcome = L("completed");
        st.last_outcome_time = QDateTime(QDate(2026, 11, 1), QTime(1, 30), Qt::LocalTime);
        cases.push_back({"other offsets", st});
        st.time = QDateTime(QDate(1999, 12, 31), QTime(0, 0), QTimeZone(0));
        st.last_outcome_time = QDateTime(QDate(2026, 7, 15), QTime(9, 1, 2), Qt::LocalTime);
        cases.push_back({"offset zero and local summer", st});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray mine = state_json(c.st);
        EXPECT_EQ(mine, by_qt(c.st));
        QJsonParseError e{};
        QJsonDocument::fromJson(mine, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError);
    }
}

// Numbers are written from their hundredths up to 100000, and whole numbers up to 2^53 from
// their digits: the text is Qt's at every size, sign and rounding edge.
TEST(MqttStateMessage, NumbersAreQtsAtEveryMagnitude) {
    std::vector<double> values = {
        0.0,       -0.0,    0.004,    -0.004,    0.005,     -0.005,     0.01,   -0.01,   0.1,
        0.105,     0.99,    0.999,    1,         -1,        9.995,      10,     99.99,   100.5,
        10000,     -10000,  99999.99, 99999.994, 99999.995, -99999.995, 100000, -100000, 100000.01,
        123456.78, 1e7 / 3, 1e15,     1e16,      -1e20,     1e300,      5e-324, 2.5,     -2.5};
    std::mt19937_64 random(20261230);
    for (int magnitude = -3; magnitude <= 8; ++magnitude) {
        std::uniform_real_distribution<double> spread(-10, 10);
        for (int i = 0; i < 3000; ++i) values.push_back(spread(random) * std::pow(10.0, magnitude));
    }
    int differ = 0;
    for (const double v : values) {
        SiteState st;
        st.kw = v;
        const QByteArray mine = state_json(st);
        const QByteArray qt = by_qt(st);
        if (mine != qt && ++differ <= 5)
            ADD_FAILURE() << "kw " << v << ": " << mine.constData() << " against Qt's "
                          << qt.constData();
    }
    EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace dra::test
