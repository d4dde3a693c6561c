// Fifty drclient-headless programs at --time-scale 60, each with its own drsim, on one
// Mosquitto, watched by one client as a fleet manager would: every site's state after every
// access cycle, a group DR command that engages all fifty within one cycle, and the CPU that
// MQTT adds to a cycle: the sites' CPU per cycle against ten more programs in the same run with
// MQTT off (the reference), one beside each five sites on the same processor, and against the
// sites' own cycles with MQTT switched off.
//
// Goals: every state after every cycle; all 50 engaged by the first cycle after the command;
// MQTT adds under 2% to a cycle's CPU.
//
// How a cycle's CPU is measured: every program's CPU clock (the scheduler's run time of all its
// threads, in nanoseconds) is read every 20 ms. A cycle shows as a burst of run time after an
// idle stretch, so each program's cycles are found on its own clock and its CPU is taken over
// whole cycles, from the start of one to the start of the next: what a program does between
// cycles counts with them, and no cycle is cut by the edge of a watch.
// The programs of one processor are started a sixth of a cycle apart, so that no two of their
// cycles run at once; the reference takes a different place in each group's order.
// Programs alike differ by 10% and more in their cycles' CPU, and keep their difference for
// as long as they run (where each one's code and data lie in memory, and so in the caches):
// ten programs cannot show a difference of 2% between them and fifty others. So, after 40
// cycles with MQTT on everywhere (every state after every cycle, and the comparison with the
// reference), each site switches MQTT off and on again through its MQTT window, as a user
// would, in rounds of four blocks of 12 cycles (off-on-on-off, or on-off-off-on), half the
// sites off while the others are on: the goal is decided on each site's cycles with MQTT
// against its own cycles without, with the standard error of the sites' own comparisons. A
// site that sent a state while off fails it. The broker and the watcher run on processors
// of their own where there are enough.

// DRA_FLEET_SAMPLES=FILE writes every sample (wall ms, then each program's CPU in ns).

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
#include <optional>
#include <vector>

#include <sched.h>
#include <unistd.h>
#include <ctime>

namespace {

constexpr int kSites = 50;
constexpr int kReference = 10;
constexpr int kScale = 60;
constexpr double kCpuGoal = 0.02;
constexpr int kCycleMs = 60000 / kScale;
// On the bench's clock, from the first program's start: the first cycles, 40 cycles watched
// with MQTT on everywhere (every state, and the comparison with the reference), then the
// paired rounds.
constexpr qint64 kWatchFromMs = 14000;
constexpr qint64 kPairedFromMs = kWatchFromMs + 40 * kCycleMs;
// A round is four blocks of 12 cycles, MQTT off-on-on-off in half the sites and on-off-off-on
// in the other half: a site's cycles with and without MQTT lie alike in time, so a drift of the
// machine's load over the round weighs on both alike.
constexpr int kRounds = 4;
constexpr qint64 kBlockMs = 12 * kCycleMs;
constexpr qint64 kPairedToMs = kPairedFromMs + 4 * kRounds * kBlockMs;

// Whether a site of the given half has MQTT off in the given block of the paired rounds.
bool off_in_block(int half, int block) {
    const bool first_half_off = block % 4 == 0 || block % 4 == 3;
    return half == 0 ? first_half_off : !first_half_off;
}
constexpr int kSampleMs = 20;
// A program's cycle begins with run time in a sample after this many idle ones; a sample with
// less than kBusyNs is idle (a cycle runs some hundreds of microseconds in each sample).
constexpr int kIdleBefore = 10;
constexpr qint64 kBusyNs = 100000;
// Sites in groups of five with MQTT and one without, each group's programs and simulators held
// to one processor: what else runs on the machine slows a reference as much as the sites beside
// it, and each group's own comparison leaves that out.
constexpr int kGroup = (kSites + kReference) / kReference;

int free_port() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A program's CPU clock: the run time of all its threads, ended ones too, to the nanosecond.
std::optional<clockid_t> cpu_clock_of(qint64 pid) {
    clockid_t c{};
    if (clock_getcpuclockid(static_cast<pid_t>(pid), &c) != 0) return std::nullopt;
    return c;
}

qint64 read_ns(clockid_t c) {
    timespec ts{};
    if (clock_gettime(c, &ts) != 0) return -1;
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One program's whole cycles in the watch: the sample index just before each cycle began.
std::vector<size_t> cycle_starts(const std::vector<qint64>& cpu) {
    std::vector<size_t> out;
    int idle = 0;
    for (size_t k = 0; k + 1 < cpu.size(); ++k) {
        const bool busy = cpu[k + 1] - cpu[k] >= kBusyNs;
        if (busy && idle >= kIdleBefore) out.push_back(k);
        idle = busy ? 0 : idle + 1;
    }
    return out;
}

double mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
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
    int place = 0;  // in its group's order of start
    int half = 0;   // which of the two halves of the sites switches MQTT off first
    qint64 started_ms = 0;
    QStringList args;
    std::unique_ptr<QProcess> sim = std::make_unique<QProcess>();
    std::unique_ptr<QProcess> host = std::make_unique<QProcess>();
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
};

struct Watcher {
    mosquitto* mosq = nullptr;
    std::map<QString, std::vector<qint64>> states;  // site: wall ms of each state
    std::map<QString, qint64> engaged;              // site: wall ms of its engaged milestone
    std::map<QString, std::vector<std::pair<qint64, bool>>> online;  // site: wall ms, online
    QElapsedTimer clock;

