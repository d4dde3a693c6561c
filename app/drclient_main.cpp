#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "history/gui/history_window_module.h"
#include "history/history_recorder.h"
#include "mqtt/gui/deferred_fleet_window_view.h"
#include "mqtt/gui/mqtt_window_view.h"
#include "mqtt/mosquitto_client.h"
#include "oadr/gui/oadr_window_view.h"
#include "platform/program_folder.h"
#include "platform/qt/gui/deferred_form_view.h"
#include "platform/qt/gui/form_view.h"
#include "platform/qt/gui/popup_window.h"
#include "platform/qt/gui/qt_file_chooser.h"
#include "platform/qt/gui/qt_message_boxes.h"
#include "platform/qt/gui/qt_tray_icon.h"
#include "platform/qt/qt_async_http_client.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_client.h"
#include "platform/qt/termination_signals.h"
#include "shell/program.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/resource.h>

namespace {

// Benchmark aid (DRCLIENT_STARTUP_PROBE set): once the main window is shown, report resident
// memory and end as if the window were closed.
void report_startup_probe() {
    QFile f(QStringLiteral("/proc/self/status"));
    QString status;
    if (f.open(QIODevice::ReadOnly)) status = QString::fromLatin1(f.readAll());
    auto field = [&status](const char* name) {
        return QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s*(\\d+)"))
            .match(status)
            .captured(1);
    };
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const long cpu_us = use.ru_utime.tv_sec * 1000000L + use.ru_utime.tv_usec +
                        use.ru_stime.tv_sec * 1000000L + use.ru_stime.tv_usec;
    std::printf("startup-probe rss_kb=%s hwm_kb=%s cpu_us=%ld\n", qPrintable(field("VmRSS")),
                qPrintable(field("VmHWM")), cpu_us);
    std::fflush(stdout);
}

// The History window's module: beside the program in a build tree or a portable copy, in the
// program's library folder where the package installs it.
QString history_module_path() {
    const QString dir = QCoreApplication::applicationDirPath();
    QString beside = dir + QLatin1Char('/') + dra::history_module_file();
    if (QFileInfo::exists(beside)) return beside;
    return QDir::cleanPath(dir + QStringLiteral("/../lib/drclient/") + dra::history_module_file());
}

// The options of drclient itself; the rest of the command line is Qt's (-platform, -style...).
struct DesktopOptions {
    QString app_dir;
    bool version = false;
    bool help = false;
    QString error;
};

DesktopOptions parse_desktop_options(int argc, char** argv) {
    DesktopOptions o;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--version")) {
            o.version = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
        } else if (arg == QLatin1String("--app-dir")) {
            if (i + 1 == argc)
                o.error = QStringLiteral("--app-dir needs a folder");
            else
                o.app_dir = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.startsWith(QLatin1String("--app-dir="))) {
            o.app_dir = arg.mid(10);
        }
    }
    if (o.error.isEmpty() && !o.app_dir.isNull() && !QFileInfo(o.app_dir).isDir())
        o.error = QStringLiteral("the app dir does not exist");
    return o;
}

