#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "headless/console_writer.h"
#include "headless/script_runner.h"
#include "headless/trace_decorators.h"
#include "headless/trace_writer.h"
#include "history/history_export.h"
#include "history/report/event_report.h"
#include "mqtt/mosquitto_client.h"
#include "mqtt/mqtt_form.h"
#include "platform/http_client.h"
#include "platform/message_boxes.h"
#include "platform/program_folder.h"
#include "platform/qt/qt_async_http_client.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_client.h"
#include "platform/qt/termination_signals.h"
#include "platform/result.h"
#include "platform/text.h"
#include "shell/program.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

using dra::fail;
using dra::Result;

struct Options {
    QString app_dir;
    double time_scale = 1.0;
    QString script;
    std::optional<double> run_for;
    bool console = false;
    bool help = false;     // only the help is asked for
    bool version = false;  // only the version is asked for
    // --export-history: writes the CSV and ends, without starting the program.
    QString export_history, from, to, csv, event, pdf;
};

int usage(const QString& why) {
    std::fprintf(stderr,
                 "%s\nusage: drclient-headless [--app-dir DIR] [--time-scale N] [--script FILE] "
                 "[--run-for SECONDS] [--console]\n",
                 qPrintable(why));
    return 2;
}

struct HostOption {
    const char* name;
    const char* value;  // nullptr for a switch
    const char* help;
};

const HostOption kOptions[] = {
    {"app-dir", "DIR",
     "The program's folder: its ini/ and Skins/ are used. Default: the folder beside the "
     "program, or $XDG_DATA_HOME/drclient (~/.local/share/drclient) for a program installed "
     "under /usr."},
    {"time-scale", "N",
     "Timers, the tick counter, the clock and every wait run N times faster (default 1); HTTP "
     "time limits stay real."},
    {"script", "FILE", "User actions at program times, one a line: SECONDS ACTION [ARGS]."},
    {"run-for", "SECONDS",
     "At this program time the main window is closed by other means and the program ends."},
    {"console", nullptr,
     "Readable lines with local date and time for people instead of the JSON trace."},
    {"export-history", "WHAT",
     "Writes the event history as CSV, WHAT being samples, events or intervals (see --csv; "
     "intervals: the settlement baseline of --event ID), or report (the PDF report of --event "
     "ID, see --pdf), and ends without starting the program; works while the program runs on "
     "the same folder."},
    {"event", "ID",
     "With --export-history intervals or report: the event's number (its id column)."},
    {"pdf", "FILE", "With --export-history report: the PDF file to write."},
    {"from", "ISO", "With --export-history: from this ISO 8601 time on (inclusive)."},
    {"to", "ISO", "With --export-history: up to this ISO 8601 time (exclusive)."},
    {"csv", "FILE", "With --export-history: the CSV file to write, - for standard output."},
    {"version", nullptr, "Shows the version and ends."},
    {"help", nullptr, "Shows this help and ends."},
};

// One line an option, however long its text: people grep a help text.
QString help_text() {
    QString text = QStringLiteral(
        "usage: drclient-headless [--app-dir DIR] [options]\n\n"
        "Runs the Demand Response Application without windows. Prints a JSON trace (one object a "
        "line) on standard output, or with --console one readable line per thing that "
        "happened.\n\nOptions:\n");
    for (const HostOption& o : kOptions) {
        QString names = QStringLiteral("--") + QLatin1String(o.name);
        if (o.value) names += QLatin1Char(' ') + QLatin1String(o.value);
        if (qstrcmp(o.name, "help") == 0) names = QStringLiteral("-h, --help");
        text += QStringLiteral("  %1  %2\n").arg(names, -18).arg(QLatin1String(o.help));
    }
    return text;
}

Result<Options> parse_args(const QStringList& args) {
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const HostOption& o : kOptions) {
        QStringList names{QLatin1String(o.name)};
        if (qstrcmp(o.name, "help") == 0) names.prepend(QStringLiteral("h"));
        QCommandLineOption option(names, QLatin1String(o.help));
        if (o.value) option.setValueName(QLatin1String(o.value));
        p.addOption(option);
    }
    if (!p.parse(args)) return fail(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        Options help;
        help.help = true;
        return help;
    }
    if (p.isSet(QStringLiteral("version"))) {
        Options version;
        version.version = true;
        return version;
    }
    if (!p.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: ") + p.positionalArguments().first());

    Options o;
    o.app_dir = p.value(QStringLiteral("app-dir"));
    if (p.isSet(QStringLiteral("time-scale"))) {
        const auto v = dra::parse_number(p.value(QStringLiteral("time-scale")));
        if (!v || *v <= 0) return fail(QStringLiteral("--time-scale needs a number above 0"));
        o.time_scale = *v;
    }
    o.script = p.value(QStringLiteral("script"));
    if (p.isSet(QStringLiteral("run-for"))) {
        const auto v = dra::parse_number(p.value(QStringLiteral("run-for")));
        if (!v || *v < 0) return fail(QStringLiteral("--run-for needs a number of seconds"));
        o.run_for = *v;
    }
    o.console = p.isSet(QStringLiteral("console"));
    if (p.isSet(QStringLiteral("export-history"))) {
        o.export_history = p.value(QStringLiteral("export-history"));
        if (p.isSet(QStringLiteral("from"))) o.from = p.value(QStringLiteral("from"));
        if (p.isSet(QStringLiteral("to"))) o.to = p.value(QStringLiteral("to"));
        o.csv = p.value(QStringLiteral("csv"));
        if (p.isSet(QStringLiteral("event"))) o.event = p.value(QStringLiteral("event"));
        o.pdf = p.value(QStringLiteral("pdf"));
    } else {
        for (const char* only : {"from", "to", "csv", "event", "pdf"})
            if (p.isSet(QLatin1String(only)))
                return fail(
                    QStringLiteral("--%1 goes with --export-history").arg(QLatin1String(only)));
    }
    if (p.isSet(QStringLiteral("app-dir")) && !QDir(o.app_dir).exists())
        return fail(QStringLiteral("the app dir does not exist"));
    return o;
}

