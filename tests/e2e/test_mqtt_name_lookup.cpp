// The broker's name looked up on a thread of the client's own: a name server that never
// answers holds up neither the event loop nor the next attempt, and starts no second lookup.

#include "mqtt/mosquitto_api.h"
#include "mqtt/mosquitto_client.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <atomic>
#include <future>

namespace dra::test {
namespace {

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

}  // namespace
}  // namespace dra::test
