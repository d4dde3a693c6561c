#include "shell/program.h"

#include "config/connection_settings.h"
#include "config/setup_form.h"
#include "platform/event_loop.h"
#include "platform/instance_guard.h"
#include "platform/message_boxes.h"
#include "platform/secret_box.h"
#include "platform/skin.h"
#include "platform/system_menu.h"
#include "platform/text.h"
#include "platform/tray_icon.h"
#include "shell/execute_wait.h"
#include "shell/main_form.h"
#include "shell/main_window.h"
#include "shell/poll_scheduler.h"

#include <QDir>

namespace dra {

namespace {
QString with_separator(const QString& dir) {
    QString p = QDir::cleanPath(QDir(dir).absolutePath());
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}
}  // namespace

struct Program::Impl {
    explicit Impl(Program& self, PlatformServices s);
    MainWindowHooks main_window_hooks();
    void end_program();

    Program& program;
    PlatformServices svc;
    MainForm main;
    SetupForm setup;
    SecretBox secrets;
    std::unique_ptr<InstanceGuard> instance;
    Skin skin;
    ConnectionSettings connection;
    ExecuteWait wait;
    PollScheduler poll;
    MainWindow window;
};

Program::Impl::Impl(Program& self, PlatformServices s)
    : program(self),
      svc(std::move(s)),
      main(svc.loop),
      secrets(svc.key_dir),
      instance(std::make_unique<InstanceGuard>(svc.app_dir)),
      wait(svc.loop),
      poll(main, setup, svc.loop,
           [this] {
               // The handler itself, not a click: the cycle disables its own button.
               if (main.cmd_Access_TSTAT.on_click) main.cmd_Access_TSTAT.on_click();
           }),
      window(MainWindowDeps{main, setup, svc.boxes, *instance, skin, poll}, main_window_hooks()) {
    main.Tstat_Access_Timer.on_tick = [this] { poll.Tstat_Access_Timer_Timer(); };
}

MainWindowHooks Program::Impl::main_window_hooks() {
    MainWindowHooks d;
    const QString root = with_separator(svc.app_dir);
    d.app_path = [root] { return root; };
    d.setup_form_load = [this] { sub_Remove_Close_Menu(setup); };
    // Until the settings file module is wired the settings cannot be loaded.
    d.read_ini_file = [] { throw RuntimeError("no settings file module"); };
    d.get_configuration = [this] { sub_Get_Configuration(setup, connection); };
    d.tray_startup_setting = [this] { svc.tray.set_startup_setting(false); };
    d.remove_tray_icon = [this] { svc.tray.remove_icon(); };
    d.http_busy = [] { return false; };
    d.end_program = [this] { end_program(); };
    return d;
}

void Program::Impl::end_program() {
    for (Form* f : {static_cast<Form*>(&main), static_cast<Form*>(&setup)})
        for (Control* c : f->controls())
            if (c->kind() == ControlKind::Timer) static_cast<Timer*>(c)->shut_down();
    setup.set_visible(false);
    instance.reset();
    if (program.on_end) program.on_end();
}

Program::Program(PlatformServices services) : m(std::make_unique<Impl>(*this, std::move(services))) {}

Program::~Program() = default;

MainForm& Program::main_form() { return m->main; }
SetupForm& Program::setup_form() { return m->setup; }
bool Program::setup_created() const { return m->window.setup_created(); }
void Program::start() { m->window.Form_Load(); }
void Program::close_main_window() { m->window.Form_Unload(); }
bool Program::ended() const { return m->window.ended(); }

}  // namespace dra
