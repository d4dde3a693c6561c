// Fifty drclient-headless programs at --time-scale 60, each with its own drsim, on one
// Mosquitto, watched by one client as a fleet manager would: every site's state after every
// access cycle, a group DR command that engages all fifty within one cycle, and the CPU that
// MQTT adds to a cycle: the sites' CPU per cycle against ten more programs in the same run with
// MQTT off (the reference), one beside each five sites on the same processor.
//
// Goals: every state after every cycle; all 50 engaged by the first cycle after the command;
// MQTT adds under 2% to a cycle's CPU.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

constexpr int kSites = 50;
constexpr int kReference = 10;
constexpr int kScale = 60;
constexpr double kCpuGoal = 0.02;
constexpr int kWatchS = 40;  // real seconds of cycles watched: 40 program minutes
// Sites in groups of five with MQTT and one without, each group's programs and simulators held
// to one processor: what else runs on the machine slows a reference as much as the sites beside
// it, and each group's own comparison leaves that out.
constexpr int kGroup = (kSites + kReference) / kReference;

int free_port() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// CPU seconds a process has used so far. The scheduler's own sum of run time (every thread's,
// to the nanosecond) where the kernel shows it; /proc/PID/stat counts in clock ticks of 10 ms,
// as coarse as the few milliseconds a cycle costs.
double cpu_of(qint64 pid) {
    double sum_ms = 0;
    bool seen = false;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + tid + QStringLiteral("/sched"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.startsWith("se.sum_exec_runtime")) continue;
            sum_ms += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
            seen = true;
        }
    }
    if (seen) return sum_ms / 1000;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool precise_cpu() {
    return QFile::exists(QStringLiteral("/proc/self/sched"));
}

// The processors this process may run on.
std::vector<int> usable_cpus() {
    std::vector<int> out;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) out.push_back(c);
    return out;
}

// Starts the process on the one processor given.
void hold_to(QProcess& p, int cpu) {
    p.setChildProcessModifier([cpu] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    });
}

struct Site {
    QString name;
    bool mqtt = true;
    int group = 0;
    std::unique_ptr<QProcess> sim = std::make_unique<QProcess>();
    std::unique_ptr<QProcess> host = std::make_unique<QProcess>();
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
};

struct Watcher {
    mosquitto* mosq = nullptr;
    std::map<QString, std::vector<qint64>> states;  // site: wall ms of each state
    std::map<QString, qint64> engaged;              // site: wall ms of its engaged milestone
    QElapsedTimer clock;

