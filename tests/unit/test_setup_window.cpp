#include "config/setup_window.h"

#include "config/comfort_settings.h"
#include "config/ini_file.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/message_boxes.h"
#include "platform/secret_box.h"
#include "platform/text.h"
#include "platform/virtual_event_loop.h"

#include <gtest/gtest.h>
#include "support/file_bytes.h"
#include "support/recording_file_calls.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

// A complete settings file as an older version left it: plain passwords, odd spelling.
const char kFullFile[] =
    "[vexa_info]\r\n"
    "ip=192.168.1.50:8080\r\n"
    "User = meter-admin\r\n"
    "PASS=m3ter pw\r\n"
    "\r\n"
    "[TSTAT_INFO]\r\n"
    "IP=192.168.1.60\r\n"
    "USER=tstat\r\n"
    "PASS=t-secret\r\n"
    "PERIOD=5\r\n"
    "KW_THRESH=42.5\r\n"
    "COMP_OFF=20\r\n"
    "COMP_ON=9\r\n"
    "BY_PASS_TEMP=88\r\n"
    "COOL_SETPOINT=80\r\n"
    "ENABLE_DR=1\r\n"
    "AUTOMATION=1\r\n"
    "\r\n"
    "[DOMAIN_INFO]\r\n"
    "DOMAIN=dr.example/dmd_resp.htm\r\n"
    "DOMAIN_CHECK=1\r\n"
    "DISREGARD_VEXA=0\r\n";

class SetupWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    VirtualEventLoop loop;
    MainForm main{loop};
    SetupForm form;
    test::RecordingFileCalls calls;
    IniFileModule ini{dir.path(), &calls};
    SecretBox secrets{dir.path() + L("/key")};
    RecordedMessageBoxes boxes;
    int configs = 0, aborts = 0, writes = 0;
    QByteArray file_at_config;
    std::unique_ptr<SetupWindow> win;

    void SetUp() override {
        ini.sub_Init_Ini_Path();
        ini.set_write_fault_hook([this](WriteStep s) {
            if (s == WriteStep::CreateTemp) ++writes;
            return WriteFault::None;
        });
        win = make_window(form, secrets);
    }

    std::unique_ptr<SetupWindow> make_window(SetupForm& f, SecretBox& box) {
        return std::make_unique<SetupWindow>(SetupWindowDeps{f, main, ini, box, boxes,
                                                             [this] {
                                                                 ++configs;
                                                                 file_at_config = bytes();
                                                             },
                                                             [this] { ++aborts; }});
    }

    void put(const QByteArray& content) {
        ASSERT_TRUE(test::write_bytes(ini.Ini_File_Path, content));
    }
    // Empty for a pipe or a device: reading one could wait for ever.
    QByteArray bytes() const {
        return QFileInfo(ini.Ini_File_Path).isFile() ? test::read_bytes(ini.Ini_File_Path)
                                                     : QByteArray();
    }
    QString value(const char* section, const char* key) const {
        return ini.fnc_Read_Ini(ini.Ini_File_Path, L(section), L(key));
    }
};

TEST_F(SetupWindowTest, LoadsEveryFieldFromTheFile) {
    put(kFullFile);
    win->sub_Read_Ini_File();
    EXPECT_EQ(form.txt_VEXA_IPAddress.text(), L("192.168.1.50:8080"));
    EXPECT_EQ(form.txt_VEXA_UserName.text(), L("meter-admin"));
    EXPECT_EQ(form.txt_VEXA_Password.text(), L("m3ter pw"));
    EXPECT_EQ(form.txt_Tstat_IPAddress.text(), L("192.168.1.60"));
    EXPECT_EQ(form.txt_Tstat_UserName.text(), L("tstat"));
    EXPECT_EQ(form.txt_Tstat_Password.text(), L("t-secret"));
    EXPECT_EQ(form.txt_Access_Periodicity.text(), L("5"));
    EXPECT_EQ(form.txt_kW_Threshold.text(), L("42.5"));
    EXPECT_EQ(form.txt_Compressor_OFF_Duration.text(), L("20"));
    EXPECT_EQ(form.txt_Compressor_ON_Duration.text(), L("9"));
    EXPECT_EQ(form.txt_ByPass_Temperature.text(), L("88"));
    EXPECT_EQ(form.txt_Cooling_Setpoint.text(), L("80"));
    EXPECT_EQ(form.txt_Domain.text(), L("dr.example/dmd_resp.htm"));
    EXPECT_EQ(form.UpDown_Access_Periodicity.value(), 5);
    EXPECT_EQ(form.UpDown_Bypass.value(), 88);
    EXPECT_EQ(form.UpDownCompressor_OFF.value(), 20);
    EXPECT_EQ(form.UpDownCompressor_ON.value(), 9);
    EXPECT_EQ(form.UpDown_Cooling_Setpoint.value(), 80);
    EXPECT_TRUE(form.chk_Enable_DR.checked());
    EXPECT_FALSE(form.chk_Disable_TSTAT_HTTP.checked());
    EXPECT_FALSE(form.chk_Disregard_Meter_kW.checked());
    EXPECT_TRUE(form.chk_Disregard_Domain.checked());
}

