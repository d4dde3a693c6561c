// One whole DR event (threshold 0) run by drclient-headless against drsim at time scales 600,
// 1500, 3000 and 6000: its wall time against the floor (its designed waits divided by the scale),
// the cycles it took and the poll ticks skipped as busy. The designed waits are read off a run at
// 60 in the same run of this benchmark: the cycles start on the minute and the pauses are whole
// seconds, so that event's length rounded down to the second is the length with every device
// round trip and settings write taking no time.
//
// Goal: at most 1.05x the floor and no busy tick up to 3000. The last lines run with the program
// folder in the temporary folder, on disk where that is one, instead of in memory: every settings
// write waits there for two flushes, and they show how much of a cycle those take.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double kGoal = 1.05;
constexpr double kGoalUpTo = 3000;
constexpr int kRepeats = 3;

class Sim {
public:
    Sim() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The room holds still, so every run sees the same device values.
        m_process.start(QStringLiteral(DRA_BIN_DIR "/drsim"),
                        {QStringLiteral("--time-scale"), QStringLiteral("0.000001")});
        if (!m_process.waitForStarted(5000)) return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        ready = QJsonDocument::fromJson(m_process.readLine()).object();
    }
    ~Sim() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString address(const char* device) const {
        return ready.value(QString::fromLatin1(device)).toString();
    }
    QJsonObject ready;

private:
    QProcess m_process;
};