    static void on_message(mosquitto*, void* self, const mosquitto_message* m) {
        auto* w = static_cast<Watcher*>(self);
        const QStringList levels = QString::fromUtf8(m->topic).split(QLatin1Char('/'));
        if (levels.size() != 3) return;
        const QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
        if (m->retain) return;  // what was there before the watch began
        if (levels[2] == QLatin1String("state")) w->states[levels[1]].push_back(w->clock.elapsed());
        if (levels[2] == QLatin1String("event") &&
            QJsonDocument::fromJson(payload).object().value(QStringLiteral("milestone")) ==
                QLatin1String("engaged") &&
            !w->engaged.count(levels[1]))
            w->engaged[levels[1]] = w->clock.elapsed();
    }
    void pump(int ms) {
        const QDeadlineTimer until(ms);
        while (!until.hasExpired()) mosquitto_loop(mosq, 20, 1);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const int port = free_port();
    {
        QFile conf(work.path() + QStringLiteral("/mosquitto.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                  "max_queued_messages 100000\n")
                       .arg(port)
                       .toUtf8());
    }
    QProcess broker;
    broker.start(QStringLiteral("mosquitto"),
                 {QStringLiteral("-c"), work.path() + QStringLiteral("/mosquitto.conf")});
    if (!broker.waitForStarted(5000)) {
        std::printf("mosquitto did not start\n");
        return 1;
    }
    QThread::msleep(300);

    const std::vector<int> cpus = usable_cpus();
    if (cpus.empty()) {
        std::printf("no processor to run on\n");
        return 1;
    }
    std::vector<Site> sites(kSites + kReference);
    for (int i = 0; i < kSites + kReference; ++i) {
        Site& s = sites[static_cast<size_t>(i)];
        s.group = i / kGroup;
        s.mqtt = i % kGroup != kGroup - 1;
        hold_to(*s.sim, cpus[static_cast<size_t>(s.group) % cpus.size()]);
        hold_to(*s.host, cpus[static_cast<size_t>(s.group) % cpus.size()]);
        s.name = QStringLiteral("site%1").arg(i, 2, 10, QLatin1Char('0'));
        s.sim->start(
            QStringLiteral(DRA_BIN_DIR "/drsim"),
            {QStringLiteral("--time-scale"), QString::number(kScale), QStringLiteral("--setpoint"),
             QStringLiteral("780"), QStringLiteral("--fan"), QStringLiteral("1")});
        s.sim->waitForStarted(5000);
        while (!s.sim->canReadLine() && s.sim->waitForReadyRead(5000)) {
        }
        const QJsonObject ready = QJsonDocument::fromJson(s.sim->readLine()).object();
        const QString app_dir = s.dir->path();
        QDir(app_dir).mkpath(QStringLiteral("ini"));
        QDir(app_dir).mkpath(QStringLiteral("Skins"));
        QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                    app_dir + QStringLiteral("/Skins/silver_close.skn"));
        QString settings =
            QStringLiteral(
                "[VEXA_INFO]\r\nIP=%1\r\n[TSTAT_INFO]\r\nIP=%2\r\nPERIOD=1\r\nKW_THRESH=1000\r\n"
                "COMP_OFF=5\r\nCOMP_ON=3\r\nBY_PASS_TEMP=110\r\nCOOL_SETPOINT=82\r\nENABLE_DR=1\r\n"
                "AUTOMATION=1\r\n[DOMAIN_INFO]\r\nDOMAIN=%3\r\nDOMAIN_CHECK=0\r\n")
                .arg(ready.value(QStringLiteral("meter")).toString(),
                     ready.value(QStringLiteral("tstat")).toString(),
                     ready.value(QStringLiteral("domain")).toString());
        if (s.mqtt)
            settings += QStringLiteral(
                            "[MQTT_INFO]\r\nENABLED=1\r\nBROKER=127.0.0.1:%1\r\nSITE_ID=%2\r\n"
                            "GROUPS=all\r\n")
                            .arg(port)
                            .arg(s.name);
        QFile f(app_dir + QStringLiteral("/ini/ini_VEXA.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(settings.toUtf8());
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), app_dir + QStringLiteral("/config"));
        s.host->setProcessEnvironment(env);
        s.host->setStandardOutputFile(QProcess::nullDevice());
        s.host->start(QStringLiteral(DRA_BIN_DIR "/drclient-headless"),
                      {QStringLiteral("--app-dir"), app_dir, QStringLiteral("--time-scale"),
                       QString::number(kScale)});
    }

    mosquitto_lib_init();
    Watcher w;
    w.clock.start();
    w.mosq = mosquitto_new(nullptr, true, &w);
    mosquitto_message_callback_set(w.mosq, &Watcher::on_message);
    if (mosquitto_connect(w.mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
        std::printf("the watcher could not connect\n");
        return 1;
    }
    mosquitto_subscribe(w.mosq, nullptr, "drclient/+/state", 1);
    mosquitto_subscribe(w.mosq, nullptr, "drclient/+/event", 1);
    w.pump(5000);  // start-up and the first cycles

    // Cycles watched: each site's states and CPU, then the reference's CPU in the same window.
    std::vector<double> cpu0;
    for (const Site& s : sites) cpu0.push_back(cpu_of(s.host->processId()));
    w.states.clear();
    const qint64 watch_from = w.clock.elapsed();
    w.pump(kWatchS * 1000);
    const qint64 watch_to = w.clock.elapsed();
    // Each group's sites with MQTT (their mean) and its reference, CPU seconds in the window.
    std::vector<double> cpu_on(kReference, 0), cpu_off(kReference, 0);
    for (size_t i = 0; i < sites.size(); ++i) {
        const double used = cpu_of(sites[i].host->processId()) - cpu0[i];
        const auto g = static_cast<size_t>(sites[i].group);
        if (sites[i].mqtt)
            cpu_on[g] += used / (kGroup - 1);
        else
            cpu_off[g] = used;
    }
    const double cycles = static_cast<double>(watch_to - watch_from) / (60000.0 / kScale);
    int complete = 0;
    qint64 worst_gap = 0;
    for (const Site& s : sites) {
        if (!s.mqtt) continue;
        const auto& times = w.states[s.name];
        qint64 gap = times.empty() ? watch_to - watch_from : times.front() - watch_from;
        for (size_t k = 1; k < times.size(); ++k) gap = std::max(gap, times[k] - times[k - 1]);
        gap = std::max(gap, times.empty() ? 0 : watch_to - times.back());
        worst_gap = std::max(worst_gap, gap);
        // A state every cycle: no gap longer than a cycle and a half.
        if (static_cast<double>(times.size()) >= cycles - 1 && gap <= 1.5 * 60000 / kScale)
            ++complete;
    }
    const auto mean = [](const std::vector<double>& v) {
        return v.empty() ? 0
                         : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    };
    const double per_cycle_on = mean(cpu_on) / cycles;
    const double per_cycle_off = mean(cpu_off) / cycles;
    const double added = per_cycle_off > 0 ? per_cycle_on / per_cycle_off - 1 : 1;
    // How far that may be off by chance: the spread of the groups' own comparisons.
    std::vector<double> by_group;
    for (int g = 0; g < kReference; ++g)
        if (cpu_off[static_cast<size_t>(g)] > 0)
            by_group.push_back(cpu_on[static_cast<size_t>(g)] / cpu_off[static_cast<size_t>(g)] -
                               1);
    double spread = 0;
    if (by_group.size() > 1) {
        const double m = mean(by_group);
        for (double x : by_group) spread += (x - m) * (x - m);
        spread = std::sqrt(spread / static_cast<double>(by_group.size() - 1) /
                           static_cast<double>(by_group.size()));
    }

    // One group command for all fifty.
    const qint64 sent = w.clock.elapsed();
    const QByteArray dr = R"({"minutes":3})";
    mosquitto_publish(w.mosq, nullptr, "drclient/group/all/cmd/dr", static_cast<int>(dr.size()),
                      dr.constData(), 1, false);
    w.pump(2 * 60000 / kScale + 1000);
    int in_one_cycle = 0;
    qint64 slowest = 0;
    for (const Site& s : sites) {
        const QString& name = s.name;
        if (!s.mqtt || !w.engaged.count(name)) continue;
        // Engaged by the first cycle that began after the command: the cycle running when it
        // came may end (one state) without it, the next one engages.
        const auto& times = w.states[name];
        int states_before = 0;
        for (qint64 t : times)
            if (t > sent && t < w.engaged[name]) ++states_before;
        if (states_before <= 1) ++in_one_cycle;
        slowest = std::max(slowest, w.engaged[name] - sent);
    }

    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("bench_fleet: %d sites with MQTT and %d without, time scale %d, one Mosquitto\n",
                kSites, kReference, kScale);
    std::printf(
        "  states: %d of %d sites sent one after every cycle over %.0f cycles "
        "(longest gap %lld ms, a cycle is %d ms)  goal %s\n",
        complete, kSites, cycles, static_cast<long long>(worst_gap), 60000 / kScale,
        verdict(complete == kSites));
    std::printf(
        "  group DR: %d of %d engaged by the first cycle after the command (slowest "
        "%lld ms)  goal %s\n",
        in_one_cycle, kSites, static_cast<long long>(slowest), verdict(in_one_cycle == kSites));
    std::printf(
        "  CPU per cycle: %.3f ms with MQTT, %.3f ms without (reference): %+.1f%% "
        "(standard error %.1f%%, %s)  goal under %.0f%%: %s\n",
        per_cycle_on * 1000, per_cycle_off * 1000, added * 100, spread * 100,
        precise_cpu() ? "scheduler run time" : "clock ticks", kCpuGoal * 100,
        verdict(added < kCpuGoal));

    for (Site& s : sites) {
        s.host->terminate();
        s.host->waitForFinished(20000);
        s.sim->kill();
        s.sim->waitForFinished(5000);
    }
    mosquitto_disconnect(w.mosq);
    mosquitto_destroy(w.mosq);
    mosquitto_lib_cleanup();
    broker.kill();
    broker.waitForFinished(5000);
    return complete == kSites && in_one_cycle == kSites && added < kCpuGoal ? 0 : 1;
}
