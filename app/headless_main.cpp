#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/http_client.h"
#include "platform/message_boxes.h"
#include "platform/qt/qt_async_http_client.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_client.h"
#include "platform/text.h"
#include "shell/program.h"
#include "shell/script_runner.h"
#include "shell/trace_decorators.h"
#include "shell/trace_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A termination signal is the headless form of the desktop session ending: the main window is
// closed by other means. The handler only writes to a pipe; the loop does the rest.
int g_signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
}

bool watch_termination_signals() {
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    return true;
}

struct Options {
    QString app_dir;
    double time_scale = 1.0;
    QString script;
    std::optional<double> run_for;
};

int usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage: drclient-headless --app-dir DIR [--time-scale N] [--script FILE] "
                 "[--run-for SECONDS]\n",
                 why);
    return 2;
}

std::optional<Options> parse_args(const QStringList& args, const char*& why) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == QLatin1String("--app-dir") && has_value) {
            o.app_dir = args[++i];
        } else if (a == QLatin1String("--time-scale") && has_value) {
            const auto v = dra::parse_number(args[++i]);
            if (!v || *v <= 0) {
                why = "--time-scale needs a number above 0";
                return std::nullopt;
            }
            o.time_scale = *v;
        } else if (a == QLatin1String("--script") && has_value) {
            o.script = args[++i];
        } else if (a == QLatin1String("--run-for") && has_value) {
            const auto v = dra::parse_number(args[++i]);
            if (!v || *v < 0) {
                why = "--run-for needs a number of seconds";
                return std::nullopt;
            }
            o.run_for = *v;
        } else {
            why = "unknown or incomplete option";
            return std::nullopt;
        }
    }
    if (o.app_dir.isEmpty()) {
        why = "--app-dir is required";
        return std::nullopt;
    }
    if (!QDir(o.app_dir).exists()) {
        why = "the app dir does not exist";
        return std::nullopt;
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("drclient"));
    const char* why = "";
    const auto opts = parse_args(QCoreApplication::arguments(), why);
    if (!opts) return usage(why);

    std::vector<dra::ScriptAction> actions;
    if (!opts->script.isEmpty()) {
        QFile f(opts->script);
        if (!f.open(QIODevice::ReadOnly)) return usage("the script cannot be read");
        QString error;
        if (!dra::parse_script(QString::fromUtf8(f.readAll()), actions, error))
            return usage(qPrintable(error));
    }

    dra::QtEventLoop loop(opts->time_scale);
    dra::TraceWriter trace([&loop] { return loop.elapsed_ms(); }, stdout);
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
    dra::Program program(dra::PlatformServices{
        loop, http, boxes, tray, popup, QDir(opts->app_dir).absolutePath(), key_dir, &oadr_http});
    program.on_oadr_message = [&trace](const QString& msg, bool ok) { trace.oadr(msg, ok); };
    // The program ends at once, wherever it is: also inside a handler that waits.
    program.on_end = [&trace] {
        trace.end();
        std::fflush(stdout);
        std::_Exit(0);
    };

    dra::ScriptRunner runner(program, tray, loop, [&loop] { return loop.elapsed_ms(); });
    QString error;
    if (!runner.load(std::move(actions), error)) return usage(qPrintable(error));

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
    std::unique_ptr<QSocketNotifier> signal_watch;
    if (watch_termination_signals()) {
        signal_watch = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
        QObject::connect(signal_watch.get(), &QSocketNotifier::activated, [&program] {
            char byte = 0;
            while (::read(g_signal_pipe[0], &byte, 1) > 0) {
            }
            if (!program.ended()) program.close_main_window();
        });
    }
    program.start();
    return QCoreApplication::exec();
}