// The setup window's "Start when I log in" starts the desktop program beside this one.
QString autostart_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QStringList desktop_command(const dra::ProgramFolder& folder) {
    QStringList command{QCoreApplication::applicationDirPath() + QStringLiteral("/drclient")};
    if (folder.source == dra::ProgramFolder::Source::Explicit)
        command << QStringLiteral("--app-dir") << folder.path;
    return command;
}

// Colour for people at a terminal only; NO_COLOR (no-color.org) turns it off there too.
bool colour_wanted() {
    return ::isatty(STDOUT_FILENO) == 1 && qEnvironmentVariableIsEmpty("NO_COLOR");
}

void write_line(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The report draws text, which needs a QGuiApplication; everything else runs on Qt Core alone.
bool wants_report(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--export-history=report" || a == "-export-history=report") return true;
        if ((a == "--export-history" || a == "-export-history") && i + 1 < argc &&
            QByteArray(argv[i + 1]) == "report")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QCoreApplication> app_holder;
    if (wants_report(argc, argv)) {
        // No display is needed to draw a PDF.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        app_holder = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app_holder = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("drclient"));
    const Result<Options> parsed = parse_args(QCoreApplication::arguments());
    if (!parsed) return usage(parsed.error().reason);
    const Options* opts = &parsed.value();
    if (opts->help) {
        std::fputs(qPrintable(help_text()), stdout);
        return 0;
    }
    if (opts->version) {
        std::fputs("drclient-headless " DRA_VERSION "\n", stdout);
        return 0;
    }
    const dra::ProgramFolder folder = dra::choose_program_folder(
        opts->app_dir, QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    if (opts->export_history == QLatin1String("report"))
        return dra::run_report_export(folder.path, opts->event, opts->pdf, stderr);
    if (!opts->pdf.isEmpty())
        return usage(QStringLiteral("--pdf goes with --export-history report"));
    if (!opts->export_history.isNull())
        return dra::run_history_export(folder.path, opts->export_history, opts->from, opts->to,
                                       opts->csv, stdout, stderr, opts->event);
    // A folder that cannot be made shows at start-up as a settings file that cannot be read.
    if (const Result<void> made = dra::prepare_program_folder(folder); !made)
        std::fprintf(stderr, "drclient-headless: %s\n", qPrintable(made.error().reason));

    std::vector<dra::ScriptAction> actions;
    if (!opts->script.isEmpty()) {
        QFile f(opts->script);
        if (!f.open(QIODevice::ReadOnly)) return usage(QStringLiteral("the script cannot be read"));
        auto script = dra::parse_script(QString::fromUtf8(f.readAll()));
        if (!script) return usage(script.error().reason);
        actions = std::move(script).value();
    }

    dra::QtEventLoop loop(opts->time_scale);
    std::unique_ptr<dra::ConsoleWriter> console;
    if (opts->console)
        console = std::make_unique<dra::ConsoleWriter>([&loop] { return loop.now(); }, write_line,
                                                       colour_wanted());
    const auto clock = [&loop] { return loop.elapsed_ms(); };
    dra::TraceWriter trace =
        console ? dra::TraceWriter(clock, *console) : dra::TraceWriter(clock, stdout);
    dra::QtHttpClient network;
    dra::TracingHttpClient http(network, trace);
    dra::RecordedMessageBoxes boxes(
        [&trace](const QString& text, const QString& caption, dra::MsgIcon icon) {
            trace.msgbox(caption, text, icon);
        });
    dra::TracingTrayIcon tray(trace);
    dra::TracingPopupAlert popup(trace);

    const QString key_dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/drclient");
    dra::QtAsyncHttpClient oadr_http;
    dra::MosquittoClient mqtt;
    dra::Program program(dra::PlatformServices{loop, http, boxes, tray, popup, folder.path, key_dir,
                                               &oadr_http, &mqtt, autostart_dir(),
                                               desktop_command(folder)});
    program.on_oadr_message = [&trace](const QString& msg, bool ok) { trace.oadr(msg, ok); };
    // The program ends at once, wherever it is: also inside a handler that waits.
    program.on_end = [&trace] {
        trace.end();
        std::fflush(stdout);
        std::_Exit(0);
    };

    std::vector<dra::Form*> more_windows;
    if (program.mqtt_form()) more_windows.push_back(program.mqtt_form());
    dra::ScriptRunner runner(
        {program.main_form(), program.setup_form(), [&program] { return program.ended(); },
         [&program] { program.close_main_window(); }, more_windows},
        tray, loop, [&loop] { return loop.elapsed_ms(); });
    if (const Result<void> loaded = runner.load(std::move(actions)); !loaded)
        return usage(loaded.error().reason);

    trace.report_design(program.main_form());
    trace.report_design(program.setup_form());
    loop.restart_clock();
    program.main_form().add_listener(&trace);
    program.setup_form().add_listener(&trace);

    runner.schedule();
    if (opts->run_for) {
        const double ms = *opts->run_for * 1000;
        loop.post(static_cast<int>(std::min(ms, 2e9)), [&program] { program.close_main_window(); });
    }
    // A termination signal is the headless form of the desktop session ending: the main window
    // is closed by other means.
    const dra::TerminationSignals termination([&program] {
        if (!program.ended()) program.close_main_window();
    });
    program.start();
    return QCoreApplication::exec();
}
