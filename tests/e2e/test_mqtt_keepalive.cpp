// The keep-alive of a client driven from the event loop: its look goes with each publish, and
// from a timer when nothing is published. Either way a broker that stops answering (its
// connection open, nothing coming back) is found out within two keep-alives, and one that
// answers keeps the connection.

#include "mosquitto_process.h"

#include "mqtt/mosquitto_client.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

namespace dra::test {
namespace {

using e2e::MosquittoBroker;

int g_invalid_socket_warnings = 0;

// Runs the event loop until done() or the time is up; true when done() came.
template <typename F>
bool run_until(F done, int ms) {
    const QDeadlineTimer until(ms);
    while (!done() && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

TEST(MqttKeepAlive, ABrokerThatStopsAnsweringIsFoundOutWhetherTheClientPublishesOrNot) {
    MosquittoBroker broker({{L("site"), L("site-pw")}},
                           L("user site\ntopic readwrite drclient/#\n"));
    constexpr int kKeepAliveS = 5;  // the library's least
    // The connection the library closed is watched no more: Qt would say so of a notifier
    // left on its socket, which the next connection may get.
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.contains(QLatin1String("Invalid socket"))) ++g_invalid_socket_warnings;
        });
    for (const bool publishing : {true, false}) {
        SCOPED_TRACE(publishing ? "publishing every 200 ms" : "publishing nothing");
        MosquittoClient client;
        bool connected = false;
        QStringList lost;
        client.on_connected = [&] { connected = true; };
        client.on_lost = [&](const QString& reason) { lost << reason; };
        MqttConnectOptions o;
        o.host = L("127.0.0.1");
        o.port = broker.port;
        o.client_id = L("keepalive-test");
        o.user = L("site");
        o.pass = L("site-pw");
        o.keepalive_s = kKeepAliveS;
        client.connect(o);
        ASSERT_TRUE(run_until([&] { return connected; }, 5000));
        int published = 0;
        QTimer publisher;
        QObject::connect(&publisher, &QTimer::timeout, [&] {
            published += client.publish(L("drclient/keepalive/state"), "x", 0, true) ? 1 : 0;
        });
        if (publishing) publisher.start(200);

        // Past a keep-alive and a half, the broker's own limit: pinged and answered.
        EXPECT_FALSE(run_until([&] { return !lost.isEmpty(); }, kKeepAliveS * 1500 + 500));
        EXPECT_EQ(published > 0, publishing);

        broker.pause();
        QElapsedTimer since;
        since.start();
        const bool found = run_until([&] { return !lost.isEmpty(); }, kKeepAliveS * 3000);
        broker.resume();
        ASSERT_TRUE(found);
        EXPECT_LE(since.elapsed(), kKeepAliveS * 2000 + 1500);
        // A connection found dead takes no message.
        EXPECT_FALSE(client.publish(L("drclient/keepalive/state"), "x", 0, true));
        publisher.stop();
        QCoreApplication::processEvents();
    }
    qInstallMessageHandler(before);
    EXPECT_EQ(g_invalid_socket_warnings, 0);
}

}  // namespace
}  // namespace dra::test