const char* const kDesktopHelp =
    "usage: drclient [--app-dir DIR] [Qt options]\n\n"
    "The Demand Response Application: takes part in demand-response events for one "
    "air-conditioned building through its meter and its network thermostat.\n\n"
    "Options:\n"
    "  --app-dir DIR  The program's folder: its ini/ and Skins/ are used. Default: the folder "
    "beside the program, or $XDG_DATA_HOME/drclient (~/.local/share/drclient) for a program "
    "installed under /usr.\n"
    "  --version      Shows the version and ends.\n"
    "  -h, --help     Shows this help and ends.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts: they need no display.
    const DesktopOptions options = parse_desktop_options(argc, argv);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "%s\nusage: drclient [--app-dir DIR]\n", qPrintable(options.error));
        return 2;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? kDesktopHelp : "drclient " DRA_VERSION "\n", stdout);
        return 0;
    }
    QApplication app(argc, argv);
    // The window hides to the tray and comes back; only the program decides when it ends.
    QApplication::setQuitOnLastWindowClosed(false);

    dra::QtEventLoop loop;
    dra::QtHttpClient http;
    dra::QtMessageBoxes boxes;
    dra::QtTrayIcon tray;
    dra::PopupWindow popup(loop);
    const QString key_dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/drclient");
    const dra::ProgramFolder folder = dra::choose_program_folder(
        options.app_dir, QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // A folder that cannot be made shows at start-up as a settings file that cannot be read.
    if (const dra::Result<void> made = dra::prepare_program_folder(folder); !made)
        std::fprintf(stderr, "drclient: %s\n", qPrintable(made.error().reason));
    QStringList desktop_command{QCoreApplication::applicationFilePath()};
    if (folder.source == dra::ProgramFolder::Source::Explicit)
        desktop_command << QStringLiteral("--app-dir") << folder.path;
    dra::QtAsyncHttpClient oadr_http;
    dra::MosquittoClient mqtt;
    dra::QtFileChooser files;
    dra::Program program(dra::PlatformServices{
        loop, http, boxes, tray, popup, folder.path, key_dir, &oadr_http, &mqtt,
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/autostart"),
        desktop_command, &files});

    dra::FormView main_view(program.main_form());
    dra::DeferredFormView setup_view(program.setup_form(),
                                     [&program] { return program.setup_created(); });
    tray.set_main_window(&main_view);
    dra::OadrWindowView oadr_view(*program.oadr_form());
    dra::MqttWindowView mqtt_view(*program.mqtt_form());
    dra::DeferredFleetWindowView fleet_view(*program.fleet_window());
    // Closing the main window by the desktop's means runs the unload handler at once.
    main_view.on_close_request = [&program] { program.close_main_window(); };
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [&program](QSessionManager&) {
        if (!program.ended()) program.close_main_window();
    });
    // A service stop, Ctrl+C in the terminal that started it, the terminal closed or the session
    // ending by a signal: the same close by other means, so an event's thermostat is restored
    // first, within its bound.
    const dra::TerminationSignals termination([&program] {
        if (!program.ended()) program.close_main_window();
    });
    // The program ends at once, also from inside a handler that is waiting on a device: leaving
    // the event loop instead would let that handler run on with every wait returning at once.
    // The unload handler has removed the tray icon and the settings file is never half-written.
    program.on_end = [] {
        std::fflush(nullptr);
        std::_Exit(0);
    };

    // The History window, made when first asked for from the tray or the system menu, from the
    // module beside the program.
    std::unique_ptr<dra::HistoryWindowHandle> history;
    program.open_history = [&program, &history, &boxes] {
        if (!history) {
            QLibrary module(history_module_path());
            const auto make =
                reinterpret_cast<dra::MakeHistoryWindow>(module.resolve(dra::kHistoryModuleEntry));
            if (!make) {
                boxes.show(
                    QStringLiteral("The History window cannot be opened: ") + module.errorString(),
                    QStringLiteral("Demand Response Application"), dra::MsgIcon::Stop);
                return;
            }
            history.reset(make(program.history_store_path()));
            history->set_retention_changed(
                [](void* context, int days) {
                    static_cast<dra::Program*>(context)->set_history_retention_days(days);
                },
                &program);
        }
        history->set_retention_days(program.history_retention_days());
        (void)program.history().flush();
        history->reload();
        QWidget* window = history->widget();
        window->show();
        window->raise();
        window->activateWindow();
    };
    program.history().on_recorded = [&history] {
        if (history && history->widget()->isVisible()) history->reload();
    };
    program.history().shows_live = [&history] { return history && history->widget()->isVisible(); };

    program.start();
    if (program.ended()) return 0;
    if (qEnvironmentVariableIsSet("DRCLIENT_STARTUP_PROBE")) {
        QTimer::singleShot(0, &app, [&program, &main_view] {
            if (main_view.isVisible()) report_startup_probe();
            program.close_main_window();
        });
    }
    return app.exec();
}
