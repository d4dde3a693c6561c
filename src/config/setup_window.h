#pragma once

#include "platform/result.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace dra {

class SetupForm;
class MainForm;
class IniFileModule;
class SecretBox;
class MessageBoxes;
class TextBox;
class SpinControl;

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
    // spin-backed field that is no number), after the steps before it are done. A file that is
    // there but cannot be read is reported in the run log and the status line and loads
    // nothing: the fields keep their design values.
    void sub_Read_Ini_File();

    void cmd_Save_Click();
    void cmd_Close_Click();
    void chk_Enable_DR_Click();
    void chk_Disable_TSTAT_HTTP_Click();
    void chk_Abort_DR_Click();

private:
    // A read-only field and the spin control that sets it, in synchronisation order.
    struct SpinPair {
        TextBox* text;
        SpinControl* spin;
    };
    // One key of a Save and the field it comes from, as a user would name it.
    struct SaveItem {
        const char* field;
        const char* section;
        const char* key;
        QString value;
    };
    std::vector<SpinPair> spin_pairs() const;
    std::vector<SaveItem> save_items();
    Result<void> save(const std::vector<SaveItem>& items);
    QString settings_path() const;
    void sync_spins();
    QString read(const char* section, const char* key) const;
    void write(const char* section, const char* key, const QString& value);
    QString read_password(const char* section) const;
    // The sealed password, or none when it cannot be sealed (the file keeps what it has).
    std::optional<QString> sealed_password(const QString& plain);
    SetupWindowDeps d;
};

}  // namespace dra
