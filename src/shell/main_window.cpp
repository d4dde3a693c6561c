#include "shell/main_window.h"

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/instance_guard.h"
#include "platform/message_boxes.h"
#include "platform/skin.h"
#include "platform/system_menu.h"
#include "platform/text.h"
#include "shell/poll_scheduler.h"

namespace dra {

const QString MainWindow::kStartText = QStringLiteral("Demand Response by Korvane: starting...");

namespace {
void call(const std::function<void()>& fn) {
    if (fn) fn();
}
}  // namespace

MainWindow::MainWindow(MainWindowDeps deps, MainWindowHooks hooks) : d(deps), h(std::move(hooks)) {
    d.main.cmd_Config.on_click = [this] { cmd_Config_Click(); };
    d.main.cmd_Details.on_click = [this] { cmd_Details_Click(); };
    d.main.Cmd_Exit.on_click = [this] { Cmd_Exit_Click(); };
    d.main.Exit_Delay_Tstat_Timer.on_tick = [this] { Exit_Delay_Tstat_Timer_Timer(); };
}

void MainWindow::Form_Load() {
    MainForm& f = d.main;
    try {
        m_step = 2;
        if (!d.instance.acquire()) {
            d.boxes.show(QStringLiteral("Demand Response Application is already running!"),
                         QStringLiteral("Demand Response Application"), MsgIcon::Information);
            end();
            return;
        }
        m_step = 3;
        const QString root = h.app_path ? h.app_path() : QString();
        if (!d.skin.load_skin(root + QStringLiteral("Skins/silver_close.skn")))
            throw RuntimeError("skin file cannot be loaded");
        m_step = 4;
        if (!d.skin.apply_skin(f, QStringLiteral("ChildForm")))
            throw RuntimeError("skin style cannot be applied");
        m_step = 5;
        if (!d.skin.set_element_text(f, QStringLiteral("Title"),
                                     QStringLiteral("Demand Response by Korvane")))
            throw RuntimeError("skin element missing");
        m_step = 6;
        f.txt_Status.set_text(kStartText);
        m_step = 7;
        for (Label* l : f.status_labels()) l->set_color(kSysWindowColor);
        m_step = 8;
        for (Control* c : f.controls()) {
            const ControlKind k = c->kind();
            if (k == ControlKind::CheckBox || k == ControlKind::OptionButton ||
                k == ControlKind::Frame)
                c->set_color(kSysWindowColor);
        }
        m_step = 9;
        call(h.init_ini_path);
        m_step = 10;
        create_setup_window();
        m_step = 11;
        call(h.read_ini_file);
        m_step = 12;
        sub_Remove_Close_Menu(f);
        m_step = 13;
        call(h.get_configuration);
        m_step = 14;
        d.poll.Poll_Busy = false;
        m_step = 15;
        f.set_height(MainForm::kCompactHeight);
        m_step = 16;
        call(h.clear_dr_flags);
        m_step = 17;
        call(h.init_alert_popup);
        m_step = 18;
        call(h.tray_startup_setting);
        m_step = 19;
        f.txt_Automation.set_text(d.setup.chk_Enable_DR.checked()
                                      ? QStringLiteral("Status: Demand Response is Enabled.")
                                      : QStringLiteral("Status: Demand Response is Disabled!"));
        m_step = 20;
        d.setup.chk_Abort_DR.set_checked(false);
        d.setup.chk_Abort_DR.set_enabled(false);
        m_started = true;
    } catch (const RuntimeError&) {
        // Start-up ends at the failing step without a message.
    }
    if (!m_ended) f.set_visible(true);
}

void MainWindow::focus_sink_if_visible() {
    if (d.main.visible()) d.main.set_focus(d.main.txt_focus);
}

void MainWindow::cmd_Details_Click() {
    MainForm& f = d.main;
    if (Details_Shown) {
        Details_Shown = false;
        f.set_height(MainForm::kCompactHeight);
        f.cmd_Details.set_text(QStringLiteral("Details"));
    } else {
        Details_Shown = true;
        f.set_height(MainForm::kDetailsHeight);
        f.cmd_Details.set_text(QStringLiteral("Hide"));
    }
    f.set_width(MainForm::kWidth);
    focus_sink_if_visible();
}

void MainWindow::create_setup_window() {
    if (m_setup_created) return;
    m_setup_created = true;
    call(h.setup_form_load);
}

void MainWindow::cmd_Config_Click() {
    focus_sink_if_visible();
    try {
        create_setup_window();
    } catch (const RuntimeError&) {
        // The window exists even when its load handler failed.
    }
    d.setup.set_visible(true);
}

void MainWindow::Cmd_Exit_Click() {
    MainForm& f = d.main;
    focus_sink_if_visible();
    f.set_visible(false);
    f.Tstat_Access_Timer.set_enabled(false);
    f.Exit_Delay_Tstat_Timer.set_enabled(true);
    if (h.http_busy && h.http_busy()) {
        f.Exit_Delay_Tstat_Timer.set_enabled(true);
        return;
    }
    Form_Unload();
}

void MainWindow::Exit_Delay_Tstat_Timer_Timer() {
    if (h.http_busy && h.http_busy()) return;
    Form_Unload();
}

void MainWindow::Form_Unload() {
    if (m_ended) return;
    d.main.set_visible(false);
    try {
        call(h.remove_tray_icon);
    } catch (...) {
        // Errors here are ignored: the program ends anyway.
    }
    end();
}

void MainWindow::end() {
    if (m_ended) return;
    m_ended = true;
    call(h.end_program);
}

}  // namespace dra