std::unique_ptr<QTemporaryDir> folder(bool in_memory) {
    if (in_memory) {
        for (const QString& base :
             {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")}) {
            if (base.isEmpty() || !QFileInfo(base).isDir() || !QFileInfo(base).isWritable())
                continue;
            auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/drclient-XXXXXX"));
            if (dir->isValid()) return dir;
        }
    }
    return std::make_unique<QTemporaryDir>();
}

struct Event {
    bool ok = false;
    double program_s = 0;  // from the start of the poll timer to the end of the event
    int cycles = 0;
    int busy = 0;
};

Event run_event(double scale, bool in_memory) {
    Event e;
    Sim sim;
    const auto dir = folder(in_memory);
    const QString app = dir->path();
    if (sim.address("tstat").isEmpty() || !QDir(app).mkpath(QStringLiteral("ini")) ||
        !QDir(app).mkpath(QStringLiteral("Skins")) ||
        !QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                     app + QStringLiteral("/Skins/silver_close.skn")))
        return e;
    QFile ini(app + QStringLiteral("/ini/ini_VEXA.txt"));
    if (!ini.open(QIODevice::WriteOnly)) return e;
    ini.write(
        QStringLiteral("[VEXA_INFO]\r\nIP=%1\r\nUSER=\r\nPASS=\r\n"
                       "[TSTAT_INFO]\r\nIP=%2\r\nUSER=\r\nPASS=\r\nPERIOD=1\r\nKW_THRESH=0\r\n"
                       "COMP_OFF=5\r\nCOMP_ON=3\r\nBY_PASS_TEMP=110\r\nCOOL_SETPOINT=82\r\n"
                       "ENABLE_DR=1\r\nAUTOMATION=1\r\n"
                       "[DOMAIN_INFO]\r\nDOMAIN=%3\r\nDOMAIN_CHECK=0\r\nDISREGARD_VEXA=0\r\n")
            .arg(sim.address("meter"), sim.address("tstat"), sim.address("domain"))
            .toUtf8());
    ini.close();

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), app + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), app);
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(DRA_BIN_DIR "/drclient-headless"),
               {QStringLiteral("--app-dir"), app, QStringLiteral("--time-scale"),
                QString::number(scale), QStringLiteral("--run-for"), QStringLiteral("1800")});
    if (!host.waitForStarted(5000)) return e;
    qint64 timer_start = -1;  // when the poll timer starts
    QElapsedTimer wall;
    wall.start();
    while (!e.ok && wall.elapsed() < 120000) {
        if (!host.canReadLine() && !host.waitForReadyRead(1000) &&
            host.state() == QProcess::NotRunning)
            break;
        while (!e.ok && host.canReadLine()) {
            const QJsonObject ev = QJsonDocument::fromJson(host.readLine()).object();
            const QString kind = ev.value(QStringLiteral("ev")).toString();
            const qint64 t = ev.value(QStringLiteral("t")).toInteger();
            if (kind == QLatin1String("log-clear")) {
                ++e.cycles;
            } else if (kind == QLatin1String("set") && timer_start < 0 &&
                       ev.value(QStringLiteral("ctl")).toString() ==
                           QLatin1String("frmVEXA_TStat.Tstat_Access_Timer") &&
                       ev.value(QStringLiteral("prop")).toString() == QLatin1String("enabled") &&
                       ev.value(QStringLiteral("value")).toBool()) {
                timer_start = t;
            } else if (kind == QLatin1String("set") &&
                       ev.value(QStringLiteral("value"))
                           .toString()
                           .startsWith(QLatin1String("Process BUSY!"))) {
                ++e.busy;
            } else if (kind == QLatin1String("tray") &&
                       ev.value(QStringLiteral("op")).toString() == QLatin1String("dr-ended")) {
                e.program_s = static_cast<double>(t - timer_start) / 1000;
                e.ok = timer_start >= 0;
            }
        }
    }
    host.kill();
    host.waitForFinished(5000);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Event reference = run_event(60, true);
    if (!reference.ok) {
        std::printf("the event at 60 did not end\n");
        return 1;
    }
    const double designed_s = std::floor(reference.program_s);
    std::printf(
        "one DR event (threshold 0, 5 min off, 3 min on), from the start of the poll timer "
        "to the end of the event;\n");
    std::printf("designed waits %.0f program s (run at 60: %.3f s, %d cycles, %d busy)\n",
                designed_s, reference.program_s, reference.cycles, reference.busy);
    std::printf("  %-7s %-8s %10s %10s %7s %7s %5s  %s\n", "scale", "folder", "wall ms", "floor ms",
                "ratio", "cycles", "busy", "verdict");
    bool all_met = true;
    const auto line = [&](double scale, bool in_memory, bool has_goal) {
        std::vector<Event> runs;
        for (int i = 0; i < kRepeats; ++i) runs.push_back(run_event(scale, in_memory));
        std::vector<double> walls;
        int busy = 0, worst_cycles = reference.cycles;
        bool ended = true;
        for (const Event& e : runs) {
            ended = ended && e.ok;
            walls.push_back(e.program_s * 1000 / scale);
            busy += e.busy;
            if (e.cycles != reference.cycles) worst_cycles = e.cycles;
        }
        std::sort(walls.begin(), walls.end());
        const double wall_ms = walls[walls.size() / 2];
        const double floor_ms = designed_s * 1000 / scale;
        const double ratio = wall_ms / floor_ms;
        const bool met = ended && ratio <= kGoal && busy == 0 && worst_cycles == reference.cycles;
        if (has_goal) all_met = all_met && met;
        std::printf("  %-7.0f %-8s %10.1f %10.1f %6.3fx %7d %5d  %s\n", scale,
                    in_memory ? "memory" : "disk", wall_ms, floor_ms, ratio, worst_cycles, busy,
                    !has_goal ? "(no goal)"
                    : met     ? "met"
                              : "NOT met");
    };
    for (double scale : {600.0, 1500.0, 3000.0, 6000.0}) line(scale, true, scale <= kGoalUpTo);
    for (double scale : {600.0, 1500.0, 3000.0}) line(scale, false, false);
    std::printf(
        "goal: at most %.2fx the floor, the cycles of the run at 60 and no busy tick, up "
        "to %.0f (median wall of %d runs, busy ticks summed) -> %s\n",
        kGoal, kGoalUpTo, kRepeats, all_met ? "met" : "NOT met");
    return all_met ? 0 : 1;
}
