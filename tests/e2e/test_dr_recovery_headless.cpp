// drclient-headless against drsim, on a fast clock: a DR event cut short by SIGKILL at each
// moment of the event is finished by the next start, and a SIGTERM during the curtailment
// restores the thermostat before the process ends.

#include "drsim_process.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

namespace dra {
namespace {

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("s3cret-pw");
const QString kScale = QStringLiteral("60");

// One run of the headless program on an app folder; its trace is read event by event.
class Host {
public:
    Host(const QString& app_dir, const QString& config_home, const QString& scale,
         const QStringList& extra = {}) {
        e2e::start_headless(m_process, app_dir, config_home,
                            QStringList{QStringLiteral("--time-scale"), scale} + extra);
        started = m_process.waitForStarted(5000);
    }
    ~Host() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Reads trace events until one satisfies want (true) or the wall-clock limit passes.
    bool until(const std::function<bool(const QJsonObject&)>& want, int limit_ms = 60000) {
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < limit_ms) {
            while (m_process.canReadLine()) {
                const QByteArray raw = m_process.readLine();
                const QJsonObject ev = QJsonDocument::fromJson(raw).object();
                const QString kind = ev.value(QStringLiteral("ev")).toString();
                if (kind == QLatin1String("log") || kind == QLatin1String("http"))
                    seen += QString::fromUtf8(raw);
                if (ev.value(QStringLiteral("ev")).toString() == QLatin1String("end")) ended = true;
                if (want(ev)) return true;
            }
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning &&
                !m_process.canReadLine())
                return false;
        }
        return false;
    }
    void kill() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    void terminate() { m_process.terminate(); }
    bool finished(int ms) { return m_process.waitForFinished(ms); }

    bool started = false;
    bool ended = false;
    QString seen;  // the run log and the requests, for a failure's message

private:
    QProcess m_process;
};

bool is(const QJsonObject& ev, const char* kind) {
    return ev.value(QStringLiteral("ev")).toString() == QLatin1String(kind);
}
bool sent(const QJsonObject& ev, const char* path) {
    return is(ev, "http") && ev.value(QStringLiteral("ok")).toBool() &&
           ev.value(QStringLiteral("url")).toString().endsWith(QLatin1String(path));
}
bool logged(const QJsonObject& ev, const QString& line) {
    return is(ev, "log") && ev.value(QStringLiteral("line")).toString().startsWith(line);
}

// drsim on loopback: the thermostat at 78.0 in COOL with the fan in Auto, the domain asking
// for DR.
class Simulator : public e2e::DrsimProcess {
public:
    Simulator() : DrsimProcess(e2e::domain_event_args(kUser, kScale), kPassword) {}
};

void make_app_dir(const QString& app_dir, const Simulator& sim) {
    e2e::make_app_dir(app_dir, e2e::drsim_settings(sim, kUser, kPassword));
}
using e2e::rovo;

struct Moment {
    const char* name;
    std::function<bool(const QJsonObject&)> reached;
};

void PrintTo(const Moment& m, std::ostream* os) {
    *os << m.name;
}

class KilledEventTest : public ::testing::TestWithParam<Moment> {};

