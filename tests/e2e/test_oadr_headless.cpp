// drclient-headless against drsim and a small VTN on loopback: an OpenADR event engages DR
// through the access cycle, its cancellation during curtailment restores the thermostat, and
// the history's event row, its events export and its PDF report name the building, the trigger
// and the OpenADR event.

#include "history/history_export.h"
#include "history/history_store.h"
#include "support/fake_vtn.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <limits>
#include <memory>

namespace dra::test {
namespace {

// The fake VTN behind a real socket: one HTTP/1.1 POST a connection.
class LoopbackVtn {
public:
    explicit LoopbackVtn(FakeVtn& vtn) : m_vtn(vtn) {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_vtn.base = QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()) +
                     QStringLiteral("/OpenADR2/Simple/2.0b");
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    serve(socket, *buffer);
                });
            }
        });
    }

private:
    void serve(QTcpSocket* socket, const QByteArray& data) {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = data.left(end);
        qsizetype length = 0;
        QString content_type;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray t = line.trimmed().toLower();
            if (t.startsWith("content-length:")) length = t.mid(15).trimmed().toLongLong();
            if (t.startsWith("content-type:"))
                content_type = QString::fromLatin1(line.trimmed().mid(13).trimmed());
        }
        if (data.size() < end + 4 + length) return;
        const QByteArray request_line = head.left(head.indexOf("\r\n"));
        AsyncHttpRequest request;
        request.url = QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort()) +
                      QString::fromLatin1(request_line.split(' ').value(1));
        request.body = data.mid(end + 4, length);
        request.content_type = content_type;
        const FakeAsyncAnswer a = m_vtn.answer(request);
        if (a.refuse || a.hang) {
            socket->abort();
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(a.status) +
                      " OK\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " +
                      QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body);
        socket->disconnectFromHost();
    }

    FakeVtn& m_vtn;
    QTcpServer m_server;
};

QJsonObject start_sim(QProcess& sim) {
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(DRA_BIN_DIR "/drsim"),
              {QStringLiteral("--time-scale"), QStringLiteral("60"), QStringLiteral("--setpoint"),
               QStringLiteral("780"), QStringLiteral("--fan"), QStringLiteral("1")});
    if (!sim.waitForStarted(5000)) return {};
    while (!sim.canReadLine() && sim.waitForReadyRead(5000)) {
    }
    return QJsonDocument::fromJson(sim.readLine()).object();
}

