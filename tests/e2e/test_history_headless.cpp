// drclient-headless against drsim with the event history: after a whole DR event the
// headless export lists the event with its trigger, times and outcome, and one sample for every
// cycle of the run; an export while the program runs; the exit code of a bad request.

#include "drsim_process.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace dra {
namespace {

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("Tr0ub4dor&3");

// The CSV records of a file, split by RFC 4180 (quoted fields may hold line breaks).
std::vector<QStringList> parse_csv(const QByteArray& bytes) {
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(bytes);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() &&
                   text[i + 1] == QLatin1Char('\n')) {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

struct Export {
    int code = -1;
    QByteArray out, err;
};

Export run_export(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(DRA_BIN_DIR "/drclient-headless"), args);
    Export e;
    if (!p.waitForFinished(30000)) return e;
    e.code = p.exitCode();
    e.out = p.readAllStandardOutput();
    e.err = p.readAllStandardError();
    return e;
}

QString column(const std::vector<QStringList>& rows, std::size_t row, const char* name) {
    const int c = static_cast<int>(rows[0].indexOf(QLatin1String(name)));
    if (c < 0 || row >= rows.size() || c >= rows[row].size()) return QStringLiteral("<none>");
    return rows[row][c];
}

TEST(HistoryHeadless, EventAndEveryCycleOfARunAreExported) {
    e2e::DrsimProcess sim(e2e::domain_event_args(kUser, QStringLiteral("60")), kPassword);
    ASSERT_FALSE(sim.address("tstat").isEmpty()) << "drsim did not start";
    QTemporaryDir app_dir, config_home;
    ASSERT_TRUE(app_dir.isValid() && config_home.isValid());
    e2e::make_app_dir(app_dir.path(), e2e::drsim_settings(sim, kUser, kPassword));

    QProcess host;
    e2e::start_headless(host, app_dir.path(), config_home.path(),
                        {QStringLiteral("--time-scale"), QStringLiteral("60"),
                         QStringLiteral("--run-for"), QStringLiteral("960")});
    ASSERT_TRUE(host.waitForStarted(5000));

    int cycles = 0;
    int engaged_at = -1;
    bool ended = false;
    Export during;
    QStringList history_lines;
    QElapsedTimer wall;
    wall.start();
    while (!ended && wall.elapsed() < 90000) {
        if (!host.canReadLine() && !host.waitForReadyRead(1000) &&
            host.state() == QProcess::NotRunning)
            break;
        while (host.canReadLine()) {
            const QJsonObject ev = QJsonDocument::fromJson(host.readLine()).object();
            const QString kind = ev.value(QStringLiteral("ev")).toString();
            if (kind == QLatin1String("log-clear")) {
                ++cycles;  // each access cycle clears the log
                // The cycle after the engagement: the program writes on while this reader
                // exports.
                if (engaged_at == cycles - 1)
                    during =
                        run_export({QStringLiteral("--app-dir"), app_dir.path(),
                                    QStringLiteral("--export-history"), QStringLiteral("events"),
                                    QStringLiteral("--csv"), QStringLiteral("-")});
            }
            if (kind == QLatin1String("log") &&
                ev.value(QStringLiteral("line")).toString().startsWith(QStringLiteral("History:")))
                history_lines << ev.value(QStringLiteral("line")).toString();
            if (kind == QLatin1String("tray") &&
                ev.value(QStringLiteral("op")).toString() == QLatin1String("dr-engaged")) {
                sim.control(QStringLiteral("/set?device=domain&word=NO"));
                engaged_at = cycles;
            }
            ended = ended || kind == QLatin1String("end");
        }
    }
    host.waitForFinished(5000);
    ASSERT_TRUE(ended) << "the host did not end in time";
    EXPECT_TRUE(history_lines.isEmpty()) << history_lines.join(QLatin1Char('|')).toStdString();

    EXPECT_EQ(during.code, 0) << during.err.toStdString();
    const auto running = parse_csv(during.out);
    ASSERT_EQ(running.size(), 2u) << during.out.toStdString();
    EXPECT_EQ(column(running, 1, "outcome"), QStringLiteral("running"));

    const QString events_csv = app_dir.path() + QStringLiteral("/events.csv");
    const Export ev =
        run_export({QStringLiteral("--app-dir"), app_dir.path(), QStringLiteral("--export-history"),
                    QStringLiteral("events"), QStringLiteral("--csv"), events_csv});
    ASSERT_EQ(ev.code, 0) << ev.err.toStdString();
    QFile f(events_csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto events = parse_csv(f.readAll());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(column(events, 1, "trigger"), QStringLiteral("domain"));
    EXPECT_EQ(column(events, 1, "outcome"), QStringLiteral("completed"));
    for (const char* time :
         {"setup_time", "engaged_time", "restore_time", "uptime_end_time", "completed_time"})
        EXPECT_FALSE(column(events, 1, time).isEmpty()) << time;
    EXPECT_LT(column(events, 1, "engaged_time"), column(events, 1, "restore_time"));
    EXPECT_EQ(column(events, 1, "orig_setpoint_f"), QStringLiteral("78"));
    EXPECT_EQ(column(events, 1, "raised_setpoint_f"), QStringLiteral("82"));
    EXPECT_EQ(column(events, 1, "orig_fan_mode"), QStringLiteral("1"));

    const Export smp =
        run_export({QStringLiteral("--app-dir"), app_dir.path(), QStringLiteral("--export-history"),
                    QStringLiteral("samples"), QStringLiteral("--csv"), QStringLiteral("-")});
    ASSERT_EQ(smp.code, 0) << smp.err.toStdString();
    const auto samples = parse_csv(smp.out);
    ASSERT_GE(cycles, 10);
    EXPECT_EQ(static_cast<int>(samples.size()) - 1, cycles);
    QStringList states;
    for (std::size_t r = 1; r < samples.size(); ++r) states << column(samples, r, "dr_state");
    EXPECT_TRUE(states.contains(QStringLiteral("Curtailment")));
    EXPECT_TRUE(states.contains(QStringLiteral("Uptime")));
    EXPECT_TRUE(
        column(samples, 1, "log").contains(QStringLiteral("Domain: DR should be engaged!")));

    // A time range keeps the rows inside it.
    const QString first_time = column(samples, 1, "time");
    const QString second_time = column(samples, 2, "time");
    const Export ranged = run_export({QStringLiteral("--app-dir"), app_dir.path(),
                                      QStringLiteral("--export-history"), QStringLiteral("samples"),
                                      QStringLiteral("--from"), first_time, QStringLiteral("--to"),
                                      second_time, QStringLiteral("--csv"), QStringLiteral("-")});
    ASSERT_EQ(ranged.code, 0) << ranged.err.toStdString();
    EXPECT_EQ(parse_csv(ranged.out).size(), 2u);

    // Neither the password nor the device user name is in the store.
    for (const char* suffix : {"", "-wal"}) {
        QFile store(app_dir.path() + QStringLiteral("/ini/history.sqlite") + QLatin1String(suffix));
        if (!store.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = store.readAll();
        EXPECT_FALSE(bytes.contains(kPassword.toUtf8()));
        EXPECT_FALSE(bytes.contains(kUser.toUtf8()));
    }
}

TEST(HistoryHeadless, BadRequestsEndWithTwoAndAMessage) {
    QTemporaryDir app_dir;
    ASSERT_TRUE(QDir(app_dir.path()).mkpath(QStringLiteral("ini")));
    struct Case {
        QStringList args;
        const char* message;
    };
    const QString dir = app_dir.path();
    const Case cases[] = {
        {{QStringLiteral("--export-history"), QStringLiteral("events"), QStringLiteral("--csv"),
          QStringLiteral("-")},
         "no history store"},
        {{QStringLiteral("--export-history"), QStringLiteral("cycles"), QStringLiteral("--csv"),
          QStringLiteral("-")},
         "samples or events"},
        {{QStringLiteral("--export-history"), QStringLiteral("samples")}, "--csv"},
        {{QStringLiteral("--export-history"), QStringLiteral("samples"), QStringLiteral("--from"),
          QStringLiteral("last tuesday"), QStringLiteral("--csv"), QStringLiteral("-")},
         "ISO 8601"},
        {{QStringLiteral("--csv"), QStringLiteral("-")}, "--export-history"},
    };
    for (const Case& c : cases) {
        const Export e = run_export(QStringList{QStringLiteral("--app-dir"), dir} + c.args);
        EXPECT_EQ(e.code, 2) << c.message;
        EXPECT_TRUE(e.err.contains(c.message)) << e.err.toStdString();
        EXPECT_TRUE(e.out.isEmpty());
    }
}

}  // namespace
}  // namespace dra
