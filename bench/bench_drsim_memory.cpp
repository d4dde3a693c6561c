// Resident memory of drsim over a long run: the requests of a poll cycle (thermostat reads and a
// write, the meter page, the domain page) over and over, with the room model at 72000 times real
// time, so that the run covers well over 100 program hours. drsim keeps the last 500 requests of
// each device for its control API; until those logs are full its memory grows with them, and
// afterwards it must not grow at all.
//
// Goal: after a warm-up that fills every request log, VmRSS grows by at most 16 kB (allocator
// noise, four pages) over the rest of the run.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr double kScale = 72000;
constexpr int kWarmUpRounds = 1000;  // twice the 500 requests each device keeps
constexpr int kRounds = 10000;
constexpr int kSamples = 10;
constexpr long kGrowthGoalKb = 16;

long vm_rss_kb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression re(QStringLiteral("VmRSS:\\s*(\\d+)"));
    return re.match(QString::fromLatin1(f.readAll())).captured(1).toLong();
}

// One request on a connection of its own, read to the end; false when it failed.
bool get(const QString& authority, const QByteArray& path) {
    const int colon = authority.lastIndexOf(QLatin1Char(':'));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(authority.mid(colon + 1).toUInt()));
    if (::inet_pton(AF_INET, authority.left(colon).toLatin1().constData(), &addr.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: " + authority.toLatin1() +
                                   "\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) ==
            request.size()) {
            char buf[4096];
            ssize_t n = 0, total = 0;
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) total += n;
            ok = total > 0;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(DRA_BIN_DIR "/drsim"),
              {QStringLiteral("--time-scale"), QString::number(kScale)});
    if (!sim.waitForStarted(5000)) return 1;
    while (!sim.canReadLine() && sim.waitForReadyRead(5000)) {
    }
    const QJsonObject ready = QJsonDocument::fromJson(sim.readLine()).object();
    const QString tstat = ready.value(QStringLiteral("tstat")).toString();
    const QString meter = ready.value(QStringLiteral("meter")).toString();
    const QString domain_url = ready.value(QStringLiteral("domain")).toString();
    const qsizetype slash = domain_url.indexOf(QLatin1Char('/'));
    const QString domain = domain_url.left(slash);
    const QByteArray domain_path = domain_url.mid(slash).toLatin1();
    if (tstat.isEmpty() || meter.isEmpty() || slash < 0) {
        std::printf("drsim did not start\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    const auto round = [&] {
        return get(tstat, "/get?OID4.3.2.1=") && get(tstat, "/get?OID4.1.1=") &&
               get(tstat, "/pdp?OID4.1.6=780&submit=Submit") && get(meter, "/rtdata.htm") &&
               get(domain, domain_path);
    };
    const long start_kb = vm_rss_kb(sim.processId());
    for (int i = 0; i < kWarmUpRounds; ++i)
        if (!round()) {
            std::printf("a request failed\n");
            return 1;
        }
    const long warm_kb = vm_rss_kb(sim.processId());
    std::printf("drsim VmRSS: %ld kB at start, %ld kB after %d rounds of 5 requests (warm-up)\n",
                start_kb, warm_kb, kWarmUpRounds);
    long last_kb = warm_kb, high_kb = warm_kb;
    for (int s = 1; s <= kSamples; ++s) {
        for (int i = 0; i < kRounds / kSamples; ++i)
            if (!round()) {
                std::printf("a request failed\n");
                return 1;
            }
        last_kb = vm_rss_kb(sim.processId());
        high_kb = std::max(high_kb, last_kb);
        std::printf("  after %6d more rounds, %6.0f program hours: %ld kB\n",
                    s * kRounds / kSamples, static_cast<double>(clock.elapsed()) * kScale / 3.6e6,
                    last_kb);
    }
    sim.kill();
    sim.waitForFinished(5000);
    const long growth = high_kb - warm_kb;
    const bool met = growth <= kGrowthGoalKb;
    std::printf("growth after warm-up %ld kB over %d requests (goal at most %ld kB) -> %s\n",
                growth, kRounds * 5, kGrowthGoalKb, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
