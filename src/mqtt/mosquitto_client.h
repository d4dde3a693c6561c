#pragma once

#include "mqtt/mqtt_client.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

namespace dra {

struct MosquittoApi;

// MqttClient on libmosquitto, driven from the Qt event loop through its socket (no thread of
// the library's own): a notifier for reading, one for writing while the library has bytes to
// send, and a look at the keep-alive for its pings, a few times a keep-alive: with each publish,
// or from a timer when nothing is published. The library's callbacks only collect what
// happened; it is handed on once the library call that saw it has returned.
class MosquittoClient final : public QObject, public MqttClient {
public:
    // The start of a connection: libmosquitto's connect_async, which looks the broker's name up
    // with a blocking call. It runs on a thread of its own (given only the library's client
    // object, which nothing else touches until it is back), so a slow name server holds up
    // nothing; tests put one in that never answers.
    using ConnectStep = std::function<int(const MosquittoApi& api, mosquitto* mosq,
                                          const char* host, int port, int keepalive_s)>;

    explicit MosquittoClient(ConnectStep step = {});
    ~MosquittoClient() override;
    MosquittoClient(const MosquittoClient&) = delete;
    MosquittoClient& operator=(const MosquittoClient&) = delete;

    void connect(const MqttConnectOptions& options) override;
    void disconnect() override;
    bool publish(const QString& topic, const QByteArray& payload, int qos, bool retain) override;
    bool subscribe(const QString& topic_filter, int qos) override;

private:
    struct Happening {
        enum Kind { Connected, Lost, Message } kind;
        QString text;  // the reason, or the topic of a message
        QByteArray payload;
    };

    static void on_connect_cb(mosquitto*, void* self, int rc);
    static void on_disconnect_cb(mosquitto*, void* self, int rc);
    static void on_message_cb(mosquitto*, void* self, const mosquitto_message* msg);

    struct Opening;
    void opened();
    void start_watching();
    void read_ready();
    // The library's look at the keep-alive (a ping when one is due, the end of a connection
    // whose ping went unanswered); the timer starts again from it.
    void look();
    void after_call(int rc);
    void fail(const QString& reason);
    void teardown();
    void hand_on();
    void update_write_watch();

    ConnectStep m_step;
    // The connection being started on its thread, and one given up while its thread still
    // runs: no second is started until that has ended.
    std::shared_ptr<Opening> m_opening;
    std::shared_ptr<Opening> m_given_up;
    std::unique_ptr<QSocketNotifier> m_opened;
    int m_keepalive_s = 30;
    QString m_host;
    const MosquittoApi* m_api = nullptr;  // found at the first connect
    mosquitto* m_mosq = nullptr;
    bool m_connected = false;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    QTimer m_misc;
    int m_look_every_ms = 5000;
    QElapsedTimer m_since_look;
    QTimer m_connect_limit;
    std::vector<Happening> m_pending;
    bool m_hand_on_posted = false;
    unsigned m_generation = 0;  // a new connection or a disconnect drops what an old one saw
};

}  // namespace dra