TEST_P(KilledEventTest, NextStartPutsTheThermostatBackWithinItsFirstMinute) {
    Simulator sim;
    ASSERT_FALSE(sim.address("tstat").isEmpty()) << "drsim did not start";
    QTemporaryDir app_dir, config_home;
    ASSERT_TRUE(app_dir.isValid() && config_home.isValid());
    make_app_dir(app_dir.path(), sim);

    {
        Host first(app_dir.path(), config_home.path(), kScale);
        ASSERT_TRUE(first.started);
        int countdowns = 0;
        const auto reached = GetParam().reached;
        ASSERT_TRUE(first.until([&](const QJsonObject& ev) {
            if (is(ev, "set") &&
                ev.value(QStringLiteral("ctl")).toString() ==
                    QLatin1String("frmVEXA_TStat.txt_Automation") &&
                ev.value(QStringLiteral("value"))
                    .toString()
                    .startsWith(QLatin1String("Status: Demand Response Engaged! Countdown: ")))
                ++countdowns;
            return reached(ev) || (QLatin1String(GetParam().name) == QLatin1String("countdown") &&
                                   countdowns >= 3);
        })) << "the event did not reach the moment";
        first.kill();
    }
    EXPECT_NE(rovo(app_dir.path(), "DR_IN_PROGRESS"), QStringLiteral("0"));
    // No new event after the restart: only the unfinished one is to be finished.
    sim.control(QStringLiteral("/set?device=domain&word=NO"));

    // A slower clock for the restart: "within its first minute" is then six real seconds, which
    // a loaded machine's process start and requests do not eat up.
    Host second(app_dir.path(), config_home.path(), QStringLiteral("10"),
                {QStringLiteral("--run-for"), QStringLiteral("90")});
    ASSERT_TRUE(second.started);
    qint64 restored_at = -1;
    ASSERT_TRUE(second.until([&](const QJsonObject& ev) {
        if (!logged(ev, QStringLiteral("Unfinished DR event of "))) return false;
        restored_at = ev.value(QStringLiteral("t")).toInteger();
        return true;
    })) << "no recovery at the second start";
    EXPECT_LT(restored_at, 60000) << "program ms\n" << second.seen.toStdString();
    EXPECT_EQ(sim.oid("4.1.6"), QStringLiteral("780"));
    EXPECT_EQ(sim.oid("4.1.3"), QStringLiteral("1"));
    EXPECT_EQ(rovo(app_dir.path(), "DR_IN_PROGRESS"), QStringLiteral("0"));
    EXPECT_EQ(rovo(app_dir.path(), "POST_FAN_MODE"), QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledEventTest,
    ::testing::Values(
        Moment{"fan_on",
               [](const QJsonObject& ev) { return sent(ev, "/pdp?OID4.1.3=2&submit=Submit"); }},
        Moment{"setpoint_raised",
               [](const QJsonObject& ev) { return sent(ev, "/pdp?OID4.1.6=820&submit=Submit"); }},
        Moment{"countdown", [](const QJsonObject&) { return false; }},
        Moment{"restore",
               [](const QJsonObject& ev) { return sent(ev, "/pdp?OID4.1.6=780&submit=Submit"); }},
        Moment{"uptime",
               [](const QJsonObject& ev) {
                   return logged(ev, QStringLiteral("Initiating Uptime..."));
               }}),
    [](const ::testing::TestParamInfo<Moment>& moment) { return std::string(moment.param.name); });

TEST(TerminatedEventTest, SigtermDuringCurtailmentRestoresBeforeTheEnd) {
    Simulator sim;
    ASSERT_FALSE(sim.address("tstat").isEmpty()) << "drsim did not start";
    QTemporaryDir app_dir, config_home;
    ASSERT_TRUE(app_dir.isValid() && config_home.isValid());
    make_app_dir(app_dir.path(), sim);

    Host host(app_dir.path(), config_home.path(), kScale);
    ASSERT_TRUE(host.started);
    ASSERT_TRUE(host.until([](const QJsonObject& ev) {
        return is(ev, "tray") &&
               ev.value(QStringLiteral("op")).toString() == QLatin1String("dr-engaged");
    }));
    ASSERT_EQ(sim.oid("4.1.6"), QStringLiteral("820"));
    ASSERT_EQ(sim.oid("4.1.3"), QStringLiteral("2"));

    QElapsedTimer wall;
    wall.start();
    host.terminate();
    bool setpoint_back = false, fan_back = false;
    host.until(
        [&](const QJsonObject& ev) {
            setpoint_back = setpoint_back || sent(ev, "/pdp?OID4.1.6=780&submit=Submit");
            fan_back = fan_back || sent(ev, "/pdp?OID4.1.3=1&submit=Submit");
            return is(ev, "end");
        },
        20000);
    ASSERT_TRUE(host.finished(20000));
    EXPECT_LT(wall.elapsed(), 15000);
    EXPECT_TRUE(host.ended);
    EXPECT_TRUE(setpoint_back) << "the restore came before the end";
    EXPECT_TRUE(fan_back);
    EXPECT_EQ(sim.oid("4.1.6"), QStringLiteral("780"));
    EXPECT_EQ(sim.oid("4.1.3"), QStringLiteral("1"));
    EXPECT_EQ(rovo(app_dir.path(), "DR_IN_PROGRESS"), QStringLiteral("0"));
}

}  // namespace
}  // namespace dra