    static void on_disconnect(mosquitto*, void* self, int rc) {
        if (rc == 0) return;  // its own DISCONNECT at the end
        auto* w = static_cast<Watcher*>(self);
        std::printf("  the watcher lost the broker at %lld ms: %s\n",
                    static_cast<long long>(w->clock.elapsed()), mosquitto_strerror(rc));
    }
    static void on_message(mosquitto*, void* self, const mosquitto_message* m) {
        auto* w = static_cast<Watcher*>(self);
        const QStringList levels = QString::fromUtf8(m->topic).split(QLatin1Char('/'));
        if (levels.size() != 3) return;
        const QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
        if (m->retain) return;  // what was there before the watch began
        if (levels[2] == QLatin1String("state")) w->states[levels[1]].push_back(w->clock.elapsed());
        if (levels[2] == QLatin1String("availability"))
            w->online[levels[1]].emplace_back(w->clock.elapsed(), payload == "online");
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
                                  "max_queued_messages 100000\nlog_dest none\n")
                       .arg(port)
                       .toUtf8());
    }
    const std::vector<int> cpus = usable_cpus();
    if (cpus.empty()) {
        std::printf("no processor to run on\n");
        return 1;
    }
    // The broker and this watcher on processors of their own where there are enough: woken by
    // every state, they would otherwise run on the sites' processors, and a site's cycles would
    // pay for its neighbours' MQTT in the caches they left.
    const bool apart = cpus.size() >= static_cast<size_t>(kReference) + 2;
    if (apart) {
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(cpus[kReference + 1], &own);
        sched_setaffinity(0, sizeof own, &own);
    }
    QProcess broker;
    broker.setStandardOutputFile(QProcess::nullDevice());
    broker.setStandardErrorFile(QProcess::nullDevice());
    if (apart) hold_to(broker, cpus[kReference]);
    broker.start(QStringLiteral("mosquitto"),
                 {QStringLiteral("-c"), work.path() + QStringLiteral("/mosquitto.conf")});
    if (!broker.waitForStarted(5000)) {
        std::printf("mosquitto did not start\n");
        return 1;
    }
    QThread::msleep(300);

    std::vector<Site> sites(kSites + kReference);
    for (int i = 0; i < kSites + kReference; ++i) {
        Site& s = sites[static_cast<size_t>(i)];
        s.group = i / kGroup;
        s.place = i % kGroup;
        // The reference's place in the order moves from group to group.
        s.mqtt = s.place != s.group % kGroup;
        // The halves alternate in a group's order, and which has three of its five from group
        // to group: each processor has sites of both halves, and each half 25 sites.
        const int nth = s.place - (s.place > s.group % kGroup ? 1 : 0);
        s.half = (nth + s.group) % 2;
        hold_to(*s.sim, cpus[static_cast<size_t>(s.group) % cpus.size()]);
        hold_to(*s.host, cpus[static_cast<size_t>(s.group) % cpus.size()]);
        s.name = QStringLiteral("site%1").arg(i, 2, 10, QLatin1Char('0'));
        s.sim->setStandardErrorFile(QProcess::nullDevice());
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
        // Nobody reads a pipe here: one that filled would hold its writer up.
        s.host->setStandardErrorFile(QProcess::nullDevice());
        s.args = {QStringLiteral("--app-dir"), app_dir, QStringLiteral("--time-scale"),
                  QString::number(kScale)};
    }
    mosquitto_lib_init();
    Watcher w;
    w.mosq = mosquitto_new(nullptr, true, &w);
    mosquitto_message_callback_set(w.mosq, &Watcher::on_message);
    mosquitto_disconnect_callback_set(w.mosq, &Watcher::on_disconnect);
    if (mosquitto_connect(w.mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
        std::printf("the watcher could not connect\n");
        return 1;
    }
    mosquitto_subscribe(w.mosq, nullptr, "drclient/+/state", 1);
    mosquitto_subscribe(w.mosq, nullptr, "drclient/+/event", 1);
    mosquitto_subscribe(w.mosq, nullptr, "drclient/+/availability", 1);
    w.clock.start();
    w.pump(300);

    // Each place of the groups' order a cycle and a sixth apart: every start-up has its
    // processor to itself, and the cycles of one processor follow each other without a
    // break in between. Each site's script switches MQTT off and on at the paired phase's
    // times, through the MQTT window as a user would.
    w.clock.start();
    for (int place = 0; place < kGroup; ++place) {
        const qint64 at = place * (kCycleMs + kCycleMs / kGroup);
        while (w.clock.elapsed() < at) QThread::msleep(1);
        for (Site& s : sites) {
            if (s.place != place) continue;
            s.started_ms = w.clock.elapsed();
            QStringList args = s.args;
            if (s.mqtt) {
                QString script;
                const auto line = [&](qint64 at_ms, bool on) {
                    const double prog_s = static_cast<double>(at_ms - s.started_ms) / 1000 * kScale;
                    script += QStringLiteral(
                                  "%1 click frm_Setup.cmd_MQTT\n"
                                  "%1 %2 frm_MQTT.chk_MQTT_Enabled\n"
                                  "%1 click frm_MQTT.cmd_MQTT_Save\n")
                                  .arg(prog_s, 0, 'f', 3)
                                  .arg(on ? QStringLiteral("check") : QStringLiteral("uncheck"));
                };
                bool off = false;
                for (int j = 0; j < 4 * kRounds; ++j) {
                    if (off_in_block(s.half, j) == off) continue;
                    off = !off;
                    line(kPairedFromMs + j * kBlockMs, !off);
                }
                if (off) line(kPairedToMs, true);
                const QString file = s.dir->path() + QStringLiteral("/paired.script");
                QFile f(file);
                f.open(QIODevice::WriteOnly);
                f.write(script.toUtf8());
                f.close();
                args << QStringLiteral("--script") << file;
            }
            s.host->start(QStringLiteral(DRA_BIN_DIR "/drclient-headless"), args);
        }
    }
    w.pump(static_cast<int>(kWatchFromMs - w.clock.elapsed()));  // start-up, the first cycles

    // Cycles watched: each site's states, and every program's CPU clock every sample.
    std::vector<clockid_t> clocks;
    for (const Site& s : sites) {
        const std::optional<clockid_t> c = cpu_clock_of(s.host->processId());
        if (!c) {
            std::printf("no CPU clock for %s\n", qPrintable(s.name));
            return 1;
        }
        clocks.push_back(*c);
    }
    std::vector<qint64> sample_ms;
    std::vector<std::vector<qint64>> cpu_ns(sites.size());
    for (qint64 next = w.clock.elapsed(); next <= kPairedToMs; next += kSampleMs) {
        while (w.clock.elapsed() < next) mosquitto_loop(w.mosq, 2, 1);
        sample_ms.push_back(w.clock.elapsed());
        for (size_t i = 0; i < sites.size(); ++i) cpu_ns[i].push_back(read_ns(clocks[i]));
    }
    if (const QByteArray file = qgetenv("DRA_FLEET_SAMPLES"); !file.isEmpty()) {
        if (FILE* out = std::fopen(file.constData(), "w")) {
            for (size_t k = 0; k < sample_ms.size(); ++k) {
                std::fprintf(out, "%lld", static_cast<long long>(sample_ms[k]));
                for (const auto& c : cpu_ns)
                    std::fprintf(out, " %lld", static_cast<long long>(c[k]));
                std::fprintf(out, "\n");
            }
            std::fclose(out);
        }
    }

    // Every program's whole cycles: when each began, and its CPU up to the next one's start.
    struct Cycle {
        qint64 at_ms;
        double ms;
    };
    std::vector<std::vector<Cycle>> cycles_of(sites.size());
    for (size_t i = 0; i < sites.size(); ++i) {
        const std::vector<size_t> starts = cycle_starts(cpu_ns[i]);
        for (size_t c = 0; c + 1 < starts.size(); ++c)
            cycles_of[i].push_back(
                {sample_ms[starts[c]],
                 static_cast<double>(cpu_ns[i][starts[c + 1]] - cpu_ns[i][starts[c]]) / 1e6});
    }
    const auto mean_cycle = [&](size_t i, qint64 from, qint64 to) {
        std::vector<double> v;
        for (const Cycle& c : cycles_of[i])
            if (c.at_ms >= from && c.at_ms < to) v.push_back(c.ms);
        return mean(v);
    };
    const auto added_of = [](double on, double off) { return off > 0 ? on / off - 1 : 1; };
    const auto standard_error = [](const std::vector<double>& v) {
        if (v.size() < 2) return 0.0;
        const double m = mean(v);
        double sum = 0;
        for (double x : v) sum += (x - m) * (x - m);
        return std::sqrt(sum / static_cast<double>(v.size() - 1) / static_cast<double>(v.size()));
    };

    // Beside the reference: the sites' cycles against the ten programs' without MQTT, while
    // every site has it on; the spread of the ten groups' own comparisons.
    std::vector<double> all_on, all_off, group_on(kReference), group_off(kReference);
    for (size_t i = 0; i < sites.size(); ++i) {
        const double m = mean_cycle(i, kWatchFromMs, kPairedFromMs);
        const auto g = static_cast<size_t>(sites[i].group);
        if (sites[i].mqtt) {
            all_on.push_back(m);
            group_on[g] += m / (kGroup - 1);
        } else {
            all_off.push_back(m);
            group_off[g] = m;
        }
    }
    std::vector<double> by_group;
    for (size_t g = 0; g < kReference; ++g) by_group.push_back(added_of(group_on[g], group_off[g]));
    const double beside = added_of(mean(all_on), mean(all_off));

    // Paired: each site's own cycles with MQTT on against its cycles with it off. A cycle runs
    // to the next one's start; it counts when it began a cycle after the site's switch (its
    // availability message) and ends before the next. Half the sites have MQTT off while the
    // other half have it on.
    std::vector<std::vector<double>> on_by_round(kRounds), off_by_round(kRounds);
    std::vector<double> site_on, site_off, site_added, reference_paired;
    int published_while_off = 0;
    for (size_t i = 0; i < sites.size(); ++i) {
        if (!sites[i].mqtt) {
            reference_paired.push_back(mean_cycle(i, kPairedFromMs, kPairedToMs));
            continue;
        }
        std::vector<std::pair<qint64, bool>> switches;
        for (const auto& e : w.online[sites[i].name])
            if (e.first >= kPairedFromMs - kBlockMs / 2) switches.push_back(e);
        const auto state_at = [&](qint64 t) -> std::optional<bool> {
            if (t < kPairedFromMs || t >= kPairedToMs) return std::nullopt;
            std::optional<bool> on;
            qint64 last = kPairedFromMs - kBlockMs, next = kPairedToMs + kBlockMs;
            for (const auto& [at, online] : switches) {
                if (at <= t) {
                    last = at;
                    on = online;
                } else {
                    next = std::min(next, at);
                }
            }
            if (!on.has_value()) on = true;  // on since the start
            if (t - last < 1000 || next - t < 1300) return std::nullopt;
            return on;
        };
        std::vector<std::vector<double>> on(kRounds), off(kRounds);
        for (const Cycle& c : cycles_of[i]) {
            const std::optional<bool> st = state_at(c.at_ms);
            if (!st) continue;
            const auto r = static_cast<size_t>((c.at_ms - kPairedFromMs) / (4 * kBlockMs));
            (*st ? on : off)[r].push_back(c.ms);
        }
        for (qint64 t : w.states[sites[i].name])
            if (state_at(t) == std::optional<bool>(false)) ++published_while_off;
        std::vector<double> all_of_on, all_of_off;
        for (size_t r = 0; r < kRounds; ++r) {
            if (on[r].empty() || off[r].empty()) continue;
            on_by_round[r].push_back(mean(on[r]));
            off_by_round[r].push_back(mean(off[r]));
            all_of_on.insert(all_of_on.end(), on[r].begin(), on[r].end());
            all_of_off.insert(all_of_off.end(), off[r].begin(), off[r].end());
        }
        if (all_of_on.empty() || all_of_off.empty()) continue;
        site_on.push_back(mean(all_of_on));
        site_off.push_back(mean(all_of_off));
        site_added.push_back(added_of(site_on.back(), site_off.back()));
    }
    std::vector<double> rounds;
    for (size_t r = 0; r < kRounds; ++r)
        rounds.push_back(added_of(mean(on_by_round[r]), mean(off_by_round[r])));
    const double added = added_of(mean(site_on), mean(site_off));
    const double added_error = standard_error(site_added);

    const double cycles = static_cast<double>(kPairedFromMs - kWatchFromMs) / kCycleMs;
    int complete = 0;
    qint64 worst_gap = 0;
    for (const Site& s : sites) {
        if (!s.mqtt) continue;
        std::vector<qint64> times;
        for (qint64 t : w.states[s.name])
            if (t >= kWatchFromMs && t < kPairedFromMs) times.push_back(t);
        qint64 gap = times.empty() ? kPairedFromMs - kWatchFromMs : times.front() - kWatchFromMs;
        for (size_t k = 1; k < times.size(); ++k) gap = std::max(gap, times[k] - times[k - 1]);
        gap = std::max(gap, times.empty() ? 0 : kPairedFromMs - times.back());
        worst_gap = std::max(worst_gap, gap);
        // A state every cycle: no gap longer than a cycle and a half.
        if (static_cast<double>(times.size()) >= cycles - 1 && gap <= 1.5 * kCycleMs) ++complete;
    }
    // Everyone back on before the command.
    w.pump(static_cast<int>(std::max<qint64>(0, kPairedToMs + 2000 - w.clock.elapsed())));

    // One group command for all fifty.
    const qint64 sent = w.clock.elapsed();
    const QByteArray dr = R"({"minutes":3})";
    mosquitto_publish(w.mosq, nullptr, "drclient/group/all/cmd/dr", static_cast<int>(dr.size()),
                      dr.constData(), 1, false);
    w.pump(2 * kCycleMs + 1000);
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
        complete, kSites, cycles, static_cast<long long>(worst_gap), kCycleMs,
        verdict(complete == kSites));
    std::printf(
        "  group DR: %d of %d engaged by the first cycle after the command (slowest "
        "%lld ms)  goal %s\n",
        in_one_cycle, kSites, static_cast<long long>(slowest), verdict(in_one_cycle == kSites));
    std::printf(
        "  CPU per cycle beside the reference: %.3f ms with MQTT, %.3f ms in the %d programs "
        "without: %+.2f%% (standard error %.2f%%, over %.0f cycles)\n",
        mean(all_on), mean(all_off), kReference, beside * 100, standard_error(by_group) * 100,
        cycles);
    std::printf(
        "  CPU per cycle paired, %d sites each on and off in turn: %.3f ms on, %.3f ms off "
        "(the %d programs without: %.3f ms); by round:",
        static_cast<int>(site_added.size()), mean(site_on), mean(site_off), kReference,
        mean(reference_paired));
    for (double r : rounds) std::printf(" %+.2f%%", r * 100);
    std::printf("\n");
    if (published_while_off > 0)
        std::printf("  %d states came from sites with MQTT off: the pairing failed\n",
                    published_while_off);
    const bool cpu_met = added < kCpuGoal && published_while_off == 0 &&
                         static_cast<int>(site_added.size()) == kSites;
    std::printf(
        "  MQTT adds %+.2f%% to a cycle's CPU (standard error %.2f%%, paired)  goal under %.0f%%: "
        "%s\n",
        added * 100, added_error * 100, kCpuGoal * 100, verdict(cpu_met));

    for (const Site& s : sites)
        if (s.host->state() == QProcess::NotRunning)
            std::printf("  %s ended before the bench did (exit status %d)\n", qPrintable(s.name),
                        s.host->exitCode());
    if (broker.state() != QProcess::Running)
        std::printf("  the broker ended before the bench did\n");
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
    return complete == kSites && in_one_cycle == kSites && cpu_met ? 0 : 1;
}
