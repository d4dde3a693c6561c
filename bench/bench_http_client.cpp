// Per-request cost of QtHttpClient against drsim on loopback, beside curl making the same
// requests in the same run. Batches of the two alternate so that both see the same machine load.

#include "platform/qt/qt_http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBatch = 50;   // requests per timed batch
constexpr int kRounds = 21;  // batches of each kind
constexpr int kSpawnRounds = 30;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Sim {
public:
    explicit Sim(const QStringList& args, const QString& password = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DRSIM_PASSWORD"));
        if (!password.isEmpty()) env.insert(QStringLiteral("DRSIM_PASSWORD"), password);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(DRA_BIN_DIR "/drsim"), args);
        if (m_process.waitForStarted(5000)) {
            while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
            }
        }
        tstat = QJsonDocument::fromJson(m_process.readLine())
                    .object()
                    .value(QStringLiteral("tstat"))
                    .toString();
    }
    ~Sim() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString tstat;

private:
    QProcess m_process;
};

// Milliseconds per request of one batch through QtHttpClient; -1 when a request failed.
double client_batch(const QString& url, const QString& user, const QString& password) {
    dra::QtHttpClient client;
    dra::HttpEvents events;
    qsizetype bytes = 0;
    bool all_ok = true;
    events.data_arrival = [&](const QString& piece) { bytes += piece.size(); };
    events.reply_status = [&](const QString& status) {
        all_ok = all_ok && status == QLatin1String("OK");
    };
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kBatch; ++i) {
        if (!client.get(url, user, password, events).ok) return -1;
    }
    const double ms = t.nsecsElapsed() / 1e6 / kBatch;
    return bytes > 0 && all_ok ? ms : -1;
}

bool run_curl(const QString& curl, const QStringList& args, int expected_ok) {
    QProcess p;
    p.start(curl, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        std::printf("curl exit code %d: %s\n", p.exitCode(), p.readAllStandardError().constData());
        return false;
    }
    const QByteArray out = p.readAllStandardOutput();
    if (out.count("OID4.1.1=") != expected_ok) {
        std::printf("curl answered: %s\n", out.left(200).constData());
        return false;
    }
    return true;
}

// Milliseconds per request when one curl process fetches the whole batch.
double curl_batch(const QString& curl, const QString& url, const QStringList& auth) {
    QStringList args = QStringList{QStringLiteral("-sS"), QStringLiteral("--fail")} + auth;
    for (int i = 0; i < kBatch; ++i) args << url;
    QElapsedTimer t;
    t.start();
    if (!run_curl(curl, args, kBatch)) return -1;
    return t.nsecsElapsed() / 1e6 / kBatch;
}

// One curl process per request, as a script calling curl would pay.
double curl_spawn(const QString& curl, const QString& url, const QStringList& auth) {
    QElapsedTimer t;
    t.start();
    if (!run_curl(curl, QStringList{QStringLiteral("-sS"), QStringLiteral("--fail")} + auth << url,
                  1))
        return -1;
    return t.nsecsElapsed() / 1e6;
}

bool compare(const char* title, const QString& curl, const QString& url, const QString& user,
             const QString& password, const QStringList& curl_auth) {
    std::vector<double> ours, theirs, spawned;
    for (int round = 0; round < kRounds + 1; ++round) {
        const double a = client_batch(url, user, password);
        const double b = curl_batch(curl, url, curl_auth);
        if (a < 0 || b < 0) {
            std::printf("%s: a request failed (client %s, curl %s)\n", title,
                        a < 0 ? "failed" : "ok", b < 0 ? "failed" : "ok");
            return false;
        }
        if (round > 0) {  // the first round warms caches and the simulator
            ours.push_back(a);
            theirs.push_back(b);
        }
    }
    for (int i = 0; i < kSpawnRounds; ++i) {
        const double c = curl_spawn(curl, url, curl_auth);
        if (c < 0) return false;
        spawned.push_back(c);
    }
    const double m_ours = median(ours);
    const double m_theirs = median(theirs);
    const double ratio = m_ours / m_theirs;
    std::printf("%s\n", title);
    std::printf("  QtHttpClient                      median %8.3f ms per request\n", m_ours);
    std::printf("  curl, %d URLs in one process      median %8.3f ms per request\n", kBatch,
                m_theirs);
    std::printf("  ratio QtHttpClient / curl                %8.2fx  (goal: at most 1.20x) %s\n",
                ratio, ratio <= 1.2 ? "met" : "NOT MET");
    std::printf("  curl, one process per request    median %8.3f ms per request\n",
                median(spawned));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::printf("curl not found: install it (scripts/setup does)\n");
        return 1;
    }
    std::printf("%d batches of %d sequential GETs of /get?OID4.1.1= against drsim on loopback\n",
                kRounds, kBatch);
    const QString path = QStringLiteral("/get?OID4.1.1=");
    bool ok = true;
    {
        Sim sim({});
        ok = !sim.tstat.isEmpty() &&
             compare("no authentication", curl, QStringLiteral("http://") + sim.tstat + path, {},
                     {}, {});
    }
    {
        Sim sim({QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--auth"),
                 QStringLiteral("digest")},
                QStringLiteral("bench"));
        ok = ok && !sim.tstat.isEmpty() &&
             compare(
                 "Digest authentication (two exchanges a request)", curl,
                 QStringLiteral("http://") + sim.tstat + path, QStringLiteral("admin"),
                 QStringLiteral("bench"),
                 {QStringLiteral("--digest"), QStringLiteral("-u"), QStringLiteral("admin:bench")});
    }
    return ok ? 0 : 1;
}
