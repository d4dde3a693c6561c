#include "shell/program.h"

#include "config/connection_settings.h"
#include "config/file_calls.h"
#include "config/ini_file.h"
#include "config/setup_window.h"
#include "config/start_at_login.h"
#include "dr/dr_controller.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "history/history_recorder.h"
#include "meter/domain_signal.h"
#include "meter/meter_reader.h"
#include "mqtt/fleet_window.h"
#include "mqtt/mqtt_bridge.h"
#include "mqtt/mqtt_form.h"
#include "mqtt/mqtt_window.h"
#include "notify/alert_queue.h"
#include "notify/tray_controller.h"
#include "oadr/oadr_form.h"
#include "oadr/oadr_ven.h"
#include "oadr/oadr_window.h"
#include "platform/event_loop.h"
#include "platform/instance_guard.h"
#include "platform/message_boxes.h"
#include "platform/secret_box.h"
#include "platform/skin.h"
#include "platform/text.h"
#include "platform/tray_icon.h"
#include "recovery/event_recovery.h"
#include "reporting/execute_wait.h"
#include "shell/device_watch.h"
#include "shell/main_window.h"
#include "shell/poll_scheduler.h"
#include "thermostat/cool_setpoint.h"
#include "thermostat/panel_lock.h"
#include "thermostat/reply_decoder.h"
#include "thermostat/tstat_values.h"
#include "transport/http_transport.h"

#include <QDir>
#include <QFileInfo>

namespace dra {

namespace {
// The handle the tray's window operations get; there is one main window.
constexpr std::int32_t kMainWindowHandle = 1;
}  // namespace

struct Program::Impl {
    Impl(Program& self, PlatformServices s);
    MainWindowHooks main_window_hooks();
    void wire_handlers();
    void get_configuration() { sub_Get_Configuration(setup, connection); }
    void access_cycle();
    void end_program();
    QString history_path() const;
    int history_retention_days() const;

    Program& program;
    PlatformServices svc;
    MainForm main;
    SetupForm setup;
    IniFileModule ini;
    SecretBox secrets;
    std::unique_ptr<InstanceGuard> instance;
    Skin skin;
    ConnectionSettings connection;
    ExecuteWait wait;
    HttpTransport transport;
    TstatValues values;
    ReplyDecoder decoder;
    CoolSetpoint setpoint;
    PanelLock lock;
    MeterReader meter;
    DomainSignal domain;
    AlertQueue alerts;
    DrController dr;
    EventRecovery recovery;
    TrayController tray;
    DeviceWatch devices;
    SetupWindow setup_window;
    FileCalls file_calls;
    StartAtLogin start_at_login;
    PollScheduler poll;
    MainWindow window;

