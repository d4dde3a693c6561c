#include "drsim_process.h"
#include "platform/qt/qt_http_client.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTimer>

namespace dra {
namespace {

// One drsim process for a test; its addresses come from the JSON line it prints at start.
class DrSim : public e2e::DrsimProcess {
public:
    explicit DrSim(const QStringList& args, const QString& password = {})
        : DrsimProcess(args, password) {}

    bool started() const { return ready.value(QStringLiteral("tstat_port")).toInt() > 0; }
    QString url(const char* device, const QString& path = {}) const {
        return QStringLiteral("http://") + address(device) + path;
    }
};

struct Reply {
    HttpResult result;
    QString status;
    QString body;
};

Reply fetch(const QString& url, const QString& user = {}, const QString& password = {},
            int time_limit_ms = 5000) {
    QtHttpClient client(time_limit_ms);
    Reply r;
    HttpEvents events;
    events.reply_status = [&](const QString& s) { r.status = s; };
    events.data_arrival = [&](const QString& piece) { r.body += piece; };
    r.result = client.get(url, user, password, events);
    return r;
}

// Switches something on the control port and checks that it was taken.
void control(const DrSim& sim, const QString& path_and_query) {
    const Reply r = fetch(sim.url("control", path_and_query));
    ASSERT_TRUE(r.result.ok) << path_and_query.toStdString();
    ASSERT_EQ(r.body.trimmed(), QStringLiteral("{\"ok\":true}")) << path_and_query.toStdString();
}

QJsonObject state(const DrSim& sim) {
    return QJsonDocument::fromJson(
               fetch(sim.url("control", QStringLiteral("/state"))).body.toUtf8())
        .object();
}

void run_events_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("pa ss:w0rd");

TEST(DrSim, PrintsItsAddressesAndServesAFixedPort) {
    DrSim probe({});
    ASSERT_TRUE(probe.started());
    const int taken = probe.ready.value(QStringLiteral("meter_port")).toInt();
    QSet<int> ports;
    for (const char* key : {"tstat_port", "meter_port", "domain_port", "control_port"})
        ports.insert(probe.ready.value(QString::fromLatin1(key)).toInt());
    EXPECT_EQ(ports.size(), 4);
    EXPECT_TRUE(probe.url("domain").endsWith(QStringLiteral("/dmd_resp.htm")));

    // A port given on the command line is the port served; a taken one is refused at start.
    DrSim clash({QStringLiteral("--tstat-port"), QString::number(taken)});
    EXPECT_FALSE(clash.started());
}

TEST(DrSim, ReadsAndWritesTheThermostatThroughTheClient) {
    DrSim sim({QStringLiteral("--user"), kUser}, kPassword);
    ASSERT_TRUE(sim.started());

    Reply r = fetch(sim.url("tstat", QStringLiteral("/get?OID4.1.1=")), kUser, kPassword);
    ASSERT_TRUE(r.result.ok) << r.result.error_description.toStdString();
    EXPECT_EQ(r.status, QStringLiteral("OK"));
    EXPECT_EQ(r.body, QStringLiteral("OID4.1.1=3&"));

    r = fetch(sim.url("tstat", QStringLiteral("/pdp?OID4.1.6=820&submit=Submit")), kUser,
              kPassword);
    ASSERT_TRUE(r.result.ok);
    EXPECT_EQ(r.status, QStringLiteral("OK"));
    EXPECT_EQ(r.body, QStringLiteral("OID4.1.6=820&"));

    r = fetch(sim.url("tstat", QStringLiteral("/get?OID4.1.6=")), kUser, kPassword);
    EXPECT_EQ(r.body, QStringLiteral("OID4.1.6=820&"));

    // Writes outside the device's range, or of read-only values, leave the value as it was.
    r = fetch(sim.url("tstat", QStringLiteral("/pdp?OID4.1.1=9&submit=Submit")), kUser, kPassword);
    EXPECT_EQ(r.body, QStringLiteral("OID4.1.1=3&"));
    r = fetch(sim.url("tstat", QStringLiteral("/pdp?OID1.2=Attic&submit=Submit")), kUser,
              kPassword);
    EXPECT_EQ(r.body, QStringLiteral("OID1.2=Hall&"));
}

TEST(DrSim, EveryCatalogueOidAnswers) {
    DrSim sim({});
    ASSERT_TRUE(sim.started());
    const char* oids[] = {"4.3.2.1",     "4.1.1",       "4.1.2",       "4.1.3",
                          "4.1.10",      "4.4.1.5.1.1", "4.4.1.5.1.4", "4.4.1.4.1.1",
                          "4.4.1.4.1.4", "4.1.5",       "4.1.6",       "4.1.4",
                          "4.1.11",      "1.2",         "2.7.1",       "4.1.9"};
    for (const char* oid : oids) {
        SCOPED_TRACE(oid);
        const QString name = QStringLiteral("OID") + QString::fromLatin1(oid);
        const Reply r = fetch(sim.url("tstat", QStringLiteral("/get?") + name + u'='));
        EXPECT_EQ(r.status, QStringLiteral("OK"));
        EXPECT_TRUE(r.body.startsWith(name + u'=')) << r.body.toStdString();
        EXPECT_TRUE(r.body.endsWith(u'&'));
        EXPECT_GT(r.body.size(), name.size() + 2);  // a value between "=" and "&"
    }
    const Reply unknown = fetch(sim.url("tstat", QStringLiteral("/get?OID9.9.9=")));
    EXPECT_NE(unknown.status, QStringLiteral("OK"));
}

class DrSimAuth : public ::testing::TestWithParam<const char*> {};

TEST_P(DrSimAuth, CredentialsAreAskedForAndAnswered) {
    DrSim sim({QStringLiteral("--user"), kUser, QStringLiteral("--auth"),
               QString::fromLatin1(GetParam())},
              kPassword);
    ASSERT_TRUE(sim.started());
    const QString url = sim.url("tstat", QStringLiteral("/get?OID4.1.6="));

    const Reply none = fetch(url);
    ASSERT_TRUE(none.result.ok);
    EXPECT_EQ(none.status, QStringLiteral("Unauthorized"));
    EXPECT_TRUE(none.body.contains(QStringLiteral("401")));

    const Reply wrong = fetch(url, kUser, QStringLiteral("guess"));
    EXPECT_FALSE(wrong.result.ok);
    EXPECT_EQ(wrong.result.error_number, QtHttpClient::kAuthFailed);

    const Reply right = fetch(url, kUser, kPassword);
    ASSERT_TRUE(right.result.ok) << right.result.error_description.toStdString();
    EXPECT_EQ(right.status, QStringLiteral("OK"));
    EXPECT_EQ(right.body, QStringLiteral("OID4.1.6=780&"));
}

INSTANTIATE_TEST_SUITE_P(Schemes, DrSimAuth,
                         ::testing::Values("basic", "digest", "digest-noqop", "any",
                                           "digest-sha256"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string name = p.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(DrSim, FaultsSwitchOnAndOff) {
    DrSim sim({QStringLiteral("--user"), kUser}, kPassword);
    ASSERT_TRUE(sim.started());
    const QString url = sim.url("tstat", QStringLiteral("/get?OID4.1.1="));

    control(sim, QStringLiteral("/control?device=tstat&fault=try-again"));
    Reply r = fetch(url, kUser, kPassword);
    EXPECT_EQ(r.status, QStringLiteral("OK"));
    EXPECT_EQ(r.body, QStringLiteral("Please try again"));

    control(sim, QStringLiteral(
                     "/control?device=tstat&fault=status&status=Service+Unavailable&code=503"));
    r = fetch(url, kUser, kPassword);
    EXPECT_EQ(r.status, QStringLiteral("Service Unavailable"));

    control(sim, QStringLiteral("/control?device=tstat&fault=broken"));
    r = fetch(url, kUser, kPassword);
    EXPECT_TRUE(r.result.ok);
    EXPECT_FALSE(r.body.contains(u'&'));

    control(sim, QStringLiteral("/control?device=tstat&fault=hang"));
    r = fetch(url, kUser, kPassword, 300);
    EXPECT_EQ(r.result.error_number, QtHttpClient::kTimedOut);

    control(sim, QStringLiteral("/control?device=tstat&fault=reset"));
    r = fetch(url, kUser, kPassword);
    EXPECT_FALSE(r.result.ok);
    EXPECT_EQ(r.result.error_number, QtHttpClient::kConnectionReset);

    control(sim, QStringLiteral("/control?device=tstat&fault=truncated"));
    r = fetch(url, kUser, kPassword);
    EXPECT_EQ(r.result.error_number, QtHttpClient::kIncomplete);

    control(sim, QStringLiteral("/control?device=tstat&fault=auth"));
    r = fetch(url, kUser, kPassword);
    EXPECT_EQ(r.result.error_number, QtHttpClient::kAuthFailed);

    // A counted fault meets only the next attempt: the retry goes through.
    control(sim, QStringLiteral("/control?device=tstat&fault=reset&count=1"));
    EXPECT_FALSE(fetch(url, kUser, kPassword).result.ok);
    r = fetch(url, kUser, kPassword);
    EXPECT_TRUE(r.result.ok);
    EXPECT_EQ(r.body, QStringLiteral("OID4.1.1=3&"));

    control(sim, QStringLiteral("/control?device=tstat&fault=slow&delay=200"));
    r = fetch(url, kUser, kPassword, 100);
    EXPECT_EQ(r.result.error_number, QtHttpClient::kTimedOut);
    r = fetch(url, kUser, kPassword, 3000);
    EXPECT_EQ(r.body, QStringLiteral("OID4.1.1=3&"));

    control(sim, QStringLiteral("/control?device=tstat&fault=none"));
    r = fetch(url, kUser, kPassword);
    EXPECT_EQ(r.status, QStringLiteral("OK"));
    EXPECT_EQ(r.body, QStringLiteral("OID4.1.1=3&"));

    // Faults are per device.
    control(sim, QStringLiteral("/control?device=meter&fault=hang"));
    EXPECT_EQ(fetch(url, kUser, kPassword).body, QStringLiteral("OID4.1.1=3&"));
    EXPECT_EQ(
        fetch(sim.url("meter", QStringLiteral("/rtdata.htm")), {}, {}, 200).result.error_number,
        QtHttpClient::kTimedOut);

    EXPECT_FALSE(fetch(sim.url("control", QStringLiteral("/control?device=tstat&fault=melt")))
                     .body.contains(QStringLiteral("\"ok\":true")));
}

QString i_kw_del(const QString& page) {
    const qsizetype block = page.indexOf(QStringLiteral("<XML"));
    const qsizetype open = page.indexOf(QStringLiteral("<I_KW_DEL>"), block);
    const qsizetype close = page.indexOf(QStringLiteral("</I_KW_DEL>"), open);
    if (block < 0 || open < 0 || close < 0 || page.indexOf(QStringLiteral("</XML>")) < close)
        return {};
    return page.mid(open + 10, close - open - 10);
}

TEST(DrSim, MeterDemandFollowsTheCompressor) {
    DrSim sim({QStringLiteral("--meter-base"), QStringLiteral("5"),
               QStringLiteral("--meter-compressor"), QStringLiteral("20")});
    ASSERT_TRUE(sim.started());
    const QString page = sim.url("meter", QStringLiteral("/rtdata.htm"));

    control(sim, QStringLiteral("/set?device=tstat&oid=4.3.2.1&value=900"));  // hot room, COOL
    Reply r = fetch(page);
    EXPECT_EQ(r.status, QStringLiteral("OK"));
    EXPECT_EQ(i_kw_del(r.body), QStringLiteral("25"));
    EXPECT_EQ(fetch(sim.url("tstat", QStringLiteral("/get?OID4.1.2="))).body,
              QStringLiteral("OID4.1.2=5&"));

    fetch(sim.url("tstat", QStringLiteral("/pdp?OID4.1.1=1&submit=Submit")));  // OFF
    EXPECT_EQ(i_kw_del(fetch(page).body), QStringLiteral("5"));
    EXPECT_EQ(fetch(sim.url("tstat", QStringLiteral("/get?OID4.1.2="))).body,
              QStringLiteral("OID4.1.2=2&"));

    control(sim, QStringLiteral("/set?device=meter&fixed=N/A"));
    EXPECT_EQ(i_kw_del(fetch(page).body), QStringLiteral("N/A"));
}

TEST(DrSim, PinnedValuesAnswerWhateverTheModel) {
    DrSim sim({});
    ASSERT_TRUE(sim.started());
    const QString state_url = sim.url("tstat", QStringLiteral("/get?OID4.1.2=&OID4.3.2.1="));
    control(sim, QStringLiteral("/set?device=tstat&oid=4.1.2&pin=7"));
    control(sim, QStringLiteral("/set?device=tstat&oid=4.3.2.1&pin=warm"));
    EXPECT_EQ(fetch(state_url).body, QStringLiteral("OID4.1.2=7&OID4.3.2.1=warm&"));
    control(sim, QStringLiteral("/set?device=tstat&oid=4.1.2&pin="));
    control(sim, QStringLiteral("/set?device=tstat&oid=4.3.2.1&pin="));
    EXPECT_EQ(fetch(state_url).body, QStringLiteral("OID4.1.2=2&OID4.3.2.1=780&"));
}

TEST(DrSim, DomainWordSwitchesWhileRunning) {
    DrSim sim({QStringLiteral("--domain"), QStringLiteral("NO")});
    ASSERT_TRUE(sim.started());
    Reply r = fetch(sim.url("domain"));
    EXPECT_TRUE(r.body.contains(QStringLiteral("NO")));
    EXPECT_FALSE(r.body.contains(QStringLiteral("YES")));

    control(sim, QStringLiteral("/set?device=domain&word=YES"));
    r = fetch(sim.url("domain"));
    EXPECT_TRUE(r.body.contains(QStringLiteral("YES")));
    EXPECT_FALSE(r.body.contains(QStringLiteral("NO")));

    control(sim, QStringLiteral("/set?device=domain&word=maybe"));
    r = fetch(sim.url("domain"));
    EXPECT_FALSE(r.body.contains(QStringLiteral("YES")) || r.body.contains(QStringLiteral("NO")));
}

int inside(const DrSim& sim) {
    return state(sim)[QStringLiteral("tstat")][QStringLiteral("oids")][QStringLiteral("4.3.2.1")]
        .toString()
        .toInt();
}

TEST(DrSim, RoomWarmsWhileHeldOffAndCoolsBackWhenRunning) {
    // 1000 simulated minutes a real second.
    DrSim sim({QStringLiteral("--time-scale"), QStringLiteral("60000"), QStringLiteral("--mode"),
               QStringLiteral("1"), QStringLiteral("--inside"), QStringLiteral("780"),
               QStringLiteral("--outdoor"), QStringLiteral("950")});
    ASSERT_TRUE(sim.started());
    run_events_for(300);
    const int warm = inside(sim);
    EXPECT_GT(warm, 880);
    EXPECT_LE(warm, 950);
    EXPECT_FALSE(state(sim)[QStringLiteral("tstat")][QStringLiteral("compressor")].toBool());

    fetch(sim.url("tstat", QStringLiteral("/pdp?OID4.1.1=3&submit=Submit")));  // COOL at 78.0
    run_events_for(300);
    const int cooled = inside(sim);
    EXPECT_GE(cooled, 765);
    EXPECT_LE(cooled, 790);
}

}  // namespace
}  // namespace dra
