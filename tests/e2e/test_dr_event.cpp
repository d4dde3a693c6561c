// drclient-headless against drsim: one whole DR event, called by the domain, from the first due
// poll to the completion, on a fast clock. At the end the thermostat is as the event found it.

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

namespace dra {
namespace {

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("Tr0ub4dor&3");

TEST(DrEventHeadless, FullEventLeavesTheThermostatAsItWas) {
    e2e::DrsimProcess sim(e2e::domain_event_args(kUser, QStringLiteral("60")), kPassword);
    ASSERT_FALSE(sim.address("tstat").isEmpty()) << "drsim did not start";
    QTemporaryDir app_dir, config_home;
    ASSERT_TRUE(app_dir.isValid() && config_home.isValid());
    e2e::make_app_dir(app_dir.path(), e2e::drsim_settings(sim, kUser, kPassword));

    QProcess host;
    // 16 program minutes: the first poll at 1, five minutes off, three on, and time to spare.
    e2e::start_headless(host, app_dir.path(), config_home.path(),
                        {QStringLiteral("--time-scale"), QStringLiteral("60"),
                         QStringLiteral("--run-for"), QStringLiteral("960")});
    ASSERT_TRUE(host.waitForStarted(5000));

    QByteArray out;
    QStringList popups, tray_ops, urls, log;
    bool ended = false;
    QElapsedTimer wall;
    wall.start();
    while (!ended && wall.elapsed() < 90000) {
        if (!host.canReadLine() && !host.waitForReadyRead(1000) &&
            host.state() == QProcess::NotRunning)
            break;
        while (host.canReadLine()) {
            const QByteArray line = host.readLine();
            out += line;
            const QJsonObject ev = QJsonDocument::fromJson(line).object();
            const QString kind = ev.value(QStringLiteral("ev")).toString();
            if (kind == QLatin1String("popup"))
                popups << ev.value(QStringLiteral("text")).toString();
            if (kind == QLatin1String("log")) log << ev.value(QStringLiteral("line")).toString();
            if (kind == QLatin1String("http") && ev.value(QStringLiteral("ok")).toBool())
                urls << ev.value(QStringLiteral("url")).toString();
            if (kind == QLatin1String("tray")) {
                tray_ops << ev.value(QStringLiteral("op")).toString();
                // Once engaged the domain says no more, so one event is all there is.
                if (tray_ops.last() == QLatin1String("dr-engaged"))
                    sim.control(QStringLiteral("/set?device=domain&word=NO"));
            }
            ended = ended || kind == QLatin1String("end");
        }
    }
    host.waitForFinished(5000);
    ASSERT_TRUE(ended) << "the host did not end in time";

    EXPECT_TRUE(log.contains(QStringLiteral("DR Engaged via Domain")));
    EXPECT_TRUE(tray_ops.contains(QStringLiteral("dr-engaged")));
    EXPECT_TRUE(tray_ops.contains(QStringLiteral("dr-ended")));
    EXPECT_EQ(tray_ops.count(QStringLiteral("dr-engaged")), 1);
    EXPECT_TRUE(popups.contains(QStringLiteral("DR Engaged!")));
    EXPECT_TRUE(popups.contains(QStringLiteral("DR Cycle Completed")));
    EXPECT_TRUE(log.contains(QStringLiteral("Domain: DR should NOT be engaged.")));

    const QString tstat = QStringLiteral("http://") + sim.address("tstat");
    const auto index = [&](const char* path) {
        return urls.indexOf(tstat + QString::fromLatin1(path));
    };
    const int raised = index("/pdp?OID4.1.6=820&submit=Submit");
    const int fan_on = index("/pdp?OID4.1.3=2&submit=Submit");
    const int restored = index("/pdp?OID4.1.6=780&submit=Submit");
    const int fan_back = index("/pdp?OID4.1.3=1&submit=Submit");
    EXPECT_GE(fan_on, 0);
    EXPECT_GT(raised, fan_on);
    EXPECT_GT(restored, raised);
    EXPECT_GT(fan_back, restored);

    const QJsonObject oids = sim.thermostat_oids();
    EXPECT_EQ(oids.value(QStringLiteral("4.1.6")).toString(), QStringLiteral("780"));
    EXPECT_EQ(oids.value(QStringLiteral("4.1.3")).toString(), QStringLiteral("1"));

    EXPECT_EQ(e2e::rovo(app_dir.path(), "ORIG_FAN_MODE"), QStringLiteral("1"));
    EXPECT_EQ(e2e::rovo(app_dir.path(), "ORIG_COOL_SETBACK"), QStringLiteral("780"));
    EXPECT_EQ(e2e::rovo(app_dir.path(), "POST_COOL_SETBACK"), QStringLiteral("780"));
    EXPECT_EQ(e2e::rovo(app_dir.path(), "POST_FAN_MODE"), QStringLiteral("1"));
    EXPECT_NE(e2e::rovo(app_dir.path(), "DR_END_TIME"), QStringLiteral("-1"));

    EXPECT_FALSE(out.contains(kPassword.toUtf8())) << "the trace shows the password";
}

}  // namespace
}  // namespace dra
