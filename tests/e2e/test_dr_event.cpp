// drclient-headless against drsim: one whole DR event, called by the domain, from the first due
// poll to the completion, on a fast clock. At the end the thermostat is as the event found it.

#include "platform/qt/qt_http_client.h"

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

QString fetch(const QString& url) {
    QtHttpClient client(5000);
    QString body;
    HttpEvents events;
    events.data_arrival = [&](const QString& piece) { body += piece; };
    client.get(url, QString(), QString(), events);
    return body;
}

class Sim {
public:
    explicit Sim(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DRSIM_PASSWORD"), kPassword);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(DRA_BIN_DIR "/drsim"), args);
        if (!m_process.waitForStarted(5000)) return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        ready = QJsonDocument::fromJson(m_process.readLine()).object();
    }
    ~Sim() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString address(const char* device) const {
        return ready.value(QString::fromLatin1(device)).toString();
    }
    QString control(const QString& path_and_query) const {
        return fetch(QStringLiteral("http://") + address("control") + path_and_query);
    }
    QJsonObject thermostat_oids() const {
        return QJsonDocument::fromJson(control(QStringLiteral("/state")).toUtf8())
            .object()
            .value(QStringLiteral("tstat"))
            .toObject()
            .value(QStringLiteral("oids"))
            .toObject();
    }
    QJsonObject ready;

private:
    QProcess m_process;
};

// The program's folder: its skin and its settings.
void make_app_dir(const QString& app_dir, const Sim& sim) {
    ASSERT_TRUE(QDir(app_dir).mkpath(QStringLiteral("ini")));
    ASSERT_TRUE(QDir(app_dir).mkpath(QStringLiteral("Skins")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                            app_dir + QStringLiteral("/Skins/silver_close.skn")));
    QFile f(app_dir + QStringLiteral("/ini/ini_VEXA.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QString text = QStringLiteral(
                             "[VEXA_INFO]\r\nIP=%1\r\nUSER=\r\nPASS=\r\n"
                             "[TSTAT_INFO]\r\nIP=%2\r\nUSER=%3\r\nPASS=%4\r\nPERIOD=1\r\n"
                             "KW_THRESH=1000\r\nCOMP_OFF=5\r\nCOMP_ON=3\r\nBY_PASS_TEMP=110\r\n"
                             "COOL_SETPOINT=82\r\nENABLE_DR=1\r\nAUTOMATION=1\r\n"
                             "[DOMAIN_INFO]\r\nDOMAIN=%5\r\nDOMAIN_CHECK=0\r\nDISREGARD_VEXA=0\r\n")
                             .arg(sim.address("meter"), sim.address("tstat"), kUser, kPassword,
                                  sim.address("domain"));
    f.write(text.toUtf8());
}

QString rovo(const QString& app_dir, const char* key) {
    QFile f(app_dir + QStringLiteral("/ini/ini_VEXA.txt"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<no file>");
    bool in_section = false;
    const QString prefix = QString::fromLatin1(key) + QLatin1Char('=');
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            in_section = line == QLatin1String("[ROVO_INFO]");
        else if (in_section && line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QStringLiteral("<missing>");
}

TEST(DrEventHeadless, FullEventLeavesTheThermostatAsItWas) {
    Sim sim({QStringLiteral("--user"), kUser, QStringLiteral("--time-scale"), QStringLiteral("60"),
             QStringLiteral("--setpoint"), QStringLiteral("780"), QStringLiteral("--fan"),
             QStringLiteral("1"), QStringLiteral("--domain"), QStringLiteral("YES")});
    ASSERT_FALSE(sim.address("tstat").isEmpty()) << "drsim did not start";
    QTemporaryDir app_dir, config_home;
    ASSERT_TRUE(app_dir.isValid() && config_home.isValid());
    make_app_dir(app_dir.path(), sim);

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
    env.insert(QStringLiteral("HOME"), config_home.path());
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // 16 program minutes: the first poll at 1, five minutes off, three on, and time to spare.
    host.start(QStringLiteral(DRA_BIN_DIR "/drclient-headless"),
               {QStringLiteral("--app-dir"), app_dir.path(), QStringLiteral("--time-scale"),
                QStringLiteral("60"), QStringLiteral("--run-for"), QStringLiteral("960")});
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

    EXPECT_EQ(rovo(app_dir.path(), "ORIG_FAN_MODE"), QStringLiteral("1"));
    EXPECT_EQ(rovo(app_dir.path(), "ORIG_COOL_SETBACK"), QStringLiteral("780"));
    EXPECT_EQ(rovo(app_dir.path(), "POST_COOL_SETBACK"), QStringLiteral("780"));
    EXPECT_EQ(rovo(app_dir.path(), "POST_FAN_MODE"), QStringLiteral("1"));
    EXPECT_NE(rovo(app_dir.path(), "DR_END_TIME"), QStringLiteral("-1"));

    EXPECT_FALSE(out.contains(kPassword.toUtf8())) << "the trace shows the password";
}

}  // namespace
}  // namespace dra