TEST_F(SetupWindowTest, AutomationOneStartsThePollTimerAndRewritesTheKey) {
    put(kFullFile);
    win->sub_Read_Ini_File();
    EXPECT_TRUE(main.Tstat_Access_Timer.enabled());
    EXPECT_EQ(main.txt_Status.text(), L("Auto Access Enabled..."));
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Enabled | Poll Interval: 5 minutes."));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(bytes(), QByteArray(kFullFile));
}

TEST_F(SetupWindowTest, AutomationOtherThanOneLeavesPeriodicAccessOffAndTheFileAlone) {
    for (const char* automation :
         {"AUTOMATION=0\r\n", "AUTOMATION=01\r\n", "AUTOMATION=True\r\n", ""}) {
        SetupForm f;
        auto w = make_window(f, secrets);
        QByteArray content(kFullFile);
        content.replace("AUTOMATION=1\r\n", automation);
        put(content);
        writes = 0;
        w->sub_Read_Ini_File();
        EXPECT_TRUE(f.chk_Disable_TSTAT_HTTP.checked()) << automation;
        EXPECT_FALSE(main.Tstat_Access_Timer.enabled()) << automation;
        EXPECT_EQ(writes, 0) << automation;
        EXPECT_EQ(bytes(), content) << automation;
    }
}

TEST_F(SetupWindowTest, OnlyTheExactTrimmedOneSetsAFlag) {
    const struct {
        const char* line;
        bool set;
    } cases[] = {{"ENABLE_DR=1", true},   {"ENABLE_DR =  1  ", true}, {"enable_dr=1", true},
                 {"ENABLE_DR=01", false}, {"ENABLE_DR=2", false},     {"ENABLE_DR=True", false},
                 {"ENABLE_DR=", false},   {"ENABLE_DR=1.0", false},   {"", false}};
    for (const auto& c : cases) {
        SetupForm f;
        auto w = make_window(f, secrets);
        QByteArray content(kFullFile);
        content.replace("ENABLE_DR=1", c.line);
        put(content);
        w->sub_Read_Ini_File();
        EXPECT_EQ(f.chk_Enable_DR.checked(), c.set) << c.line;
    }
}

TEST_F(SetupWindowTest, MissingFileEmptiesTheFieldsAndStopsAtTheSpinSynchronisation) {
    EXPECT_THROW(win->sub_Read_Ini_File(), RuntimeError);
    for (const TextBox* t :
         {&form.txt_VEXA_IPAddress, &form.txt_VEXA_UserName, &form.txt_VEXA_Password,
          &form.txt_Tstat_IPAddress, &form.txt_Tstat_UserName, &form.txt_Tstat_Password,
          &form.txt_Access_Periodicity, &form.txt_kW_Threshold, &form.txt_Compressor_OFF_Duration,
          &form.txt_Compressor_ON_Duration, &form.txt_ByPass_Temperature,
          &form.txt_Cooling_Setpoint, &form.txt_Domain})
        EXPECT_TRUE(t->text().isEmpty()) << t->name().toStdString();
    EXPECT_EQ(form.UpDown_Access_Periodicity.value(), 1);
    EXPECT_FALSE(form.chk_Enable_DR.checked());
    EXPECT_TRUE(form.chk_Disable_TSTAT_HTTP.checked());
    EXPECT_FALSE(form.chk_Disregard_Meter_kW.checked());
    EXPECT_FALSE(form.chk_Disregard_Domain.checked());
    EXPECT_FALSE(main.Tstat_Access_Timer.enabled());
    EXPECT_FALSE(QFileInfo::exists(ini.Ini_File_Path));
}

TEST_F(SetupWindowTest, ABadSpinFieldEndsTheLoadAfterTheSpinsBeforeIt) {
    QByteArray content(kFullFile);
    content.replace("COMP_OFF=20", "COMP_OFF=twenty");
    put(content);
    EXPECT_THROW(win->sub_Read_Ini_File(), RuntimeError);
    EXPECT_EQ(form.UpDown_Access_Periodicity.value(), 5);  // before it
    EXPECT_EQ(form.UpDown_Bypass.value(), 88);
    EXPECT_EQ(form.UpDownCompressor_OFF.value(), 5);  // design values from here on
    EXPECT_EQ(form.UpDownCompressor_ON.value(), 3);
    EXPECT_EQ(form.txt_Compressor_ON_Duration.text(), L("9"));
    EXPECT_EQ(form.txt_Domain.text(), L("dr.example/dmd_resp.htm"));
    EXPECT_FALSE(form.chk_Enable_DR.checked());
    EXPECT_TRUE(form.chk_Disable_TSTAT_HTTP.checked());
    EXPECT_FALSE(form.chk_Disregard_Domain.checked());
}