TEST(OadrHeadless, AnEventEngagesDrAndItsCancellationRestoresTheThermostat) {
    QProcess sim;
    const QJsonObject ready = start_sim(sim);
    ASSERT_FALSE(ready.value(QStringLiteral("tstat")).toString().isEmpty()) << "no drsim";
    FakeVtn vtn;
    LoopbackVtn server(vtn);

    QTemporaryDir app_dir, config_home;
    ASSERT_TRUE(app_dir.isValid() && config_home.isValid());
    ASSERT_TRUE(QDir(app_dir.path()).mkpath(QStringLiteral("ini")));
    ASSERT_TRUE(QDir(app_dir.path()).mkpath(QStringLiteral("Skins")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                            app_dir.path() + QStringLiteral("/Skins/silver_close.skn")));
    QFile ini(app_dir.path() + QStringLiteral("/ini/ini_VEXA.txt"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The meter stays below the threshold and the domain is disregarded: only OpenADR calls DR.
    ini.write(QStringLiteral("[VEXA_INFO]\r\nIP=%1\r\nUSER=\r\nPASS=\r\n"
                             "[TSTAT_INFO]\r\nIP=%2\r\nUSER=\r\nPASS=\r\nPERIOD=1\r\n"
                             "KW_THRESH=1000\r\nCOMP_OFF=30\r\nCOMP_ON=3\r\nBY_PASS_TEMP=110\r\n"
                             "COOL_SETPOINT=82\r\nENABLE_DR=1\r\nAUTOMATION=1\r\n"
                             "[DOMAIN_INFO]\r\nDOMAIN=%3\r\nDOMAIN_CHECK=1\r\nDISREGARD_VEXA=0\r\n"
                             "[OADR_INFO]\r\nENABLED=1\r\nVTN_URL=%4\r\nVEN_NAME=e2e-ven\r\n")
                  .arg(ready.value(QStringLiteral("meter")).toString(),
                       ready.value(QStringLiteral("tstat")).toString(),
                       ready.value(QStringLiteral("domain")).toString(), vtn.base)
                  .toUtf8());
    ini.close();

    FakeVtn::VtnEvent event;
    event.id = QStringLiteral("E2E-1");
    // A few idle cycles first (five program minutes), in which the thermostat gives its name.
    event.start = QDateTime::currentDateTimeUtc().addSecs(300);
    event.duration_s = 7 * 86400;  // the program's clock runs 60 times faster
    event.status = QStringLiteral("far");
    vtn.events = {event};
    vtn.publish();

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
    env.insert(QStringLiteral("HOME"), config_home.path());
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(DRA_BIN_DIR "/drclient-headless"),
               {QStringLiteral("--app-dir"), app_dir.path(), QStringLiteral("--time-scale"),
                QStringLiteral("60"), QStringLiteral("--run-for"), QStringLiteral("900")});
    ASSERT_TRUE(host.waitForStarted(5000));

    QStringList log, tray_ops, oadr;
    bool ended = false, cancelled = false;
    QElapsedTimer wall;
    wall.start();
    // The VTN answers from this thread: wait by running its events, never by blocking.
    while (!ended && wall.elapsed() < 60000 && host.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (host.canReadLine()) {
            const QJsonObject ev = QJsonDocument::fromJson(host.readLine()).object();
            const QString kind = ev.value(QStringLiteral("ev")).toString();
            if (kind == QLatin1String("log")) log << ev.value(QStringLiteral("line")).toString();
            if (kind == QLatin1String("oadr"))
                oadr << ev.value(QStringLiteral("msg")).toString() +
                            (ev.value(QStringLiteral("ok")).toBool() ? QStringLiteral(":ok")
                                                                     : QStringLiteral(":fail"));
            if (kind == QLatin1String("tray")) {
                tray_ops << ev.value(QStringLiteral("op")).toString();
                if (tray_ops.last() == QLatin1String("dr-engaged") && !cancelled) {
                    vtn.events.front().modification = 1;
                    vtn.events.front().status = QStringLiteral("cancelled");
                    vtn.publish();
                    cancelled = true;
                }
                if (tray_ops.last() == QLatin1String("dr-ended")) host.terminate();
            }
            ended = ended || kind == QLatin1String("end");
        }
    }
    host.waitForFinished(5000);
    ASSERT_TRUE(ended) << "the host did not end in time";

    EXPECT_TRUE(log.contains(QStringLiteral("OpenADR: registered as VEN-1")));
    EXPECT_TRUE(log.contains(QStringLiteral("DR Engaged via OpenADR")));
    EXPECT_TRUE(log.contains(QStringLiteral("OpenADR: event over, DR abort requested")));
    EXPECT_EQ(tray_ops.count(QStringLiteral("dr-engaged")), 1);
    EXPECT_TRUE(tray_ops.contains(QStringLiteral("dr-ended")));
    EXPECT_TRUE(oadr.contains(QStringLiteral("oadrCreatePartyRegistration:ok")));
    EXPECT_TRUE(oadr.contains(QStringLiteral("oadrCreatedEvent:ok")));
    EXPECT_FALSE(oadr.contains(QStringLiteral("oadrCreateOpt:ok")));
    const auto answers = vtn.of("oadrCreatedEvent");
    ASSERT_EQ(answers.size(), 2u);  // modification 0, then the cancellation
    EXPECT_EQ(answers.front()->text("optType"), QStringLiteral("optIn"));

    // The simulator's thermostat, as the event left it.
    const QString control = ready.value(QStringLiteral("control")).toString();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost,
                    static_cast<quint16>(control.section(QLatin1Char(':'), 1).toUInt()));
    ASSERT_TRUE(s.waitForConnected(5000));
    s.write("GET /state HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (s.waitForReadyRead(5000)) reply += s.readAll();
    const QJsonObject state =
        QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
    const QJsonObject oids =
        state.value(QStringLiteral("tstat")).toObject().value(QStringLiteral("oids")).toObject();
    EXPECT_EQ(oids.value(QStringLiteral("4.1.6")).toString(), QStringLiteral("780"));
    EXPECT_EQ(oids.value(QStringLiteral("4.1.3")).toString(), QStringLiteral("1"));
    sim.kill();
    sim.waitForFinished(5000);

    // The event row: drsim's thermostat calls itself "Hall".
    std::int64_t event_id = 0;
    {
        HistoryStore store;
        ASSERT_TRUE(
            store.open(history_store_path(app_dir.path()), HistoryStore::Access::ReadOnly).ok());
        auto events = store.events(0, std::numeric_limits<std::int64_t>::max());
        ASSERT_TRUE(events.ok());
        ASSERT_EQ(events.value().size(), 1u);
        const EventRecord& e = events.value().front();
        EXPECT_EQ(e.trigger, QStringLiteral("openadr"));
        EXPECT_EQ(e.oadr_event_id, QStringLiteral("E2E-1"));
        EXPECT_EQ(e.trigger_detail, QStringLiteral("OpenADR event E2E-1"));
        EXPECT_EQ(e.device_name, QStringLiteral("Hall"));
        event_id = e.id;
    }
    const auto run = [](const QStringList& args, QString* out) {
        QProcess p;
        p.start(args.front(), args.mid(1));
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return -1;
        *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString csv;
    ASSERT_EQ(run({QStringLiteral(DRA_BIN_DIR "/drclient-headless"), QStringLiteral("--app-dir"),
                   app_dir.path(), QStringLiteral("--export-history"), QStringLiteral("events"),
                   QStringLiteral("--csv"), QStringLiteral("-")},
                  &csv),
              0);
    const QStringList rows = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2) << csv.toStdString();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(",device_name,trigger_detail,openadr_event_id")))
        << rows[0].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",Hall,OpenADR event E2E-1,E2E-1")))
        << rows[1].toStdString();

    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        << "pdftotext (poppler-utils, which scripts/setup installs)";
    const QString pdf = app_dir.path() + QStringLiteral("/event.pdf");
    QString ignored, text;
    ASSERT_EQ(
        run({QStringLiteral(DRA_BIN_DIR "/drclient-headless"), QStringLiteral("--app-dir"),
             app_dir.path(), QStringLiteral("--export-history"), QStringLiteral("report"),
             QStringLiteral("--event"), QString::number(event_id), QStringLiteral("--pdf"), pdf},
            &ignored),
        0);
    ASSERT_EQ(
        run({QStringLiteral("pdftotext"), QStringLiteral("-layout"), pdf, QStringLiteral("-")},
            &text),
        0);
    for (const QString& want : {QStringLiteral("Building: Hall"),
                                QStringLiteral("Trigger: openadr (OpenADR event E2E-1)"),
                                QStringLiteral("OpenADR event id: E2E-1")})
        EXPECT_TRUE(text.contains(want)) << want.toStdString() << "\n" << text.toStdString();
    // Page 1 for people to look at.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(DRA_SCREENSHOT_DIR)));
    EXPECT_EQ(run({QStringLiteral("pdftoppm"), QStringLiteral("-png"), QStringLiteral("-r"),
                   QStringLiteral("80"), QStringLiteral("-f"), QStringLiteral("1"),
                   QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                   QStringLiteral(DRA_SCREENSHOT_DIR "/oadr_event_report_page1")},
                  &ignored),
              0);
}

}  // namespace
}  // namespace dra::test
