#pragma once

// A real Mosquitto broker on free loopback ports with a generated configuration (a plain
// listener with user names, passwords and an ACL; a TLS listener that takes the client
// certificate's name as the user), and a probe client that watches and publishes for a test.

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <pwd.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <vector>

namespace dra::e2e {

inline int free_loopback_port() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The test certificates: a CA, the broker's certificate for 127.0.0.1, a client certificate
// whose name is "dra test VEN".
inline QString tls_fixture(const char* name) {
    return QStringLiteral(DRA_SOURCE_DIR "/tests/integration/tls/") + QLatin1String(name);
}

class MosquittoBroker {
public:
    // users: name and password pairs; acl: the ACL file's text.
    MosquittoBroker(const std::vector<std::pair<QString, QString>>& users, const QString& acl)
        : port(free_loopback_port()), tls_port(free_loopback_port()) {
        const QString pw = m_dir.path() + QStringLiteral("/passwd");
        for (const auto& [user, password] : users) {
            QStringList args{QStringLiteral("-b"), pw, user, password};
            if (!QFile::exists(pw)) args.prepend(QStringLiteral("-c"));
            EXPECT_EQ(QProcess::execute(QStringLiteral("mosquitto_passwd"), args), 0);
        }
        write(QStringLiteral("/acl"), acl.toUtf8());
        // Run as root, the broker would drop to its own user, which may not read this folder.
        const QString conf = QStringLiteral(
                                 "user %7\n"
                                 "per_listener_settings true\n"
                                 "persistence false\n"
                                 "log_dest stderr\nlog_type error\n"
                                 "listener %1 127.0.0.1\n"
                                 "allow_anonymous false\n"
                                 "password_file %3/passwd\n"
                                 "acl_file %3/acl\n"
                                 "listener %2 127.0.0.1\n"
                                 "cafile %4\ncertfile %5\nkeyfile %6\n"
                                 "require_certificate true\n"
                                 "use_identity_as_username true\n"
                                 "acl_file %3/acl\n")
                                 .arg(port)
                                 .arg(tls_port)
                                 .arg(m_dir.path(), tls_fixture("ca.pem"),
                                      tls_fixture("server.pem"), tls_fixture("server.key"),
                                      QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
        write(QStringLiteral("/mosquitto.conf"), conf.toUtf8());
        start();
    }
    ~MosquittoBroker() { stop(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts it again on the same ports (retained messages do not survive: no persistence).
    bool start() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("mosquitto"),
                        {QStringLiteral("-c"), m_dir.path() + QStringLiteral("/mosquitto.conf")});
        if (!m_process.waitForStarted(5000)) return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
            if (probe.waitForConnected(200)) return true;
            QThread::msleep(20);
        }
        return false;
    }
    void stop() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Holds the broker still: its connections stay open, and nothing answers on them.
    void pause() { ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT); }

    const int port;
    const int tls_port;

private:
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(m_dir.path() + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
    QProcess m_process;
};

// A client of the test's own, driven by hand: connect() blocks until the broker answered,
// wait_for() runs the library's loop until a condition holds or the time is up.
class MqttProbe {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained;
    };

    MqttProbe(int port, const QString& user, const QString& password) {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(nullptr, true, this);
        mosquitto_username_pw_set(m_mosq, user.toUtf8().constData(), password.toUtf8().constData());
        mosquitto_connect_callback_set(m_mosq, [](mosquitto*, void* self, int rc) {
            static_cast<MqttProbe*>(self)->m_connack = rc;
        });
        mosquitto_message_callback_set(
            m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
                static_cast<MqttProbe*>(self)->messages.push_back(
                    {QString::fromUtf8(m->topic),
                     QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain});
            });
        if (mosquitto_connect(m_mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return;
        wait_for([this] { return m_connack >= 0; }, 5000);
        connected = m_connack == 0;
    }
    ~MqttProbe() {
        mosquitto_disconnect(m_mosq);
        mosquitto_destroy(m_mosq);
        mosquitto_lib_cleanup();
    }
    MqttProbe(const MqttProbe&) = delete;
    MqttProbe& operator=(const MqttProbe&) = delete;

    void subscribe(const char* filter) {
        mosquitto_subscribe(m_mosq, nullptr, filter, 1);
        pump(200);
    }
    void publish(const QString& topic, const QByteArray& payload) {
        mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(),
                          static_cast<int>(payload.size()), payload.constData(), 1, false);
        pump(50);
    }
    void publish_retained(const QString& topic, const QByteArray& payload) {
        mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(),
                          static_cast<int>(payload.size()), payload.constData(), 1, true);
        pump(50);
    }
    bool wait_for(const std::function<bool()>& done, int ms) {
        const QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            pump(50);
        }
        return true;
    }
    void pump(int ms) {
        const QDeadlineTimer deadline(ms);
        do {
            if (mosquitto_loop(m_mosq, 20, 1) != MOSQ_ERR_SUCCESS) {
                QThread::msleep(20);
                mosquitto_reconnect(m_mosq);
            }
        } while (!deadline.hasExpired());
    }
    std::vector<Message> on(const QString& topic) const {
        std::vector<Message> out;
        for (const Message& m : messages)
            if (m.topic == topic) out.push_back(m);
        return out;
    }

    bool connected = false;
    std::vector<Message> messages;

private:
    mosquitto* m_mosq = nullptr;
    int m_connack = -1;
};

}  // namespace dra::e2e