TEST_F(SetupWindowTest, SpinSynchronisationRoundsHalvesToEvenAndWritesTheFieldBack) {
    const struct {
        const char* period;
        int spin;
        const char* field;
    } cases[] = {{"7.5", 8, "8"},   {"6.5", 6, "6"},     {"5.49", 5, "5"}, {"1e1", 10, "10"},
                 {"+12", 12, "12"}, {"500", 100, "100"}, {"-3", 1, "1"}};
    for (const auto& c : cases) {
        SetupForm f;
        f.UpDown_Access_Periodicity.set_value(50);  // so that every case is a change
        auto w = make_window(f, secrets);
        QByteArray content(kFullFile);
        content.replace("PERIOD=5", QByteArray("PERIOD=") + c.period);
        put(content);
        w->sub_Read_Ini_File();
        EXPECT_EQ(f.UpDown_Access_Periodicity.value(), c.spin) << c.period;
        EXPECT_EQ(f.txt_Access_Periodicity.text(), L(c.field)) << c.period;
    }
    QByteArray content(kFullFile);
    content.replace("COOL_SETPOINT=80", "COOL_SETPOINT=2147483648");
    put(content);
    EXPECT_THROW(win->sub_Read_Ini_File(), RuntimeError);
}

TEST_F(SetupWindowTest, SpinClicksMoveByTheStepWithinTheRangeAndSetTheField) {
    for (int i = 0; i < 30; ++i) form.UpDownCompressor_ON.user_up();
    EXPECT_EQ(form.txt_Compressor_ON_Duration.text(), L("60"));
    form.UpDownCompressor_ON.user_down();
    EXPECT_EQ(form.txt_Compressor_ON_Duration.text(), L("57"));
    form.UpDownCompressor_OFF.user_up();
    EXPECT_EQ(form.txt_Compressor_OFF_Duration.text(), L("10"));
    form.UpDown_Cooling_Setpoint.user_down();
    EXPECT_EQ(form.txt_Cooling_Setpoint.text(), L("81"));
    form.UpDown_Bypass.user_up();
    EXPECT_EQ(form.txt_ByPass_Temperature.text(), L("91"));
    form.UpDown_Access_Periodicity.user_down();  // already at its minimum
    EXPECT_EQ(form.txt_Access_Periodicity.text(), L("1"));
}

