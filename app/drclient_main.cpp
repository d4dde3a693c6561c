// Interim desktop host until the program lands: shows the main window in its design state.
#include "platform/qt/gui/form_view.h"
#include "platform/skin.h"
#include "platform/virtual_event_loop.h"
#include "shell/main_form.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

namespace {

// Benchmark aid: report resident memory once the main window is shown, then end.
void startup_probe() {
    QFile f(QStringLiteral("/proc/self/status"));
    QString status;
    if (f.open(QIODevice::ReadOnly)) status = QString::fromLatin1(f.readAll());
    auto field = [&status](const char* name) {
        return QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s*(\\d+)")).match(status).captured(1);
    };
    std::printf("startup-probe rss_kb=%s hwm_kb=%s\n", qPrintable(field("VmRSS")), qPrintable(field("VmHWM")));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    dra::VirtualEventLoop loop;
    dra::MainForm main_form(loop);
    dra::Skin skin;
    if (skin.load_skin(QCoreApplication::applicationDirPath() + QStringLiteral("/Skins/silver_close.skn"))) {
        skin.apply_skin(main_form, QStringLiteral("ChildForm"));
        skin.set_element_text(main_form, QStringLiteral("Title"), QStringLiteral("Demand Response by Korvane"));
    }
    dra::FormView view(main_form);
    main_form.set_height(dra::MainForm::kCompactHeight);
    main_form.set_visible(true);
    if (qEnvironmentVariableIsSet("DRCLIENT_STARTUP_PROBE")) {
        QTimer::singleShot(0, &app, [] {
            startup_probe();
            QCoreApplication::exit(0);
        });
    }
    return app.exec();
}
