#include "mqtt/mosquitto_client.h"

#include "mqtt/mosquitto_api.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

namespace dra {

namespace {

QString library_error(const MosquittoApi& api, int rc) {
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(api.strerror(rc));
}

}  // namespace

// What the connecting thread and the client share. Whoever is last with the library's client
// object destroys it: the thread when the client gave it up meanwhile, else the client.
struct MosquittoClient::Opening {
    std::mutex lock;
    bool finished = false;
    bool given_up = false;
    int rc = MOSQ_ERR_SUCCESS;
    int error_number = 0;
    mosquitto* mosq = nullptr;
    const MosquittoApi* api = nullptr;
    // The thread's word that it has finished: a descriptor the client's loop watches, so the
    // thread needs no object of the client's to be alive.
    int wake = -1;
    ~Opening() {
        if (wake >= 0) ::close(wake);
    }
};

MosquittoClient::MosquittoClient(ConnectStep step) : m_step(std::move(step)) {
    if (!m_step)
        m_step = [](const MosquittoApi& api, mosquitto* mosq, const char* host, int port,
                    int keepalive_s) { return api.connect_async(mosq, host, port, keepalive_s); };
    QObject::connect(&m_misc, &QTimer::timeout, this, [this] {
        if (m_mosq) look();
    });
    m_connect_limit.setSingleShot(true);
    QObject::connect(&m_connect_limit, &QTimer::timeout, this, [this] {
        if (!m_mosq || m_connected) return;
        fail(m_opening ? QStringLiteral("no answer from the name server for ") + m_host
                       : QStringLiteral("no answer from the broker"));
    });
}

MosquittoClient::~MosquittoClient() {
    teardown();
}

void MosquittoClient::connect(const MqttConnectOptions& o) {
    teardown();
    ++m_generation;
    m_pending.clear();
    if (m_given_up) {
        const std::lock_guard<std::mutex> hold(m_given_up->lock);
        if (!m_given_up->finished) return fail(QStringLiteral("still looking up ") + m_host);
    }
    m_given_up.reset();
    QString unloaded;
    m_api = MosquittoApi::get(&unloaded);
    if (!m_api) return fail(unloaded);
    const QByteArray id = o.client_id.toUtf8();
    m_mosq = m_api->make(id.constData(), true, this);
    if (!m_mosq) return fail(QStringLiteral("the MQTT library could not make a client"));
    m_api->int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    m_api->connect_callback_set(m_mosq, &MosquittoClient::on_connect_cb);
    m_api->disconnect_callback_set(m_mosq, &MosquittoClient::on_disconnect_cb);
    m_api->message_callback_set(m_mosq, &MosquittoClient::on_message_cb);

    int rc = MOSQ_ERR_SUCCESS;
    if (!o.user.isEmpty()) {
        const QByteArray user = o.user.toUtf8();
        const QByteArray pass = o.pass.toUtf8();
        rc = m_api->username_pw_set(m_mosq, user.constData(),
                                    o.pass.isEmpty() ? nullptr : pass.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("user name: ") + library_error(*m_api, rc));
    }
    if (!o.will.topic.isEmpty()) {
        const QByteArray topic = o.will.topic.toUtf8();
        rc = m_api->will_set(m_mosq, topic.constData(), static_cast<int>(o.will.payload.size()),
                             o.will.payload.constData(), o.will.qos, o.will.retain);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("last will: ") + library_error(*m_api, rc));
    }
    if (o.tls) {
        const QByteArray ca = o.ca.toLocal8Bit();
        const QByteArray cert = o.cert.toLocal8Bit();
        const QByteArray key = o.key.toLocal8Bit();
        if (o.ca.isEmpty()) {
            if (!o.cert.isEmpty())
                return fail(QStringLiteral("TLS: a client certificate needs the CA file"));
            rc = m_api->int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            rc = m_api->tls_set(m_mosq, ca.constData(), nullptr,
                                o.cert.isEmpty() ? nullptr : cert.constData(),
                                o.key.isEmpty() ? nullptr : key.constData(), nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("TLS: ") + library_error(*m_api, rc));
    }
    auto op = std::make_shared<Opening>();
    op->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (op->wake < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    op->mosq = m_mosq;
    op->api = m_api;
    m_opening = op;
    m_host = o.host;
    m_keepalive_s = o.keepalive_s;
    m_opened = std::make_unique<QSocketNotifier>(op->wake, QSocketNotifier::Read);
    QObject::connect(m_opened.get(), &QSocketNotifier::activated, this, [this] { opened(); });
    m_connect_limit.start(o.connect_time_limit_ms);
    std::thread([op, step = m_step, host = o.host.toUtf8(), port = o.port,
                 keepalive = o.keepalive_s] {
        const int result = step(*op->api, op->mosq, host.constData(), port, keepalive);
        const int error_number = errno;
        bool mine = false;
        {
            const std::lock_guard<std::mutex> hold(op->lock);
            op->finished = true;
            op->rc = result;
            op->error_number = error_number;
            mine = op->given_up;
        }
        if (mine) {
            op->api->destroy(op->mosq);
            return;
        }
        const std::uint64_t one = 1;
        (void)!::write(op->wake, &one, sizeof one);
    }).detach();
}

void MosquittoClient::opened() {
    if (!m_opening) return;
    int rc = MOSQ_ERR_SUCCESS;
    int error_number = 0;
    {
        const std::lock_guard<std::mutex> hold(m_opening->lock);
        if (!m_opening->finished) return;
        rc = m_opening->rc;
        error_number = m_opening->error_number;
    }
    m_opening.reset();
    if (m_opened) {
        m_opened->setEnabled(false);
        m_opened.release()->deleteLater();
    }
    if (rc == MOSQ_ERR_ERRNO) return fail(QString::fromLocal8Bit(std::strerror(error_number)));
    if (rc != MOSQ_ERR_SUCCESS) return fail(library_error(*m_api, rc));
    // The library sends its ping once the keep-alive has passed since the last packet, and the
    // broker gives up at one and a half keep-alives: a look six times a keep-alive is in time
    // for the ping, and wakes the program far less often than once a second.
    m_look_every_ms = std::max(1, m_keepalive_s / 6) * 1000;
    m_misc.setInterval(m_look_every_ms);
    start_watching();
    update_write_watch();
}

void MosquittoClient::start_watching() {
    const int fd = m_api->socket(m_mosq);
    if (fd < 0) return fail(QStringLiteral("no socket"));
    m_read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_read.get(), &QSocketNotifier::activated, this, [this] { read_ready(); });
    m_write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(m_write.get(), &QSocketNotifier::activated, this, [this] {
        if (m_mosq) after_call(m_api->loop_write(m_mosq, 1));
    });
    m_misc.start();
    m_since_look.start();
}

void MosquittoClient::look() {
    m_since_look.start();
    m_misc.start();
    after_call(m_api->loop_misc(m_mosq));
}

void MosquittoClient::read_ready() {
    if (!m_mosq) return;
    // The library reads one packet a call. TLS may hold the next ones already decrypted, where
    // the socket no longer shows them: read those too.
    int rc = MOSQ_ERR_SUCCESS;
    do {
        rc = m_api->loop_read(m_mosq, 1);
    } while (rc == MOSQ_ERR_SUCCESS && m_mosq && m_api->ssl_get(m_mosq) &&
             m_api->ssl_pending(m_api->ssl_get(m_mosq)) > 0);
    after_call(rc);
}

void MosquittoClient::update_write_watch() {
    if (m_write) m_write->setEnabled(m_mosq && m_api->want_write(m_mosq));
}

void MosquittoClient::after_call(int rc) {
    if (!m_mosq) return;
    if (rc != MOSQ_ERR_SUCCESS) {
        // A refusal seen in the CONNACK callback is the better reason.
        for (const Happening& h : m_pending)
            if (h.kind == Happening::Lost) return fail(h.text);
        return fail(rc == MOSQ_ERR_CONN_LOST ? QStringLiteral("connection lost")
                                             : library_error(*m_api, rc));
    }
    for (const Happening& h : m_pending)
        if (h.kind == Happening::Lost) return fail(h.text);
    update_write_watch();
    if (!m_pending.empty() && !m_hand_on_posted) {
        m_hand_on_posted = true;
        QTimer::singleShot(0, this, [this] { hand_on(); });
    }
}

void MosquittoClient::hand_on() {
    m_hand_on_posted = false;
    const unsigned generation = m_generation;
    std::vector<Happening> happened;
    happened.swap(m_pending);
    for (const Happening& h : happened) {
        if (generation != m_generation) return;
        if (h.kind == Happening::Connected) {
            if (on_connected) on_connected();
        } else if (h.kind == Happening::Message) {
            if (on_message) on_message(h.text, h.payload);
        }
    }
}

void MosquittoClient::fail(const QString& reason) {
    teardown();
    ++m_generation;
    m_pending.clear();
    // Never from inside connect(): the caller learns of it from the loop.
    const unsigned generation = m_generation;
    QTimer::singleShot(0, this, [this, generation, reason] {
        if (generation == m_generation && on_lost) on_lost(reason);
    });
}

void MosquittoClient::teardown() {
    m_misc.stop();
    m_connect_limit.stop();
    // A notifier may be the one whose signal runs now: it goes once that has returned, and is
    // off until then. The library may have closed the socket already, and its number may be
    // the next connection's.
    for (std::unique_ptr<QSocketNotifier>* n : {&m_read, &m_write}) {
        if (!*n) continue;
        (*n)->setEnabled(false);
        n->release()->deleteLater();
    }
    if (m_opened) {
        m_opened->setEnabled(false);
        m_opened.release()->deleteLater();
    }
    if (m_opening) {
        // Still on its thread: the thread destroys it when it ends.
        const std::lock_guard<std::mutex> hold(m_opening->lock);
        if (!m_opening->finished) {
            m_opening->given_up = true;
            m_given_up = m_opening;
            m_mosq = nullptr;
        }
    }
    m_opening.reset();
    if (m_mosq) {
        m_api->destroy(m_mosq);
        m_mosq = nullptr;
    }
    m_connected = false;
}

void MosquittoClient::disconnect() {
    if (m_mosq && m_connected) {
        m_api->disconnect(m_mosq);
        // The DISCONNECT goes out now: the program may end right after.
        m_api->loop_write(m_mosq, 1);
    }
    teardown();
    ++m_generation;
    m_pending.clear();
}

bool MosquittoClient::publish(const QString& topic, const QByteArray& payload, int qos,
                              bool retain) {
    if (!m_mosq || !m_connected) return false;
    // The look at the keep-alive goes with the messages, at most twice an interval of its timer,
    // and pushes the timer back: a program that publishes more often than the look is due never
    // wakes up for it alone. A wake-up costs far more than the look and the timer's new start
    // together. A connection the look finds dead takes no message, so the caller can keep it.
    if (m_misc.isActive() && m_since_look.elapsed() * 2 >= m_look_every_ms) {
        look();
        if (!m_mosq) return false;
    }
    const QByteArray t = topic.toUtf8();
    const int rc = m_api->publish(m_mosq, nullptr, t.constData(), static_cast<int>(payload.size()),
                                  payload.constData(), qos, retain);
    update_write_watch();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MosquittoClient::subscribe(const QString& topic_filter, int qos) {
    if (!m_mosq || !m_connected) return false;
    const QByteArray t = topic_filter.toUtf8();
    const int rc = m_api->subscribe(m_mosq, nullptr, t.constData(), qos);
    update_write_watch();
    return rc == MOSQ_ERR_SUCCESS;
}

void MosquittoClient::on_connect_cb(mosquitto*, void* self, int rc) {
    auto* c = static_cast<MosquittoClient*>(self);
    if (rc == 0) {
        c->m_connected = true;
        c->m_connect_limit.stop();
        c->m_pending.push_back({Happening::Connected, {}, {}});
    } else {
        c->m_pending.push_back(
            {Happening::Lost,
             QStringLiteral("refused: ") + QString::fromUtf8(c->m_api->reason_string(rc)),
             {}});
    }
}

void MosquittoClient::on_disconnect_cb(mosquitto*, void* self, int rc) {
    auto* c = static_cast<MosquittoClient*>(self);
    if (rc == 0) return;  // our own DISCONNECT
    bool have_reason = false;
    for (const Happening& h : c->m_pending) have_reason |= h.kind == Happening::Lost;
    if (!have_reason)
        c->m_pending.push_back({Happening::Lost, QStringLiteral("connection lost"), {}});
}

void MosquittoClient::on_message_cb(mosquitto*, void* self, const mosquitto_message* msg) {
    auto* c = static_cast<MosquittoClient*>(self);
    c->m_pending.push_back({Happening::Message, QString::fromUtf8(msg->topic),
                            QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen)});
}

}  // namespace dra