TEST_F(SetupWindowTest, SaveOnAMissingFileWritesTheSectionsAndKeysInOrder) {
    form.txt_VEXA_IPAddress.set_text(L("10.0.0.1"));
    form.txt_VEXA_UserName.set_text(L("mu"));
    form.txt_Tstat_IPAddress.set_text(L("10.0.0.2"));
    form.txt_Tstat_UserName.set_text(L("tu"));
    form.txt_kW_Threshold.set_text(L("not a number"));
    form.chk_Enable_DR.set_checked(true);
    form.chk_Disregard_Domain.set_checked(true);
    win->cmd_Save_Click();

    QStringList lines = QString::fromLatin1(bytes()).split(L("\r\n"));
    for (QString& line : lines)
        if (line.startsWith(L("PASS="))) line = L("PASS=");  // left empty: empty stays empty
    EXPECT_EQ(lines, QStringList({L("[VEXA_INFO]"),
                                  L("IP=10.0.0.1"),
                                  L("USER=mu"),
                                  L("PASS="),
                                  QString(),
                                  L("[TSTAT_INFO]"),
                                  L("IP=10.0.0.2"),
                                  L("USER=tu"),
                                  L("PASS="),
                                  L("PERIOD=1"),
                                  L("KW_THRESH=not a number"),
                                  L("COMP_OFF=5"),
                                  L("COMP_ON=3"),
                                  L("BY_PASS_TEMP=90"),
                                  L("COOL_SETPOINT=82"),
                                  L("ENABLE_DR=1"),
                                  QString(),
                                  L("[DOMAIN_INFO]"),
                                  L("DOMAIN=localhost/dmd_resp.htm"),
                                  L("DOMAIN_CHECK=1"),
                                  L("DISREGARD_VEXA=0"),
                                  QString()}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ini.Ini_File_Path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The copy is taken after every key is written, then the box is shown once.
    EXPECT_EQ(configs, 1);
    EXPECT_EQ(file_at_config, bytes());
    EXPECT_EQ(boxes.count, 1);
    EXPECT_EQ(boxes.last_text, L("Data Saved!"));
    EXPECT_EQ(boxes.last_caption, L("Demand Response Application"));
    EXPECT_EQ(boxes.last_icon, MsgIcon::None);
}

TEST_F(SetupWindowTest, SaveRewritesItsKeysAndKeepsEverythingElseByteForByte) {
    const QByteArray content =
        "; hand-made\n"
        "[ROVO_INFO]\nORIG_FAN_MODE=2\nDR_END_TIME=-1\n"
        "[Vexa_Info]\nIP = 10.0.0.1\nUSER = mu\nPASS = old\nNOTE=keep  me\n"
        "[TSTAT_INFO]\nIP=10.0.0.2\nUSER=tu\nPASS=\nPERIOD=5\nKW_THRESH=3\nCOMP_OFF=10\n"
        "COMP_ON=6\nBY_PASS_TEMP=85\nCOOL_SETPOINT=78\nENABLE_DR=0\nAUTOMATION=0\nX=\xff\n"
        "[DOMAIN_INFO]\nDOMAIN=h/dmd_resp.htm\nDOMAIN_CHECK=0\nDISREGARD_VEXA=1\n"
        "[MINE]\nK=v";
    put(content);
    win->sub_Read_Ini_File();
    win->cmd_Save_Click();
    QByteArray after = bytes();
    const int pass = after.indexOf("PASS = sb1:");
    ASSERT_GE(pass, 0);
    after.replace(pass + 7, after.indexOf('\n', pass) - pass - 7, "old");
    EXPECT_EQ(after, content);
}

TEST_F(SetupWindowTest, PasswordsAreStoredSealedAndLoadBackPlain) {
    form.txt_VEXA_Password.set_text(L("meter pw!"));
    form.txt_Tstat_Password.set_text(L("tstat pw?"));
    win->cmd_Save_Click();
    const QByteArray file = bytes();
    EXPECT_FALSE(file.contains("meter pw!"));
    EXPECT_FALSE(file.contains("tstat pw?"));
    EXPECT_TRUE(SecretBox::is_sealed(value("VEXA_INFO", "PASS")));
    EXPECT_TRUE(SecretBox::is_sealed(value("TSTAT_INFO", "PASS")));

    SetupForm again;
    auto w = make_window(again, secrets);
    w->sub_Read_Ini_File();
    EXPECT_EQ(again.txt_VEXA_Password.text(), L("meter pw!"));
    EXPECT_EQ(again.txt_Tstat_Password.text(), L("tstat pw?"));
}

TEST_F(SetupWindowTest, APlainPasswordIsTakenAsStoredAndSealedAtTheNextSave) {
    put(kFullFile);
    win->sub_Read_Ini_File();
    EXPECT_EQ(form.txt_Tstat_Password.text(), L("t-secret"));
    win->cmd_Save_Click();
    EXPECT_FALSE(bytes().contains("t-secret"));
    EXPECT_FALSE(bytes().contains("m3ter pw"));
    bool ok = false;
    EXPECT_EQ(secrets.open(value("TSTAT_INFO", "PASS"), &ok), L("t-secret"));
    EXPECT_TRUE(ok);
}

TEST_F(SetupWindowTest, ASealedPasswordThatWillNotOpenLoadsEmpty) {
    SecretBox other(dir.path() + L("/other-key"));
    QByteArray content(kFullFile);
    content.replace("PASS=t-secret", "PASS=" + other.seal(L("theirs")).toLatin1());
    content.replace("PASS=m3ter pw", "PASS=sb1:garbage");
    put(content);
    win->sub_Read_Ini_File();
    EXPECT_TRUE(form.txt_Tstat_Password.text().isEmpty());
    EXPECT_TRUE(form.txt_VEXA_Password.text().isEmpty());
}

TEST_F(SetupWindowTest, WithoutAKeyASaveKeepsTheStoredPasswordRatherThanTheClearText) {
    const QString blocker = dir.path() + L("/not-a-folder");
    ASSERT_TRUE(test::write_bytes(blocker, "a file where the key folder would be"));
    SecretBox keyless(blocker + L("/key"));
    SetupForm f;
    auto w = make_window(f, keyless);
    put(kFullFile);
    f.txt_Tstat_Password.set_text(L("new secret"));
    w->cmd_Save_Click();
    EXPECT_FALSE(bytes().contains("new secret"));
    EXPECT_EQ(value("TSTAT_INFO", "PASS"), L("t-secret"));
    EXPECT_EQ(boxes.last_text, L("Data Saved!"));
}

TEST_F(SetupWindowTest, DisablePeriodicAccessDrivesThePollTimerAndWritesAutomationAtOnce) {
    put(kFullFile);
    win->sub_Read_Ini_File();
    form.chk_Disable_TSTAT_HTTP.user_set(true);
    EXPECT_FALSE(main.Tstat_Access_Timer.enabled());
    EXPECT_EQ(main.txt_Status.text(), L("Auto Access Disabled..."));
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Disabled | Poll Interval: 5 minutes."));
    EXPECT_EQ(value("TSTAT_INFO", "AUTOMATION"), L("0"));

    form.UpDown_Access_Periodicity.user_up();
    form.chk_Disable_TSTAT_HTTP.user_set(false);
    EXPECT_TRUE(main.Tstat_Access_Timer.enabled());
    EXPECT_EQ(main.txt_Status.text(), L("Auto Access Enabled..."));
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Enabled | Poll Interval: 6 minutes."));
    EXPECT_EQ(value("TSTAT_INFO", "AUTOMATION"), L("1"));
    EXPECT_EQ(value("TSTAT_INFO", "PERIOD"), L("5"));  // only Save writes the interval
}

TEST_F(SetupWindowTest, EnableDrChangesTheAutomationLineButNotTheFile) {
    put(kFullFile);
    win->sub_Read_Ini_File();
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Enabled | Poll Interval: 5 minutes."));
    form.chk_Enable_DR.user_set(false);
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Demand Response is Disabled!"));
    form.chk_Enable_DR.user_set(true);
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Demand Response is Enabled."));
    form.chk_Enable_DR.user_set(false);
    EXPECT_EQ(value("TSTAT_INFO", "ENABLE_DR"), L("1"));
    win->cmd_Save_Click();
    EXPECT_EQ(value("TSTAT_INFO", "ENABLE_DR"), L("0"));
}

TEST_F(SetupWindowTest, AbortAsksOnlyWhenChecked) {
    form.chk_Abort_DR.user_set(true);
    EXPECT_EQ(aborts, 1);
    form.chk_Abort_DR.user_set(false);
    EXPECT_EQ(aborts, 1);
    form.chk_Abort_DR.set_checked(true);  // from code, as the controller does
    EXPECT_EQ(aborts, 2);
}

TEST_F(SetupWindowTest, ButtonsAndLoadHandler) {
    win->Form_Load();
    EXPECT_FALSE(form.has_close_command());
    form.set_visible(true);
    form.txt_kW_Threshold.type_text(L("7"));
    form.cmd_Close.click();
    EXPECT_FALSE(form.visible());
    EXPECT_EQ(form.txt_kW_Threshold.text(), L("7"));
    EXPECT_FALSE(QFileInfo::exists(ini.Ini_File_Path));
    form.cmd_Save.click();
    EXPECT_EQ(value("TSTAT_INFO", "KW_THRESH"), L("7"));
}

TEST_F(SetupWindowTest, WithoutASettingsPathNothingIsWrittenAndSaveSaysSo) {
    IniFileModule no_path(dir.path());
    SetupForm f;
    SetupWindow w(SetupWindowDeps{f, main, no_path, secrets, boxes, [] {}, [] {}});
    EXPECT_THROW(w.sub_Read_Ini_File(), RuntimeError);
    w.cmd_Save_Click();
    EXPECT_EQ(boxes.last_text, L("Data not saved to ") + dir.path() +
                                   L("/ini/ini_VEXA.txt: its folder cannot be made."));
    EXPECT_EQ(boxes.last_icon, MsgIcon::Stop);
    f.chk_Disable_TSTAT_HTTP.user_set(false);
    EXPECT_TRUE(main.Tstat_Access_Timer.enabled());
    EXPECT_FALSE(QFileInfo::exists(ini.Ini_File_Path));
}

// Field text for every key of a Save, all different from kFullFile's.
void fill_new_values(SetupForm& f) {
    f.txt_VEXA_IPAddress.set_text(L("10.9.9.1"));
    f.txt_VEXA_UserName.set_text(L("new-mu"));
    f.txt_VEXA_Password.set_text(L("new-mp"));
    f.txt_Tstat_IPAddress.set_text(L("10.9.9.2"));
    f.txt_Tstat_UserName.set_text(L("new-tu"));
    f.txt_Tstat_Password.set_text(L("new-tp"));
    f.UpDown_Access_Periodicity.set_value(7);
    f.txt_kW_Threshold.set_text(L("77"));
    f.UpDownCompressor_OFF.set_value(30);
    f.UpDownCompressor_ON.set_value(12);
    f.UpDown_Bypass.set_value(99);
    f.UpDown_Cooling_Setpoint.set_value(75);
    f.chk_Enable_DR.set_checked(false);
    f.txt_Domain.set_text(L("new.example/dmd_resp.htm"));
    f.chk_Disregard_Domain.set_checked(false);
    f.chk_Disregard_Meter_kW.set_checked(true);
}

const char* const kSavedKeys[][2] = {{"VEXA_INFO", "IP"},
                                     {"VEXA_INFO", "USER"},
                                     {"VEXA_INFO", "PASS"},
                                     {"TSTAT_INFO", "IP"},
                                     {"TSTAT_INFO", "USER"},
                                     {"TSTAT_INFO", "PASS"},
                                     {"TSTAT_INFO", "PERIOD"},
                                     {"TSTAT_INFO", "KW_THRESH"},
                                     {"TSTAT_INFO", "COMP_OFF"},
                                     {"TSTAT_INFO", "COMP_ON"},
                                     {"TSTAT_INFO", "BY_PASS_TEMP"},
                                     {"TSTAT_INFO", "COOL_SETPOINT"},
                                     {"TSTAT_INFO", "ENABLE_DR"},
                                     {"DOMAIN_INFO", "DOMAIN"},
                                     {"DOMAIN_INFO", "DOMAIN_CHECK"},
                                     {"DOMAIN_INFO", "DISREGARD_VEXA"}};

TEST_F(SetupWindowTest, ASaveKilledOrFailingAtAnyWriteLeavesAllOldOrAllNewKeys) {
    // The sixteen keys as they read, passwords opened.
    const auto keys = [this] {
        QStringList out;
        for (const auto& k : kSavedKeys) {
            const QString v = value(k[0], k[1]);
            out << (SecretBox::is_sealed(v) ? secrets.open(v) : v);
        }
        return out;
    };
    put(kFullFile);
    const QStringList old_keys = keys();
    fill_new_values(form);
    win->cmd_Save_Click();
    const QStringList new_keys = keys();
    for (int i = 0; i < 16; ++i) ASSERT_NE(old_keys[i], new_keys[i]) << kSavedKeys[i][1];

    const WriteStep steps[] = {WriteStep::CreateTemp, WriteStep::WriteData, WriteStep::SyncData,
                               WriteStep::SetMode,    WriteStep::CloseTemp, WriteStep::Rename,
                               WriteStep::SyncFolder};
    // Killed (or failing) at a step of the n-th file write of the Save, for every n a Save of
    // one write per key could reach.
    for (const WriteFault fault : {WriteFault::Crash, WriteFault::Fail}) {
        for (const WriteStep step : steps) {
            for (int n = 1; n <= 16; ++n) {
                SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(fault) << " step "
                                                << static_cast<int>(step) << " write " << n);
                put(kFullFile);
                int seen = 0;
                bool dead = false;
                ini.set_write_fault_hook([&](WriteStep s) {
                    if (dead) return WriteFault::Fail;  // nothing runs after a kill
                    if (s != step || ++seen != n) return WriteFault::None;
                    dead = fault == WriteFault::Crash;
                    return fault;
                });
                win->cmd_Save_Click();
                ini.set_write_fault_hook({});
                const QStringList now = keys();
                EXPECT_TRUE(now == old_keys || now == new_keys) << qPrintable(now.join(L("|")));
                // What a kill left behind is gone after the next start's clean-up.
                ini.remove_leftover_temp_files();
                EXPECT_EQ(QDir(dir.filePath(L("ini"))).entryList(QDir::Files | QDir::Hidden),
                          QStringList{L("ini_VEXA.txt")});
            }
        }
    }
}

TEST_F(SetupWindowTest, ASaveIsOneReplaceOfTheFileWithTheBytesOfTheKeyWritesInOrder) {
    put(kFullFile);
    win->sub_Read_Ini_File();
    fill_new_values(form);
    form.txt_VEXA_Password.set_text(QString());  // unsealed text: the bytes are foreseeable
    form.txt_Tstat_Password.set_text(QString());
    writes = 0;
    win->cmd_Save_Click();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(boxes.last_text, L("Data Saved!"));
    // The same keys written one at a time, in the order of the Save.
    IniFileModule one_by_one(dir.path());
    const QString copy = dir.filePath(L("copy.txt"));
    ASSERT_TRUE(test::write_bytes(copy, kFullFile));
    for (const auto& k : kSavedKeys)
        one_by_one.sub_Write_Ini(copy, L(k[0]), L(k[1]), value(k[0], k[1]));
    EXPECT_EQ(bytes(), test::read_bytes(copy));
}

// Each path a Save cannot write gets an error box that names the file and why; never
// "Data Saved!".
TEST_F(SetupWindowTest, SaveTellsTheTruthWhenTheFileCannotBeWritten) {
    const QByteArray path = QFile::encodeName(ini.Ini_File_Path);
    const QByteArray ini_dir = QFile::encodeName(dir.filePath(L("ini")));
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"folder", [&] { QDir().mkdir(ini.Ini_File_Path); }, "it is a folder"},
        {"pipe", [&] { ::mkfifo(path.constData(), 0600); }, "it is not a regular file"},
        {"link to a device", [&] { QFile::link(L("/dev/null"), ini.Ini_File_Path); },
         "it is not a regular file"},
        {"file without write permission",
         [&] {
             put(kFullFile);
             ::chmod(path.constData(), 0400);
             if (root) calls.fail("access", path, EACCES);  // root may write it anyway
         },
         "it cannot be written: Permission denied"},
        {"read-only folder",
         [&] {
             put(kFullFile);
             ::chmod(ini_dir.constData(), 0500);
             if (root) calls.fail("mkostemp", {}, EACCES);
         },
         "a temporary file cannot be made beside it: Permission denied"},
        {"unreadable file",
         [&] {
             put(kFullFile);
             calls.fail("open", path, EACCES);
         },
         "it cannot be opened: Permission denied"},
        {"file over 1 MiB",
         [&] { put(QByteArray(kFullFile) + QByteArray(IniFileModule::kMaxFileSize, ';')); },
         "it is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ini.Ini_File_Path);
        c.make();
        // Never opened when it is a pipe: a reader of one waits for a writer.
        const auto content = [&] {
            return QFileInfo(ini.Ini_File_Path).isFile() ? test::read_bytes(ini.Ini_File_Path)
                                                         : QByteArray("no file");
        };
        const QByteArray before = content();
        fill_new_values(form);
        configs = 0;
        win->cmd_Save_Click();
        calls.inject = {};
        ::chmod(ini_dir.constData(), 0700);
        ::chmod(path.constData(), 0600);
        EXPECT_EQ(boxes.last_text,
                  L("Data not saved to ") + ini.Ini_File_Path + L(": ") + L(c.reason) + L("."));
        EXPECT_EQ(boxes.last_caption, L("Demand Response Application"));
        EXPECT_EQ(boxes.last_icon, MsgIcon::Stop);
        EXPECT_EQ(configs, 1);  // the fields are the settings at run time, saved or not
        EXPECT_EQ(content(), before);
        ::rmdir(path.constData());
        ::unlink(path.constData());
    }
}

