#include "config/setup_window.h"

#include "config/comfort_settings.h"
#include "config/ini_file.h"
#include "config/ini_text.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/message_boxes.h"
#include "platform/secret_box.h"
#include "platform/system_menu.h"
#include "platform/text.h"

#include <cerrno>

namespace dra {

namespace {

QString flag(bool on) {
    return on ? s("1") : s("0");
}

const char* const kVexa = "VEXA_INFO";
const char* const kTstat = "TSTAT_INFO";
const char* const kDomain = "DOMAIN_INFO";
const char* const kComfort = "COMFORT";

// A box of the Comfort group: its key, and the words a refusal names it by.
struct ComfortBox {
    TextBox SetupForm::*box;
    const ComfortSettings::Range& range;
    const char* field;
};

const ComfortBox kComfortBoxes[] = {
    {&SetupForm::txt_Override_Hold_Min, ComfortSettings::kOverrideHoldMin, "Override hold"},
    {&SetupForm::txt_Precool_Degrees, ComfortSettings::kPrecoolDegrees, "Precool degrees"},
    {&SetupForm::txt_Precool_Min, ComfortSettings::kPrecoolMin, "Precool minutes"},
    {&SetupForm::txt_Precool_Floor, ComfortSettings::kPrecoolFloor, "Precool floor"}};

}  // namespace

SetupWindow::SetupWindow(SetupWindowDeps deps) : d(std::move(deps)) {
    SetupForm& f = d.form;
    for (const SpinPair& p : spin_pairs())
        p.spin->on_change = [p] { p.text->set_text(QString::number(p.spin->value())); };
    f.cmd_Save.on_click = [this] { cmd_Save_Click(); };
    f.cmd_Close.on_click = [this] { cmd_Close_Click(); };
    f.chk_Enable_DR.on_click = [this] { chk_Enable_DR_Click(); };
    f.chk_Disable_TSTAT_HTTP.on_click = [this] { chk_Disable_TSTAT_HTTP_Click(); };
    f.chk_Abort_DR.on_click = [this] { chk_Abort_DR_Click(); };
}

std::vector<SetupWindow::SpinPair> SetupWindow::spin_pairs() const {
    SetupForm& f = d.form;
    return {{&f.txt_Access_Periodicity, &f.UpDown_Access_Periodicity},
            {&f.txt_ByPass_Temperature, &f.UpDown_Bypass},
            {&f.txt_Compressor_OFF_Duration, &f.UpDownCompressor_OFF},
            {&f.txt_Compressor_ON_Duration, &f.UpDownCompressor_ON},
            {&f.txt_Cooling_Setpoint, &f.UpDown_Cooling_Setpoint}};
}

void SetupWindow::Form_Load() {
    sub_Remove_Close_Menu(d.form);
}

QString SetupWindow::read(const char* section, const char* key) const {
    return d.ini.fnc_Read_Ini(d.ini.Ini_File_Path, s(section), s(key));
}

void SetupWindow::write(const char* section, const char* key, const QString& value) {
    d.ini.sub_Write_Ini(d.ini.Ini_File_Path, s(section), s(key), value);
}

QString SetupWindow::read_password(const char* section) const {
    QString stored = read(section, "PASS");
    // Older files hold the password itself; a sealed one that will not open gives no password.
    if (!SecretBox::is_sealed(stored)) return stored;
    bool ok = false;
    const QString plain = d.secrets.open(stored, &ok);
    return ok ? plain : QString();
}

std::optional<QString> SetupWindow::sealed_password(const QString& plain) {
    const QString sealed = d.secrets.seal(plain);
    // Without a key nothing can be sealed: the file keeps what it had rather than the clear text
    // or an empty password.
    if (sealed.isEmpty() && !plain.isEmpty()) return std::nullopt;
    return sealed;
}

QString SetupWindow::settings_path() const {
    return d.ini.Ini_File_Path.isEmpty() ? d.ini.fnc_App_Path() + s("ini/ini_VEXA.txt")
                                         : d.ini.Ini_File_Path;
}

void SetupWindow::sub_Read_Ini_File() {
    SetupForm& f = d.form;
    // A file that is there but cannot be read (a folder of that name, no permission, too large)
    // is said once. The fields keep their design values, which are settings that work (periodic
    // access and DR off), so start-up finishes; every write to the file is refused while it
    // cannot be read, so the settings in it are never replaced by these.
    if (!d.ini.Ini_File_Path.isEmpty()) {
        const Result<IniContent> content = d.ini.read_file(d.ini.Ini_File_Path);
        if (!content) {
            const QString line = s("Settings not loaded from ") + d.ini.Ini_File_Path + s(": ") +
                                 content.error().reason + s(".");
            d.main.List1.add_item(line);
            d.main.txt_Status.set_text(line);
            return;
        }
    }
    f.txt_VEXA_IPAddress.set_text(read(kVexa, "IP"));
    f.txt_VEXA_UserName.set_text(read(kVexa, "USER"));
    f.txt_VEXA_Password.set_text(read_password(kVexa));

    f.txt_Tstat_IPAddress.set_text(read(kTstat, "IP"));
    f.txt_Tstat_UserName.set_text(read(kTstat, "USER"));
    f.txt_Tstat_Password.set_text(read_password(kTstat));

    f.txt_Access_Periodicity.set_text(read(kTstat, "PERIOD"));
    f.txt_kW_Threshold.set_text(read(kTstat, "KW_THRESH"));
    f.txt_Compressor_OFF_Duration.set_text(read(kTstat, "COMP_OFF"));
    f.txt_Compressor_ON_Duration.set_text(read(kTstat, "COMP_ON"));
    f.txt_ByPass_Temperature.set_text(read(kTstat, "BY_PASS_TEMP"));
    f.txt_Cooling_Setpoint.set_text(read(kTstat, "COOL_SETPOINT"));

    f.txt_Domain.set_text(read(kDomain, "DOMAIN"));

    sync_spins();

    f.chk_Enable_DR.set_checked(read(kTstat, "ENABLE_DR") == s("1"));
    f.chk_Disable_TSTAT_HTTP.set_checked(read(kTstat, "AUTOMATION") != s("1"));
    f.chk_Disregard_Meter_kW.set_checked(read(kDomain, "DISREGARD_VEXA") == s("1"));
    f.chk_Disregard_Domain.set_checked(read(kDomain, "DOMAIN_CHECK") == s("1"));

    // As on file; the DR controller reads the file, so a value it cannot take shows here too.
    for (const ComfortBox& c : kComfortBoxes) (f.*c.box).set_text(read(kComfort, c.range.key));
}

void SetupWindow::sync_spins() {
    // clng throws on empty or non-numeric text: the load ends at the first such field.
    for (const SpinPair& p : spin_pairs()) p.spin->set_value(clng(p.text->text()));
}

std::vector<SetupWindow::SaveItem> SetupWindow::save_items() {
    SetupForm& f = d.form;
    std::vector<SaveItem> items;
    const auto add = [&](const char* field, const char* section, const char* key,
                         const QString& value) {
        items.push_back({field, section, key, value});
    };
    // A password that cannot be sealed is not written at all.
    const auto add_password = [&](const char* field, const char* section, const QString& plain) {
        if (const std::optional<QString> sealed = sealed_password(plain))
            add(field, section, "PASS", *sealed);
    };
    add("Meter IP Address", kVexa, "IP", f.txt_VEXA_IPAddress.text());
    add("Meter User Name", kVexa, "USER", f.txt_VEXA_UserName.text());
    add_password("Meter Password", kVexa, f.txt_VEXA_Password.text());
    add("Thermostat IP Address", kTstat, "IP", f.txt_Tstat_IPAddress.text());
    add("Thermostat User Name", kTstat, "USER", f.txt_Tstat_UserName.text());
    add_password("Thermostat Password", kTstat, f.txt_Tstat_Password.text());
    add("Access Time", kTstat, "PERIOD", f.txt_Access_Periodicity.text());
    add("kW Threshold", kTstat, "KW_THRESH", f.txt_kW_Threshold.text());
    add("Compressor 'Off' Duration", kTstat, "COMP_OFF", f.txt_Compressor_OFF_Duration.text());
    add("Compressor 'On' Duration", kTstat, "COMP_ON", f.txt_Compressor_ON_Duration.text());
    add("Emergency By Pass Temperature", kTstat, "BY_PASS_TEMP", f.txt_ByPass_Temperature.text());
    add("Cooling Setpoint", kTstat, "COOL_SETPOINT", f.txt_Cooling_Setpoint.text());

    add("Enable Demand Response", kTstat, "ENABLE_DR", QString::number(f.chk_Enable_DR.value()));

    add("Domain", kDomain, "DOMAIN", f.txt_Domain.text());
    add("Disregard Domain", kDomain, "DOMAIN_CHECK",
        QString::number(f.chk_Disregard_Domain.value()));
    add("Disregard Meter kW", kDomain, "DISREGARD_VEXA",
        QString::number(f.chk_Disregard_Meter_kW.value()));
    // A file without [COMFORT] gets none from an untouched group: the defaults stand as before.
    for (const ComfortBox& c : kComfortBoxes) {
        const QString text = (f.*c.box).text().trimmed();
        if (!text.isEmpty() || !read(kComfort, c.range.key).isEmpty())
            add(c.field, kComfort, c.range.key, text);
    }
    return items;
}

Result<void> SetupWindow::save(const std::vector<SaveItem>& items) {
    const QString& path = d.ini.Ini_File_Path;
    if (path.isEmpty()) return fail(s("its folder cannot be made"));
    const Result<IniContent> content = d.ini.read_file(path);
    if (!content) return content.error();
    for (const ComfortBox& c : kComfortBoxes) {
        const QString text = (d.form.*c.box).text().trimmed();
        int value = 0;
        if (!text.isEmpty() && !ComfortSettings::parse(text, c.range, &value))
            return fail(s("the ") + s(c.field) + s(" must be a whole number from ") +
                            QString::number(c.range.min) + s(" to ") + QString::number(c.range.max),
                        EINVAL);
    }
    // Refused before anything is written: a changed value must never be stored in silence.
    for (const SaveItem& item : items)
        if (!ini_can_hold(content.value(), item.value))
            return fail(s("the ") + s(item.field) +
                            s(" holds a character that the settings file cannot store"),
                        EILSEQ);
    std::vector<IniKeyValue> writes;
    writes.reserve(items.size());
    for (const SaveItem& item : items) writes.push_back({s(item.section), s(item.key), item.value});
    return d.ini.write_keys(path, writes);
}

void SetupWindow::cmd_Save_Click() {
    // All keys in one replace of the file: a crash midway cannot leave new addresses beside old
    // credentials.
    const Result<void> saved = save(save_items());

    if (d.get_configuration) d.get_configuration();
    if (saved)
        d.boxes.show(s("Data Saved!"), s("Demand Response Application"), MsgIcon::None);
    else
        d.boxes.show(
            s("Data not saved to ") + settings_path() + s(": ") + saved.error().reason + s("."),
            s("Demand Response Application"), MsgIcon::Stop);
}

void SetupWindow::cmd_Close_Click() {
    d.form.set_visible(false);
}

void SetupWindow::chk_Enable_DR_Click() {
    d.main.txt_Automation.set_text(d.form.chk_Enable_DR.checked()
                                       ? s("Status: Demand Response is Enabled.")
                                       : s("Status: Demand Response is Disabled!"));
}

void SetupWindow::chk_Disable_TSTAT_HTTP_Click() {
    MainForm& m = d.main;
    const QString interval = d.form.txt_Access_Periodicity.text();
    if (d.form.chk_Disable_TSTAT_HTTP.checked()) {
        m.Tstat_Access_Timer.set_enabled(false);
        m.txt_Status.set_text(s("Auto Access Disabled..."));
        m.txt_Automation.set_text(s("Status: Disabled | Poll Interval: ") + interval +
                                  s(" minutes."));
    } else {
        m.Tstat_Access_Timer.set_enabled(true);
        m.txt_Status.set_text(s("Auto Access Enabled..."));
        m.txt_Automation.set_text(s("Status: Enabled | Poll Interval: ") + interval +
                                  s(" minutes."));
    }
    write(kTstat, "AUTOMATION", flag(m.Tstat_Access_Timer.enabled()));
}

void SetupWindow::chk_Abort_DR_Click() {
    if (d.form.chk_Abort_DR.checked() && d.request_dr_abort) d.request_dr_abort();
}

}  // namespace dra
