#pragma once

#include <QString>
#include <functional>

namespace dra {

class MainForm;
class SetupForm;
class MessageBoxes;
class InstanceGuard;
class Skin;
class PollScheduler;

// What the main window works on. The hooks may throw RuntimeError where a part fails;
// start-up ends at that step.
struct MainWindowDeps {
    MainForm& main;
    SetupForm& setup;
    MessageBoxes& boxes;
    InstanceGuard& instance;
    Skin& skin;
    PollScheduler& poll;
};

// The calls into the other parts; an empty one does nothing.
struct MainWindowHooks {
    std::function<QString()> app_path;        // fnc_App_Path: ends in a separator
    std::function<void()> init_ini_path;      // sub_Init_Ini_Path
    std::function<void()> setup_form_load;    // the setup window's load handler
    std::function<void()> read_ini_file;      // sub_Read_Ini_File
    std::function<void()> get_configuration;  // sub_Get_Configuration
    std::function<void()> clear_dr_flags;     // the six DR flags of start-up
    std::function<void()> init_alert_popup;   // sub_Init_Alert_Popup
    std::function<void()> tray_startup_setting;
    std::function<void()> remove_tray_icon;
    std::function<bool()> http_busy;    // Http_Busy of the transport
    std::function<void()> end_program;  // stops every timer; nothing runs afterwards
};

// The behaviour of frmVEXA_TStat: start-up, the compact and details views, Setup, and exit.
// Wires its own handlers (cmd_Config, cmd_Details, Cmd_Exit, Exit_Delay_Tstat_Timer) on
// construction; the Data button and the timers that run other parts are wired by Program::Impl.
class MainWindow {
public:
    static const QString kStartText;

    MainWindow(MainWindowDeps deps, MainWindowHooks hooks);

    // The load handler. Any failing step ends it there, silently; the window is then shown as
    // far as it was set up, unless the program ended (a second instance).
    void Form_Load();
    void cmd_Details_Click();
    void cmd_Config_Click();
    void Cmd_Exit_Click();
    void Exit_Delay_Tstat_Timer_Timer();
    // Runs whenever the main window is destroyed; the program ends.
    void Form_Unload();

    bool setup_created() const { return m_setup_created; }
    bool ended() const { return m_ended; }
    bool details_shown() const { return Details_Shown; }
    // The last start-up step that began (1 to 20), for a reader of a failed start-up.
    int startup_step() const { return m_step; }
    // Every step of the load handler ran.
    bool startup_completed() const { return m_started; }

private:
    void create_setup_window();
    void focus_sink_if_visible();
    void end();

    MainWindowDeps d;
    MainWindowHooks h;
    bool Details_Shown = false;
    bool m_setup_created = false;
    bool m_ended = false;
    bool m_started = false;
    int m_step = 0;
};

}  // namespace dra