TEST_F(SetupWindowTest, AFileThatCannotBeReadIsReportedOnceAtTheLoad) {
    const QByteArray path = QFile::encodeName(ini.Ini_File_Path);
    const struct {
        const char* what;
        std::function<void()> make;
        const char* reason;  // nullptr: nothing to report
    } cases[] = {
        {"unreadable file",
         [&] {
             put(kFullFile);
             calls.fail("open", path, EACCES);
         },
         "it cannot be opened: Permission denied"},
        {"folder", [&] { QDir().mkdir(ini.Ini_File_Path); }, "it is a folder"},
        {"file over 1 MiB",
         [&] { put(QByteArray(kFullFile) + QByteArray(IniFileModule::kMaxFileSize, ';')); },
         "it is larger than 1 MiB"},
        {"missing file", [] {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ini.Ini_File_Path);
        c.make();
        SetupForm f;
        auto w = make_window(f, secrets);
        main.List1.clear();
        main.txt_Status.set_text(L("before"));
        const SetupForm design;
        if (c.reason) {
            // Nothing is loaded and the load does not fail: start-up goes on with the design
            // values, which are settings that work (periodic access and DR off).
            EXPECT_NO_THROW(w->sub_Read_Ini_File());
            calls.inject = {};
            const QString line =
                L("Settings not loaded from ") + ini.Ini_File_Path + L(": ") + L(c.reason) + L(".");
            EXPECT_EQ(main.List1.items(), std::vector<QString>{line});
            EXPECT_EQ(main.txt_Status.text(), line);
            EXPECT_EQ(f.txt_Domain.text(), design.txt_Domain.text());
            EXPECT_EQ(f.txt_Access_Periodicity.text(), design.txt_Access_Periodicity.text());
            EXPECT_EQ(f.txt_Cooling_Setpoint.text(), design.txt_Cooling_Setpoint.text());
            EXPECT_EQ(f.UpDown_Cooling_Setpoint.value(), design.UpDown_Cooling_Setpoint.value());
            EXPECT_TRUE(f.chk_Disable_TSTAT_HTTP.checked());
            EXPECT_FALSE(f.chk_Enable_DR.checked());
            EXPECT_FALSE(main.Tstat_Access_Timer.enabled());
        } else {
            // A missing file is a file without the number settings: the load stops there.
            EXPECT_THROW(w->sub_Read_Ini_File(), RuntimeError);
            EXPECT_TRUE(f.txt_Domain.text().isEmpty());
            EXPECT_EQ(main.List1.count(), 0);
            EXPECT_EQ(main.txt_Status.text(), L("before"));
        }
        EXPECT_TRUE(f.txt_Tstat_IPAddress.text().isEmpty());
        ::rmdir(path.constData());
    }
}

TEST_F(SetupWindowTest, AByteOrderMarkIsReadPastAndKept) {
    put(QByteArray("\xef\xbb\xbf") + kFullFile);
    win->sub_Read_Ini_File();
    EXPECT_EQ(form.txt_VEXA_IPAddress.text(), L("192.168.1.50:8080"));
    EXPECT_EQ(form.txt_VEXA_Password.text(), L("m3ter pw"));
    form.txt_VEXA_UserName.set_text(L("admin\xe2\x82\xac"));  // the mark says UTF-8: € fits
    win->cmd_Save_Click();
    EXPECT_EQ(boxes.last_text, L("Data Saved!"));
    const QByteArray after = bytes();
    EXPECT_TRUE(after.startsWith("\xef\xbb\xbf[vexa_info]\r\n"));
    EXPECT_EQ(after.count("\xef\xbb\xbf"), 1);
    EXPECT_EQ(after.count("[VEXA_INFO]") + after.count("[vexa_info]"), 1);
    EXPECT_TRUE(after.contains("User = admin\xe2\x82\xac\r\n"));
    EXPECT_FALSE(after.contains("m3ter pw"));
    SetupForm again;
    auto w = make_window(again, secrets);
    w->sub_Read_Ini_File();
    EXPECT_EQ(again.txt_VEXA_UserName.text(), L("admin\xe2\x82\xac"));
    EXPECT_EQ(again.txt_VEXA_Password.text(), L("m3ter pw"));
}

// The file's encoding decides what a value may hold; one that would be stored changed is
// refused with the field's name, and nothing of the Save is written.
TEST_F(SetupWindowTest, AValueTheFileCannotHoldIsRefusedByFieldName) {
    const struct {
        const char* mark;
        TextBox SetupForm::*field;
        const char* text;
        const char* refused;  // the field's name in the box, or nullptr: saved as it is
        const char* stored;
    } cases[] = {
        {"", &SetupForm::txt_VEXA_UserName, "admin\xe2\x82\xac", "Meter User Name", nullptr},
        {"", &SetupForm::txt_Tstat_IPAddress, "h\xc5\x91st", "Thermostat IP Address", nullptr},
        {"", &SetupForm::txt_Domain, "d\xf0\x9f\x98\x80/dmd_resp.htm", "Domain", nullptr},
        {"", &SetupForm::txt_kW_Threshold, "\xc2\xbd", nullptr, "KW_THRESH=\xbd\r\n"},
        {"", &SetupForm::txt_VEXA_UserName, "\xc3\xa9t\xc3\xa9", nullptr, "User = \xe9t\xe9\r\n"},
        {"\xef\xbb\xbf", &SetupForm::txt_VEXA_UserName, "admin\xe2\x82\xac", nullptr,
         "User = admin\xe2\x82\xac\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray before = QByteArray(c.mark) + kFullFile;
        put(before);
        SetupForm f;
        auto w = make_window(f, secrets);
        w->sub_Read_Ini_File();
        (f.*c.field).set_text(L(c.text));
        w->cmd_Save_Click();
        if (c.refused) {
            EXPECT_EQ(boxes.last_text, L("Data not saved to ") + ini.Ini_File_Path + L(": the ") +
                                           L(c.refused) +
                                           L(" holds a character that the settings file cannot "
                                             "store."));
            EXPECT_EQ(boxes.last_icon, MsgIcon::Stop);
            EXPECT_EQ(bytes(), before);
        } else {
            EXPECT_EQ(boxes.last_text, L("Data Saved!"));
            EXPECT_TRUE(bytes().contains(c.stored)) << bytes().constData();
        }
    }
}

// The Comfort group: loaded from [COMFORT], saved with every other key in the one replace of
// Save, and what the DR controller then reads.
TEST_F(SetupWindowTest, TheComfortGroupIsLoadedSavedInTheOneReplaceAndReloaded) {
    put(QByteArray(kFullFile) + "[COMFORT]\r\nOVERRIDE_HOLD_MIN=60\r\nPRECOOL_FLOOR=70\r\n");
    win->sub_Read_Ini_File();
    EXPECT_EQ(form.txt_Override_Hold_Min.text(), L("60"));
    EXPECT_EQ(form.txt_Precool_Degrees.text(), QString());
    EXPECT_EQ(form.txt_Precool_Min.text(), QString());
    EXPECT_EQ(form.txt_Precool_Floor.text(), L("70"));

    form.txt_Precool_Degrees.set_text(L(" 3 "));
    form.txt_Precool_Min.set_text(L("45"));
    form.txt_Precool_Floor.set_text(QString());  // back to the default
    form.txt_Tstat_IPAddress.set_text(L("10.0.0.9"));
    writes = 0;
    win->cmd_Save_Click();
    EXPECT_EQ(boxes.last_text, L("Data Saved!"));
    EXPECT_EQ(writes, 1);
    const QByteArray after = bytes();
    EXPECT_TRUE(
        after.contains("[COMFORT]\r\nOVERRIDE_HOLD_MIN=60\r\nPRECOOL_FLOOR=\r\n"
                       "PRECOOL_DEGREES=3\r\nPRECOOL_MIN=45\r\n"))
        << after.constData();
    EXPECT_EQ(value("TSTAT_INFO", "IP"), L("10.0.0.9"));
    const ComfortSettings c = ComfortSettings::read(ini);
    EXPECT_EQ(c.override_hold_min, 60);
    EXPECT_EQ(c.precool_degrees, 3);
    EXPECT_EQ(c.precool_min, 45);
    EXPECT_EQ(c.precool_floor, 72);
    EXPECT_TRUE(c.precooling());

    SetupForm again;
    auto w = make_window(again, secrets);
    w->sub_Read_Ini_File();
    EXPECT_EQ(again.txt_Override_Hold_Min.text(), L("60"));
    EXPECT_EQ(again.txt_Precool_Degrees.text(), L("3"));
    EXPECT_EQ(again.txt_Precool_Min.text(), L("45"));
    EXPECT_EQ(again.txt_Precool_Floor.text(), QString());
}

TEST_F(SetupWindowTest, AComfortValueOutOfItsRangeIsRefusedAndNothingIsWritten) {
    const struct {
        TextBox SetupForm::*field;
        const char* text;
        const char* refusal;  // nullptr: saved
    } cases[] = {
        {&SetupForm::txt_Precool_Degrees, "abc",
         "Precool degrees must be a whole number from 0 to 10"},
        {&SetupForm::txt_Precool_Degrees, "11",
         "Precool degrees must be a whole number from 0 to 10"},
        {&SetupForm::txt_Precool_Degrees, "2.5",
         "Precool degrees must be a whole number from 0 to 10"},
        {&SetupForm::txt_Precool_Degrees, "-1",
         "Precool degrees must be a whole number from 0 to 10"},
        {&SetupForm::txt_Precool_Min, "241",
         "Precool minutes must be a whole number from 0 to 240"},
        {&SetupForm::txt_Precool_Floor, "44", "Precool floor must be a whole number from 45 to 95"},
        {&SetupForm::txt_Precool_Floor, "96", "Precool floor must be a whole number from 45 to 95"},
        {&SetupForm::txt_Override_Hold_Min, "10081",
         "Override hold must be a whole number from 0 to 10080"},
        {&SetupForm::txt_Precool_Degrees, "10", nullptr},
        {&SetupForm::txt_Precool_Min, "0", nullptr},
        {&SetupForm::txt_Precool_Floor, "95", nullptr},
        {&SetupForm::txt_Override_Hold_Min, "10080", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put(kFullFile);
        SetupForm f;
        auto w = make_window(f, secrets);
        w->sub_Read_Ini_File();
        f.txt_Tstat_IPAddress.set_text(L("10.0.0.9"));
        (f.*c.field).set_text(L(c.text));
        w->cmd_Save_Click();
        if (c.refusal) {
            EXPECT_EQ(boxes.last_text, L("Data not saved to ") + ini.Ini_File_Path + L(": the ") +
                                           L(c.refusal) + L("."));
            EXPECT_EQ(boxes.last_icon, MsgIcon::Stop);
            EXPECT_EQ(bytes(), QByteArray(kFullFile));
        } else {
            EXPECT_EQ(boxes.last_text, L("Data Saved!"));
            EXPECT_EQ(value("COMFORT", "PRECOOL_DEGREES").isEmpty(),
                      c.field != &SetupForm::txt_Precool_Degrees);
            EXPECT_EQ(value("TSTAT_INFO", "IP"), L("10.0.0.9"));
        }
    }
}

}  // namespace
}  // namespace dra
