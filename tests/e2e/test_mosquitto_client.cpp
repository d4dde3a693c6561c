// The MQTT client driven from the event loop.
// - The broker's name is looked up on a thread of the client's own: a name server that never
//   answers holds up neither the event loop nor the next attempt, and starts no second lookup.
// - The keep-alive's look goes with each publish, and from a timer when nothing is published.
//   Either way a broker that stops answering (its connection open, nothing coming back) is
//   found out within two keep-alives, and one that answers keeps the connection.

#include "mosquitto_process.h"

#include "mqtt/mosquitto_api.h"
#include "mqtt/mosquitto_client.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <future>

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

TEST(MqttNameLookup, ALookupThatNeverAnswersHoldsUpNothing) {
    std::promise<void> answer;
    const std::shared_future<void> answered = answer.get_future().share();
    std::atomic<int> lookups{0};
    MosquittoClient client([&](const MosquittoApi&, mosquitto*, const char* host, int, int) {
        EXPECT_STREQ(host, "broker.never-answers.test");
        ++lookups;
        answered.wait();
        return static_cast<int>(MOSQ_ERR_EAI);
    });
    QStringList lost;
    client.on_lost = [&](const QString& reason) { lost << reason; };
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);

    MqttConnectOptions o;
    o.host = L("broker.never-answers.test");
    o.client_id = L("lookup-test");
    o.connect_time_limit_ms = 200;
    client.connect(o);
    // The time limit is the loop's: it fires while the lookup still hangs.
    ASSERT_TRUE(run_until([&] { return !lost.isEmpty(); }, 5000));
    EXPECT_EQ(lost, QStringList{L("no answer from the name server for broker.never-answers.test")});
    EXPECT_GT(ticks, 3);
    EXPECT_EQ(lookups.load(), 1);

    // The next attempt while that lookup still hangs: refused at once, no second thread.
    client.connect(o);
    ASSERT_TRUE(run_until([&] { return lost.size() == 2; }, 5000));
    EXPECT_EQ(lost[1], L("still looking up broker.never-answers.test"));
    EXPECT_EQ(lookups.load(), 1);

    // Once it has answered, a new attempt looks the name up afresh and its failure is told.
    answer.set_value();
    for (int i = 0; i < 50 && lookups.load() < 2; ++i) {
        const auto before = lost.size();
        client.connect(o);
        ASSERT_TRUE(run_until([&] { return lost.size() > before; }, 5000));
    }
    EXPECT_EQ(lookups.load(), 2);
    QString why;
    ASSERT_NE(MosquittoApi::get(&why), nullptr) << why.toStdString();
    EXPECT_EQ(lost.last(), QString::fromUtf8(MosquittoApi::get(nullptr)->strerror(MOSQ_ERR_EAI)));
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
