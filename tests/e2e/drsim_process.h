#pragma once

// drsim as a child process, and the program folder that points the headless program at it, for
// the end-to-end tests that run drclient-headless against the simulator.

#include "platform/qt/qt_http_client.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace dra::e2e {

// The body of a plain GET, empty when it fails.
inline QString fetch(const QString& url) {
    QtHttpClient client(5000);
    QString body;
    HttpEvents events;
    events.data_arrival = [&](const QString& piece) { body += piece; };
    client.get(url, QString(), QString(), events);
    return body;
}

// drsim started with these arguments; a password, when given, reaches it through its
// environment and never its command line. Killed when it goes.
class DrsimProcess {
public:
    explicit DrsimProcess(const QStringList& args, const QString& password = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!password.isEmpty()) env.insert(QStringLiteral("DRSIM_PASSWORD"), password);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(DRA_BIN_DIR "/drsim"), args);
        if (!m_process.waitForStarted(5000)) return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        ready = QJsonDocument::fromJson(m_process.readLine()).object();
    }
    ~DrsimProcess() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    DrsimProcess(const DrsimProcess&) = delete;
    DrsimProcess& operator=(const DrsimProcess&) = delete;

    // The address of "tstat", "meter", "domain" or "control" as drsim printed it at start.
    QString address(const char* device) const {
        return ready.value(QString::fromLatin1(device)).toString();
    }
    // A request to the control port; its JSON answer.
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
    QString oid(const char* oid) const {
        return thermostat_oids().value(QString::fromLatin1(oid)).toString();
    }

    QJsonObject ready;  // the line drsim printed at start

private:
    QProcess m_process;
};

// drsim's arguments for a whole event that the domain calls: the thermostat at 78.0 in COOL with
// the fan in Auto, the domain saying YES, thermostat authentication for user.
inline QStringList domain_event_args(const QString& user, const QString& time_scale) {
    return {QStringLiteral("--user"),       user,
            QStringLiteral("--time-scale"), time_scale,
            QStringLiteral("--setpoint"),   QStringLiteral("780"),
            QStringLiteral("--fan"),        QStringLiteral("1"),
            QStringLiteral("--domain"),     QStringLiteral("YES")};
}

// Starts drclient-headless on a program folder with its secret key under config_home.
inline void start_headless(QProcess& host, const QString& app_dir, const QString& config_home,
                           const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home);
    env.insert(QStringLiteral("HOME"), config_home);
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(DRA_BIN_DIR "/drclient-headless"),
               QStringList{QStringLiteral("--app-dir"), app_dir} + args);
}

// Settings that point every device at this drsim, with DR enabled, polling every minute, a
// threshold the meter never reaches (the domain calls the events), five minutes of curtailment,
// three of uptime and a bypass temperature no room reaches.
inline QString drsim_settings(const DrsimProcess& sim, const QString& user,
                              const QString& password) {
    return QStringLiteral(
               "[VEXA_INFO]\r\nIP=%1\r\nUSER=\r\nPASS=\r\n"
               "[TSTAT_INFO]\r\nIP=%2\r\nUSER=%3\r\nPASS=%4\r\nPERIOD=1\r\n"
               "KW_THRESH=1000\r\nCOMP_OFF=5\r\nCOMP_ON=3\r\nBY_PASS_TEMP=110\r\n"
               "COOL_SETPOINT=82\r\nENABLE_DR=1\r\nAUTOMATION=1\r\n"
               "[DOMAIN_INFO]\r\nDOMAIN=%5\r\nDOMAIN_CHECK=0\r\nDISREGARD_VEXA=0\r\n")
        .arg(sim.address("meter"), sim.address("tstat"), user, password, sim.address("domain"));
}

// The program's folder: the skin beside it and this settings file in ini/.
inline void make_app_dir(const QString& app_dir, const QString& settings) {
    ASSERT_TRUE(QDir(app_dir).mkpath(QStringLiteral("ini")));
    ASSERT_TRUE(QDir(app_dir).mkpath(QStringLiteral("Skins")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                            app_dir + QStringLiteral("/Skins/silver_close.skn")));
    QFile f(app_dir + QStringLiteral("/ini/ini_VEXA.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(settings.toUtf8()), settings.toUtf8().size());
}

// A key of the ROVO_INFO section as the program left it in the folder's settings file.
inline QString rovo(const QString& app_dir, const char* key) {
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

}  // namespace dra::e2e
