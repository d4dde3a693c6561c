#include "mqtt/mosquitto_client.h"

#include "mqtt/mosquitto_api.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dra {

namespace {

QString library_error(const MosquittoApi& api, int rc) {
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(api.strerror(rc));
}

}  // namespace

MosquittoClient::MosquittoClient() {
    QObject::connect(&m_misc, &QTimer::timeout, this, [this] {
        if (m_mosq) after_call(m_api->loop_misc(m_mosq));
    });
    m_connect_limit.setSingleShot(true);
    QObject::connect(&m_connect_limit, &QTimer::timeout, this, [this] {
        if (m_mosq && !m_connected) fail(QStringLiteral("no answer from the broker"));
    });
}

MosquittoClient::~MosquittoClient() {
    teardown();
}

void MosquittoClient::connect(const MqttConnectOptions& o) {
    teardown();
    ++m_generation;
    m_pending.clear();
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
    const QByteArray host = o.host.toUtf8();
    rc = m_api->connect_async(m_mosq, host.constData(), o.port, o.keepalive_s);
    if (rc != MOSQ_ERR_SUCCESS) return fail(library_error(*m_api, rc));
    // The library sends its ping once the keep-alive has passed since the last packet, and the
    // broker gives up at one and a half keep-alives: a look six times a keep-alive is in time
    // for the ping, and wakes the program far less often than once a second.
    m_misc.setInterval(std::max(1, o.keepalive_s / 6) * 1000);
    start_watching();
    m_connect_limit.start(o.connect_time_limit_ms);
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
    // A notifier may be the one whose signal runs now: it goes once that has returned.
    if (m_read) m_read.release()->deleteLater();
    if (m_write) m_write.release()->deleteLater();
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
