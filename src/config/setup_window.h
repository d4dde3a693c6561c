#pragma once

#include <functional>

namespace dra {

class SetupForm;
class MainForm;
class IniFileModule;
class SecretBox;
class MessageBoxes;

struct SetupWindowDeps {
    SetupForm& form;
    MainForm& main;
    IniFileModule& ini;
    SecretBox& secrets;
    MessageBoxes& boxes;
    std::function<void()> get_configuration;  // the main window's sub_Get_Configuration
    std::function<void()> request_dr_abort;   // sub_Request_DR_Abort
};

// The behaviour of frm_Setup: its load handler, the load of the settings, Save, Close, the three
// live switches and the spin controls. Wires itself to the form's controls on construction.
class SetupWindow {
public:
    explicit SetupWindow(SetupWindowDeps deps);

    // The window's load handler (runs when the window is created).
    void Form_Load();
    // Loads the settings file into the fields. Throws RuntimeError where the load fails (a
    // spin-backed field that is no number), after the steps before it are done.
    void sub_Read_Ini_File();

    void cmd_Save_Click();
    void cmd_Close_Click();
    void chk_Enable_DR_Click();
    void chk_Disable_TSTAT_HTTP_Click();
    void chk_Abort_DR_Click();

private:
    void sync_spins();
    SetupWindowDeps d;
};

}  // namespace dra
