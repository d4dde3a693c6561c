// Start-up time (to the main window shown) and resident memory of drclient on the offscreen
// platform, side by side with a reference program that loads the same libraries (Qt Widgets, Qt
// Network, libsodium) and shows one label, in one run.
//
// Both run as child processes with DRCLIENT_STARTUP_PROBE set: once the window is shown each
// prints one "startup-probe" line with its VmRSS and VmHWM and ends. The reference is this very
// program started with --reference, so both pay for loading and linking those libraries alike.
// Goals: start-up time at most 1.3x and resident memory at most 1.2x the reference's, medians
// of 15 runs each; the spread (lowest to highest) is printed beside each median. Every run of
// both programs is held to one and the same processor: on a machine whose processors are shared
// (a virtual machine, other builds), two runs on two processors differ by more than the
// programs do.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <sched.h>
#include <sodium.h>
#include <sys/resource.h>

namespace {

constexpr int kRuns = 15;
constexpr int kWarmUps = 1;
constexpr double kTimeGoal = 1.3;
constexpr double kMemoryGoal = 1.2;

QByteArray proc_status_line() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString status = QString::fromLatin1(f.readAll());
    auto field = [&status](const char* name) {
        const QRegularExpression re(QLatin1String(name) + QStringLiteral(":\\s*(\\d+)"));
        return re.match(status).captured(1);
    };
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const long cpu_us = use.ru_utime.tv_sec * 1000000L + use.ru_utime.tv_usec +
                        use.ru_stime.tv_sec * 1000000L + use.ru_stime.tv_usec;
    return QStringLiteral("startup-probe rss_kb=%1 hwm_kb=%2 cpu_us=%3\n")
        .arg(field("VmRSS"), field("VmHWM"), QString::number(cpu_us))
        .toLatin1();
}

