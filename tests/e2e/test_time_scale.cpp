// A whole DR event run by drclient-headless against drsim is the same event on a fast clock as on
// a slow one: the same cycles, the same log lines, the same control values and device requests
// in the same order, and no poll tick skipped as busy.

#include "drsim_process.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace dra {
namespace {

// The room holds still: both runs must see the same device values, whatever the speed of
// their clocks; what differs between them is only the program's own timing.
class Sim : public e2e::DrsimProcess {
public:
    Sim() : DrsimProcess({QStringLiteral("--time-scale"), QStringLiteral("0.000001")}) {}
    // The text with this simulator's addresses replaced by the device names.
    QString neutral(QString text) const {
        for (const char* device : {"tstat", "meter", "domain", "control"})
            if (!address(device).isEmpty())
                text.replace(address(device),
                             QLatin1Char('<') + QLatin1String(device) + QLatin1Char('>'));
        return text;
    }
};

// A folder in memory where there is one: every settings write is flushed to its disk, and on a
// slow disk those flushes, not the program, would set how fast a clock the event can keep.
std::unique_ptr<QTemporaryDir> program_folder() {
    for (const QString& base :
         {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")}) {
        if (base.isEmpty() || !QFileInfo(base).isDir() || !QFileInfo(base).isWritable()) continue;
        auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/drclient-XXXXXX"));
        if (dir->isValid()) return dir;
    }
    return std::make_unique<QTemporaryDir>();
}

// What a run shows, its times aside.
struct EventTrace {
    QStringList log;                      // log-clear and log lines, in order
    QMap<QString, QStringList> controls;  // every value each control property took, in order
    QStringList requests, popups, tray;   // in order
    int cycles = 0;
    int busy_ticks = 0;
    bool ended = false;
};

QString without_time_stamp(QString text) {
    static const QRegularExpression stamp(QStringLiteral("(@:? ).*$"));
    return text.replace(stamp, QStringLiteral("\\1<time>"));
}

// One event at threshold 0 from the start of the program to the end of the event.
EventTrace run_event(double scale) {
    EventTrace r;
    Sim sim;
    if (sim.address("tstat").isEmpty()) return r;
    const auto app_dir = program_folder();
    const QString dir = app_dir->path();
    if (!QDir(dir).mkpath(QStringLiteral("ini")) || !QDir(dir).mkpath(QStringLiteral("Skins")) ||
        !QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                     dir + QStringLiteral("/Skins/silver_close.skn")))
        return r;
    QFile ini(dir + QStringLiteral("/ini/ini_VEXA.txt"));
    if (!ini.open(QIODevice::WriteOnly)) return r;
    ini.write(
        QStringLiteral("[VEXA_INFO]\r\nIP=%1\r\nUSER=\r\nPASS=\r\n"
                       "[TSTAT_INFO]\r\nIP=%2\r\nUSER=\r\nPASS=\r\nPERIOD=1\r\nKW_THRESH=0\r\n"
                       "COMP_OFF=3\r\nCOMP_ON=2\r\nBY_PASS_TEMP=110\r\nCOOL_SETPOINT=82\r\n"
                       "ENABLE_DR=1\r\nAUTOMATION=1\r\n"
                       "[DOMAIN_INFO]\r\nDOMAIN=%3\r\nDOMAIN_CHECK=0\r\nDISREGARD_VEXA=0\r\n")
            .arg(sim.address("meter"), sim.address("tstat"), sim.address("domain"))
            .toUtf8());
    ini.close();

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), dir);
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(DRA_BIN_DIR "/drclient-headless"),
               {QStringLiteral("--app-dir"), dir, QStringLiteral("--time-scale"),
                QString::number(scale), QStringLiteral("--run-for"), QStringLiteral("1200")});
    if (!host.waitForStarted(5000)) return r;

    QElapsedTimer wall;
    wall.start();
    while (!r.ended && wall.elapsed() < 60000) {
        if (!host.canReadLine() && !host.waitForReadyRead(1000) &&
            host.state() == QProcess::NotRunning)
            break;
        while (!r.ended && host.canReadLine()) {
            const QJsonObject ev = QJsonDocument::fromJson(host.readLine()).object();
            const QString kind = ev.value(QStringLiteral("ev")).toString();
            const auto text = [&](const char* key) {
                return sim.neutral(
                    without_time_stamp(ev.value(QLatin1String(key)).toVariant().toString()));
            };
            if (kind == QLatin1String("log-clear")) {
                ++r.cycles;
                r.log << QStringLiteral("<clear>");
            } else if (kind == QLatin1String("log")) {
                r.log << text("line");
            } else if (kind == QLatin1String("set")) {
                const QString value = text("value");
                if (value.startsWith(QLatin1String("Process BUSY!"))) ++r.busy_ticks;
                r.controls[text("ctl") + QLatin1Char('.') + text("prop")] << value;
            } else if (kind == QLatin1String("http")) {
                r.requests << text("url") + QLatin1Char(' ') + text("ok");
            } else if (kind == QLatin1String("popup") || kind == QLatin1String("msgbox")) {
                r.popups << kind + QLatin1Char(' ') + text("text");
            } else if (kind == QLatin1String("tray") || kind == QLatin1String("tray-tip")) {
                r.tray << text("op") + text("text");
                r.ended = text("op") == QLatin1String("dr-ended");
            }
        }
    }
    host.kill();
    host.waitForFinished(5000);
    return r;
}

std::string lines(const QStringList& list) {
    return list.join(QLatin1Char('\n')).toStdString();
}

TEST(TimeScale, AnEventAt3000TimesRealTimeIsTheEventAt60) {
    const EventTrace slow = run_event(60);
    const EventTrace fast = run_event(3000);
    ASSERT_TRUE(slow.ended) << "the event at 60 did not end";
    ASSERT_TRUE(fast.ended) << "the event at 3000 did not end";
    EXPECT_TRUE(slow.log.contains(QStringLiteral("New Cooling Setpoint - SUCCESS!")));
    EXPECT_TRUE(slow.tray.contains(QStringLiteral("dr-engaged")));

    EXPECT_EQ(slow.busy_ticks, 0);
    EXPECT_EQ(fast.busy_ticks, 0);
    EXPECT_EQ(fast.cycles, slow.cycles);
    EXPECT_EQ(lines(fast.log), lines(slow.log));
    EXPECT_EQ(lines(fast.requests), lines(slow.requests));
    EXPECT_EQ(lines(fast.popups), lines(slow.popups));
    EXPECT_EQ(lines(fast.tray), lines(slow.tray));
    EXPECT_EQ(lines(fast.controls.keys()), lines(slow.controls.keys()));
    for (auto it = slow.controls.cbegin(); it != slow.controls.cend(); ++it)
        EXPECT_EQ(lines(fast.controls.value(it.key())), lines(it.value()))
            << it.key().toStdString();
}

}  // namespace
}  // namespace dra