    // The event history.
    HistoryRecorder history;
    void wire_history();
    // OpenADR: only with an async client; switched on and off by OADR_INFO.
    std::unique_ptr<OadrVen> oadr;
    std::unique_ptr<OadrForm> oadr_form;
    std::unique_ptr<OadrWindow> oadr_window;
    void wire_oadr();
    // MQTT: only with a client; switched on and off by MQTT_INFO.
    std::unique_ptr<MqttBridge> mqtt;
    std::unique_ptr<MqttForm> mqtt_form;
    std::unique_ptr<MqttWindow> mqtt_window;
    std::unique_ptr<FleetWindow> fleet;
    void wire_mqtt();
};

Program::Impl::Impl(Program& self, PlatformServices s)
    : program(self),
      svc(std::move(s)),
      main(svc.loop),
      ini(svc.app_dir),
      secrets(svc.key_dir),
      instance(std::make_unique<InstanceGuard>(svc.app_dir)),
      wait(svc.loop),
      transport(svc.http, main.List1, wait),
      decoder(main, transport, values, svc.loop),
      setpoint(setup, transport, decoder, connection, values, wait, svc.boxes),
      lock(main, setup),
      meter(transport, connection, main, setup, svc.loop),
      domain(transport, setup, main.List1),
      alerts(main, svc.popup, svc.loop),
      dr(DrDeps{main, setup, svc.loop, ini, connection, [this] { get_configuration(); }, transport,
                decoder, values, setpoint, lock, meter, domain, alerts, svc.tray, wait, svc.boxes}),
      recovery(RecoveryDeps{main, svc.loop, ini, dr, transport, alerts, svc.tray}),
      tray(
          svc.tray, kMainWindowHandle,
          [this] {
              return TrayTipValues{dr.state.DR_Active, values.Inside_Temperature, meter.Present_kW};
          }),
      devices(main.lbl_Device_State, svc.tray),
      setup_window(SetupWindowDeps{setup, main, ini, secrets, svc.boxes,
                                   [this] { get_configuration(); },
                                   [this] { dr.sub_Request_DR_Abort(); }}),
      start_at_login(setup.chk_Start_At_Login, svc.boxes, svc.autostart_dir, svc.desktop_command,
                     file_calls),
      poll(main, setup, svc.loop, [this] { access_cycle(); }),
      window(MainWindowDeps{main, setup, svc.boxes, *instance, skin, poll}, main_window_hooks()),
      history(HistoryRecorderDeps{
          main, setup, svc.loop, dr.state, [this] { return history_path(); },
          [this] { return history_retention_days(); },
          [&loop = svc.loop](std::function<void()> fn) { loop.post(0, std::move(fn)); },
          [this] { return oadr ? oadr->calling_event_id() : QString(); },
          [this]() -> std::optional<int> {
              if (!mqtt || !mqtt->dr_call()) return std::nullopt;
              return int{*mqtt->dr_call()};
          }}) {
    // The tray menu: the window and its commands first, the added windows, Exit last.
    svc.tray.add_menu_item(QStringLiteral("Show window"), [this] { tray.show_window(); });
    svc.tray.add_menu_item(
        QStringLiteral("Setup..."), [this] { main.cmd_Config.click(); },
        [this] { return main.cmd_Config.enabled(); });
    wire_handlers();
    wire_history();
    setup.lbl_Program_Folder.set_text(QStringLiteral("Program folder:\n") +
                                      QDir::toNativeSeparators(svc.app_dir));
    svc.tray.add_menu_item(
        QStringLiteral("Exit"), [this] { main.Cmd_Exit.click(); },
        [this] { return main.Cmd_Exit.enabled(); });
}

// The store lives beside the settings file; its retention is a key of its own section there.
QString Program::Impl::history_path() const {
    if (ini.Ini_File_Path.isEmpty()) return {};
    return QFileInfo(ini.Ini_File_Path).absolutePath() + QStringLiteral("/history.sqlite");
}

int Program::Impl::history_retention_days() const {
    if (ini.Ini_File_Path.isEmpty()) return 0;
    const QString text = ini.fnc_Read_Ini(ini.Ini_File_Path, QStringLiteral("HISTORY"),
                                          QStringLiteral("SAMPLE_RETENTION_DAYS"));
    bool ok = false;
    const int days = text.toInt(&ok);
    return ok && days > 0 ? days : 0;
}

void Program::Impl::wire_history() {
    dr.add_observer(&devices);
    dr.add_observer(&history);
    const QString item = QStringLiteral("History...");
    auto open = [this] {
        if (program.open_history) program.open_history();
    };
    svc.tray.add_menu_item(item, open);
    main.add_system_menu_command(item, open);
}

// The handlers that join parts. The windows wire their own buttons, the setup window its
// boxes and spin controls, the alert queue its timer; a second assignment of any of them
// fails loudly in debug builds (EventHandler).
void Program::Impl::wire_handlers() {
    main.Tstat_Access_Timer.on_tick = [this] { poll.Tstat_Access_Timer_Timer(); };
    main.cmd_Access_TSTAT.on_click = [this] { access_cycle(); };
    main.Timer_DR_Countdown.on_tick = [this] { dr.Timer_DR_Countdown_Timer(); };
    if (svc.async_http) wire_oadr();
    if (svc.mqtt) wire_mqtt();
}

void Program::Impl::wire_mqtt() {
    mqtt = std::make_unique<MqttBridge>(
        MqttBridgeDeps{svc.loop, *svc.mqtt, ini, secrets, main.List1, dr, setup, values, meter,
                       [this]() -> std::optional<double> {
                           auto shed = history.last_measured_shed_kw();
                           return shed ? shed.value() : std::nullopt;
                       }});
    history.on_settled = [this] { mqtt->history_settled(); };
    dr.remote_dr_call = [this] { return mqtt->dr_call(); };
    dr.add_observer(mqtt.get());
    mqtt_form = std::make_unique<MqttForm>();
    mqtt_window = std::make_unique<MqttWindow>(*mqtt_form, *mqtt, svc.boxes);
    fleet = std::make_unique<FleetWindow>(*mqtt);
    mqtt->on_changed = [this] {
        if (mqtt_form->visible()) mqtt_window->refresh();
    };
    setup.cmd_MQTT.on_click = [this] { mqtt_window->open(); };
    svc.tray.add_menu_item(QStringLiteral("MQTT..."), [this] { mqtt_window->open(); });
    svc.tray.add_menu_item(QStringLiteral("Fleet..."), [this] { fleet->open(); });
}

void Program::Impl::wire_oadr() {
    oadr = std::make_unique<OadrVen>(
        OadrVenDeps{svc.loop, *svc.async_http, ini, setup, main.List1, dr, {}});
    oadr_form = std::make_unique<OadrForm>();
    oadr_window = std::make_unique<OadrWindow>(*oadr_form, *oadr, svc.boxes, svc.files);
    dr.external_dr_signal = [this] { return oadr->dr_signal(); };
    dr.upcoming_event_start = [this] { return oadr->next_event_start(); };
    dr.add_observer(oadr.get());
    oadr->on_message = [this](const QString& message, bool ok) {
        if (program.on_oadr_message) program.on_oadr_message(message, ok);
    };
    oadr->on_changed = [this] {
        if (oadr_form->visible()) oadr_window->refresh();
    };
    setup.cmd_OpenADR.on_click = [this] { oadr_window->open(); };
    svc.tray.add_menu_item(QStringLiteral("OpenADR..."), [this] { oadr_window->open(); });
}

void Program::Impl::access_cycle() {
    // The handler itself, not a click: the cycle disables its own button while it runs.
    dr.cmd_Access_TSTAT_Click();
    // The tip follows what the cycle may have moved, also under a tray that reports no hover.
    tray.refresh_tip_if_changed();
}

MainWindowHooks Program::Impl::main_window_hooks() {
    MainWindowHooks h;
    h.app_path = [this] { return ini.fnc_App_Path(); };
    h.init_ini_path = [this] {
        ini.sub_Init_Ini_Path();
        // Start-up holds the single-instance claim by now: no other instance is midway through
        // a write, so what a killed write left behind can go.
        ini.remove_leftover_temp_files();
    };
    h.setup_form_load = [this] { setup_window.Form_Load(); };
    h.read_ini_file = [this] { setup_window.sub_Read_Ini_File(); };
    h.get_configuration = [this] { get_configuration(); };
    h.clear_dr_flags = [this] {
        dr.state.DR_Active = false;
        dr.state.Domain_DR_Signal = false;
        dr.state.kW_Over_Threshold = false;
        dr.state.Setback_Applied = false;
        dr.state.Restore_Done = false;
        dr.state.Abort_Requested = false;
    };
    h.init_alert_popup = [this] { alerts.sub_Init_Alert_Popup(); };
    h.tray_startup_setting = [this] { svc.tray.set_startup_setting(false); };
    h.remove_tray_icon = [this] { svc.tray.remove_icon(); };
    h.http_busy = [this] { return transport.Http_Busy; };
    h.end_program = [this] { end_program(); };
    return h;
}

void Program::Impl::end_program() {
    // The cycles the history keeps back go to the store before the program ends.
    (void)history.flush();
    if (mqtt) mqtt->stop();
    for (Form* f : {static_cast<Form*>(&main), static_cast<Form*>(&setup)})
        for (Control* c : f->controls())
            if (c->kind() == ControlKind::Timer) static_cast<Timer*>(c)->shut_down();
    setup.set_visible(false);
    // Frees the single-instance claim at once: the host may end the process without unwinding.
    instance.reset();
    if (program.on_end) program.on_end();
}

Program::Program(PlatformServices services)
    : m(std::make_unique<Impl>(*this, std::move(services))) {}

Program::~Program() = default;

MainForm& Program::main_form() {
    return m->main;
}
SetupForm& Program::setup_form() {
    return m->setup;
}
bool Program::setup_created() const {
    return m->window.setup_created();
}
void Program::start() {
    m->window.Form_Load();
    // An event a former run left unfinished is finished once the settings and the connection
    // copies are in place and this is the one running instance; without a mark nothing happens.
    if (!m->window.ended() && m->window.startup_completed()) m->recovery.at_startup();
    if (m->oadr && !m->window.ended() && m->window.startup_completed()) m->oadr->start();
    if (m->mqtt && !m->window.ended() && m->window.startup_completed()) m->mqtt->start();
}
MqttBridge* Program::mqtt() {
    return m->mqtt.get();
}
MqttForm* Program::mqtt_form() {
    return m->mqtt_form.get();
}
FleetWindow* Program::fleet_window() {
    return m->fleet.get();
}
OadrForm* Program::oadr_form() {
    return m->oadr_form.get();
}
void Program::close_main_window() {
    if (m->window.ended()) return;
    // During an event that changed the thermostat the restore is tried first, bounded in time;
    // otherwise the program ends at once.
    if (m->recovery.close_by_other_means([this] { m->window.Form_Unload(); })) return;
    m->window.Form_Unload();
}
bool Program::ended() const {
    return m->window.ended();
}
HistoryRecorder& Program::history() {
    return m->history;
}
QString Program::history_store_path() const {
    return m->history_path();
}
int Program::history_retention_days() const {
    return m->history_retention_days();
}
void Program::set_history_retention_days(int days) {
    if (m->ini.Ini_File_Path.isEmpty()) return;
    m->ini.sub_Write_Ini(m->ini.Ini_File_Path, QStringLiteral("HISTORY"),
                         QStringLiteral("SAMPLE_RETENTION_DAYS"),
                         QString::number(std::max(0, days)));
}
ProgramParts Program::parts() {
    return ProgramParts{m->dr, m->ini, m->transport, m->values, m->meter, m->connection, m->wait};
}

}  // namespace dra