int run_reference(int argc, char** argv) {
    QApplication app(argc, argv);
    // A call into each library drclient links beyond Qt Widgets, so that each is loaded here too.
    if (sodium_version_string() == nullptr) return 1;
    const QHostAddress loopback(QHostAddress::LocalHost);
    if (loopback.isNull()) return 1;
    QLabel label(QStringLiteral("Demand Response Application"));
    label.show();
    QTimer::singleShot(0, &app, [] {
        std::fputs(proc_status_line().constData(), stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}

struct Sample {
    double ms = 0;
    long rss_kb = 0;
    long hwm_kb = 0;
    double cpu_ms = 0;  // user and system time of the child until its window was shown
    bool ok = false;
};

Sample measure(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               int cpu) {
    Sample s;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([cpu] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    });
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForStarted(10000)) return s;
    QByteArray out;
    while (!out.contains("startup-probe") || !out.endsWith('\n')) {
        if (!p.waitForReadyRead(20000)) break;
        out += p.readAllStandardOutput();
    }
    s.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    p.waitForFinished(10000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    const QRegularExpression re(
        QStringLiteral("startup-probe rss_kb=(\\d+) hwm_kb=(\\d+) cpu_us=(\\d+)"));
    const auto m = re.match(QString::fromLatin1(out));
    if (!m.hasMatch()) {
        std::fputs(p.readAllStandardError().constData(), stderr);
        return s;
    }
    s.rss_kb = m.captured(1).toLong();
    s.hwm_kb = m.captured(2).toLong();
    s.cpu_ms = m.captured(3).toDouble() / 1000;
    s.ok = true;
    return s;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    return {v[v.size() / 2], v.front(), v.back()};
}

// A program folder of its own: drclient with its skin and a settings file that keeps periodic
// access off, so start-up runs whole and nothing goes on the network.
bool prepare_app_dir(const QString& dir) {
    const QString bin = QStringLiteral(DRA_BIN_DIR);
    if (!QDir().mkpath(dir + QStringLiteral("/Skins")) ||
        !QDir().mkpath(dir + QStringLiteral("/ini")))
        return false;
    if (!QFile::copy(bin + QStringLiteral("/drclient"), dir + QStringLiteral("/drclient")))
        return false;
    if (!QFile::copy(bin + QStringLiteral("/Skins/silver_close.skn"),
                     dir + QStringLiteral("/Skins/silver_close.skn")))
        return false;
    QFile ini(dir + QStringLiteral("/ini/ini_VEXA.txt"));
    if (!ini.open(QIODevice::WriteOnly)) return false;
    ini.write(
        "[VEXA_INFO]\r\nIP=127.0.0.1:9\r\nUSER=\r\nPASS=\r\n"
        "[TSTAT_INFO]\r\nIP=127.0.0.1:9\r\nUSER=\r\nPASS=\r\nPERIOD=5\r\nKW_THRESH=10\r\n"
        "COMP_OFF=15\r\nCOMP_ON=6\r\nBY_PASS_TEMP=90\r\nCOOL_SETPOINT=82\r\nENABLE_DR=1\r\n"
        "AUTOMATION=0\r\n"
        "[DOMAIN_INFO]\r\nDOMAIN=localhost/dmd_resp.htm\r\nDOMAIN_CHECK=0\r\nDISREGARD_VEXA=0\r\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--reference") == 0) return run_reference(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString app_dir = tmp.path() + QStringLiteral("/app");
    if (!tmp.isValid() || !prepare_app_dir(app_dir)) {
        std::fprintf(stderr, "cannot prepare a program folder\n");
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("DRCLIENT_STARTUP_PROBE"), QStringLiteral("1"));

    // The processor this run started on holds every run of both programs.
    const int cpu = std::max(0, sched_getcpu());
    std::vector<double> ref_ms, ref_rss, ref_hwm, dr_ms, dr_rss, dr_hwm, ref_cpu, dr_cpu,
        pair_ratio;
    for (int i = 0; i < kRuns + kWarmUps; ++i) {
        // Alternate, so drift of the machine falls on both alike.
        const Sample ref = measure(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--reference")}, env, cpu);
        const Sample dr = measure(app_dir + QStringLiteral("/drclient"), {}, env, cpu);
        if (!ref.ok || !dr.ok) {
            std::fprintf(stderr, "run %d: no start-up probe from %s\n", i,
                         ref.ok ? "drclient" : "the reference");
            return 1;
        }
        if (i < kWarmUps) continue;
        ref_ms.push_back(ref.ms);
        ref_rss.push_back(static_cast<double>(ref.rss_kb));
        ref_hwm.push_back(static_cast<double>(ref.hwm_kb));
        dr_ms.push_back(dr.ms);
        dr_rss.push_back(static_cast<double>(dr.rss_kb));
        dr_hwm.push_back(static_cast<double>(dr.hwm_kb));
        ref_cpu.push_back(ref.cpu_ms);
        dr_cpu.push_back(dr.cpu_ms);
        pair_ratio.push_back(dr.ms / ref.ms);
    }

    const Spread t_ref = spread(ref_ms), t_dr = spread(dr_ms);
    const Spread rss_ref = spread(ref_rss), rss_dr = spread(dr_rss);
    const Spread hwm_ref = spread(ref_hwm), hwm_dr = spread(dr_hwm);
    std::printf(
        "start-up to window shown, median of %d runs (lowest-highest), offscreen, on processor "
        "%d\n",
        kRuns, cpu);
    std::printf("  %-24s %22s %24s %24s\n", "", "time ms", "VmRSS kB", "VmHWM kB");
    const auto row = [](const char* name, const Spread& t, const Spread& r, const Spread& h) {
        std::printf("  %-24s %6.1f (%5.1f-%6.1f) %7.0f (%6.0f-%6.0f) %7.0f (%6.0f-%6.0f)\n", name,
                    t.median, t.low, t.high, r.median, r.low, r.high, h.median, h.low, h.high);
    };
    row("reference (same libs)", t_ref, rss_ref, hwm_ref);
    row("drclient", t_dr, rss_dr, hwm_dr);
    const double r_time = t_dr.median / t_ref.median, r_rss = rss_dr.median / rss_ref.median,
                 r_hwm = hwm_dr.median / hwm_ref.median;
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("  time   drclient/reference %.2fx (goal at most %.1fx) -> %s\n", r_time, kTimeGoal,
                verdict(r_time <= kTimeGoal));
    std::printf("  VmRSS  drclient/reference %.2fx (goal at most %.1fx) -> %s\n", r_rss,
                kMemoryGoal, verdict(r_rss <= kMemoryGoal));
    std::printf("  VmHWM  drclient/reference %.2fx (goal at most %.1fx) -> %s\n", r_hwm,
                kMemoryGoal, verdict(r_hwm <= kMemoryGoal));
    // Asides, for a loaded machine: the wall time ratio of each pair of runs taken together, and
    // the processor time each program used, which waiting for the processor does not inflate.
    const Spread pairs = spread(pair_ratio), c_ref = spread(ref_cpu), c_dr = spread(dr_cpu);
    std::printf(
        "  (aside) time of each pair of runs: median %.2fx (%.2f-%.2f); cpu ms reference "
        "%.1f, drclient %.1f: %.2fx\n",
        pairs.median, pairs.low, pairs.high, c_ref.median, c_dr.median, c_dr.median / c_ref.median);
    const bool met = r_time <= kTimeGoal && r_rss <= kMemoryGoal && r_hwm <= kMemoryGoal;
    std::printf("  goal %s\n", verdict(met));
    return met ? 0 : 1;
}
