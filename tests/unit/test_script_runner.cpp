#include "headless/script_runner.h"

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "mqtt/mqtt_form.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/tray_icon.h"
#include "platform/virtual_event_loop.h"
#include "shell/program.h"
#include "support/fake_http_client.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

using V = ScriptAction::Verb;

TEST(ParseScript, ReadsEveryActionWithItsTimeAndArguments) {
    const QString text =
        L("# a whole-line comment\n"
          "0 click frmVEXA_TStat.cmd_Config   # trailing comment\n"
          "\n"
          "1.5 check frm_Setup.chk_Enable_DR\r\n"
          "2 uncheck frm_Setup.chk_Disable_TSTAT_HTTP\n"
          "3 type frm_Setup.txt_Tstat_Password pa#ss word\n"
          "3 type frm_Setup.txt_Domain\n"
          "4 select frmVEXA_TStat.OptionHVAC_Mode 2\n"
          "5 spin frm_Setup.UpDown_Bypass down\n"
          "6 tray-click\n"
          "6 tray-refresh\n"
          "7 exit\n"
          "8 close\n");
    const Result<std::vector<ScriptAction>> parsed = parse_script(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().reason.toStdString();
    const std::vector<ScriptAction>& a = parsed.value();
    ASSERT_EQ(a.size(), 11u);
    EXPECT_EQ(a[0].verb, V::Click);
    EXPECT_EQ(a[0].at_ms, 0);
    EXPECT_EQ(a[0].target, L("frmVEXA_TStat.cmd_Config"));
    EXPECT_EQ(a[1].verb, V::Check);
    EXPECT_EQ(a[1].at_ms, 1500);
    EXPECT_EQ(a[1].target, L("frm_Setup.chk_Enable_DR"));
    EXPECT_EQ(a[2].verb, V::Uncheck);
    EXPECT_EQ(a[3].verb, V::Type);
    EXPECT_EQ(a[3].text, L("pa#ss word"));  // '#' inside a word is text
    EXPECT_EQ(a[4].text, QString());
    EXPECT_EQ(a[5].verb, V::Select);
    EXPECT_EQ(a[5].target, L("frmVEXA_TStat.OptionHVAC_Mode"));
    EXPECT_EQ(a[5].index, 2);
    EXPECT_EQ(a[6].verb, V::Spin);
    EXPECT_EQ(a[6].text, L("down"));
    EXPECT_EQ(a[7].verb, V::TrayClick);
    EXPECT_EQ(a[8].verb, V::TrayRefresh);
    EXPECT_EQ(a[9].verb, V::Exit);
    EXPECT_EQ(a[10].verb, V::Close);
    EXPECT_EQ(a[10].at_ms, 8000);
    EXPECT_EQ(a[10].line, 13);
}

TEST(ParseScript, RefusesABadLineAndNamesIt) {
    const char* bad[] = {"click frmVEXA_TStat.cmd_Config",
                         "x click frmVEXA_TStat.cmd_Config",
                         "-1 click frmVEXA_TStat.cmd_Config",
                         "1 press frmVEXA_TStat.cmd_Config",
                         "1 click",
                         "1 click cmd_Config",
                         "1 select frmVEXA_TStat.Option_Fan x",
                         "1 spin frm_Setup.UpDown_Bypass sideways",
                         "1 exit now",
                         "1 click frmVEXA_TStat.cmd_Config extra"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        const auto parsed = parse_script(L("0 close\n") + L(line));
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.error().reason.startsWith(L("script line 2:")))
            << parsed.error().reason.toStdString();
    }
}

class ScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(dir.path()).mkpath(L("Skins"));
        QFile skin(dir.path() + L("/Skins/silver_close.skn"));
        ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
        skin.write("QWidget {}");
    }
    bool load(const char* text) {
        auto parsed = parse_script(L(text));
        if (!parsed.ok()) {
            error = parsed.error().reason;
            return false;
        }
        const Result<void> loaded = runner.load(std::move(parsed).value());
        error = loaded.ok() ? QString() : loaded.error().reason;
        return loaded.ok();
    }

    QTemporaryDir dir;
    VirtualEventLoop loop;
    test::FakeHttpClient http{&loop};
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    Program program{
        PlatformServices{loop, http, boxes, tray, popup, dir.path(), dir.path() + L("/key")}};
    ScriptRunner runner{
        {program.main_form(), program.setup_form(), [this] { return program.ended(); },
         [this] { program.close_main_window(); }},
        tray,
        loop,
        [this] { return loop.elapsed_ms(); }};
    QString error;
};

TEST_F(ScriptRunnerTest, RefusesAControlThatDoesNotExistOrIsOfAnotherKind) {
    EXPECT_FALSE(load("1 click frmVEXA_TStat.cmd_Nothing"));
    EXPECT_TRUE(error.contains(L("cmd_Nothing")));
    EXPECT_FALSE(load("1 check frmVEXA_TStat.cmd_Config"));
    EXPECT_FALSE(load("1 click frmOther.cmd_Config"));
    EXPECT_FALSE(load("1 select frmVEXA_TStat.OptionHVAC_Mode 4"));
    EXPECT_TRUE(load("1 select frmVEXA_TStat.OptionHVAC_Mode 3"));
}

TEST_F(ScriptRunnerTest, ActionsRunAsUserInputAtTheirTimes) {
    program.start();
    ASSERT_TRUE(
        load("1 click frmVEXA_TStat.cmd_Config\n"
             "2 type frm_Setup.txt_Tstat_IPAddress 10.1.2.3\n"
             "2 type frm_Setup.txt_Access_Periodicity 7\n"  // read-only: ignored
             "3 spin frm_Setup.UpDown_Access_Periodicity up\n"
             "4 select frmVEXA_TStat.Option_Fan 1\n"
             "5 check frmVEXA_TStat.chk_Set_Fan_Mode\n"
             "6 uncheck frmVEXA_TStat.chk_Get_Model\n"))
        << error.toStdString();
    runner.schedule();
    SetupForm& s = program.setup_form();
    MainForm& m = program.main_form();
    loop.run_until(999);
    EXPECT_FALSE(s.visible());
    loop.run_until(1000);
    EXPECT_TRUE(s.visible());
    loop.run_until(6000);
    EXPECT_EQ(s.txt_Tstat_IPAddress.text(), L("10.1.2.3"));
    EXPECT_EQ(s.txt_Access_Periodicity.text(), L("2"));
    EXPECT_EQ(m.Option_Fan.selected_index(), 1);
    EXPECT_TRUE(m.chk_Set_Fan_Mode.checked());
    EXPECT_FALSE(m.chk_Get_Model.checked());
}

TEST_F(ScriptRunnerTest, ADisabledControlIgnoresTheAction) {
    program.start();
    program.main_form().chk_Set_HVAC_Mode.set_enabled(false);
    program.setup_form().chk_Abort_DR.set_enabled(false);
    program.main_form().Cmd_Exit.set_enabled(false);
    ASSERT_TRUE(
        load("1 check frmVEXA_TStat.chk_Set_HVAC_Mode\n"
             "1 check frm_Setup.chk_Abort_DR\n"
             "2 exit\n"));
    runner.schedule();
    loop.run_until(3000);
    EXPECT_FALSE(program.main_form().chk_Set_HVAC_Mode.checked());
    EXPECT_FALSE(program.setup_form().chk_Abort_DR.checked());
    EXPECT_FALSE(program.ended());
}

TEST_F(ScriptRunnerTest, TrayActionsRaiseTheTrayEventsAndCloseEndsTheProgram) {
    program.start();
    int clicks = 0;
    tray.on_click = [&] { ++clicks; };
    tray.tip.clear();
    ASSERT_TRUE(load("1 tray-click\n2 tray-refresh\n3 close\n4 click frmVEXA_TStat.cmd_Config\n"));
    const auto refresh = tray.on_refresh;
    ASSERT_TRUE(refresh);
    runner.schedule();
    loop.run_until(2000);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(tray.tip.isEmpty());
    loop.run_until(5000);
    EXPECT_TRUE(program.ended());
    EXPECT_TRUE(tray.removed);
    EXPECT_FALSE(program.setup_form().visible());  // nothing runs after the end
}

// A capability's window is a script's only when the host hands it over, and its controls take
// the same actions as the two windows'.
TEST_F(ScriptRunnerTest, ReachesTheWindowsItIsGivenByTheirNames) {
    program.start();
    EXPECT_FALSE(load("1 check frm_MQTT.chk_MQTT_Enabled"));

    MqttForm mqtt;
    int saves = 0;
    mqtt.cmd_MQTT_Save.on_click = [&] { ++saves; };
    ScriptRunner with_mqtt{{program.main_form(),
                            program.setup_form(),
                            [this] { return program.ended(); },
                            [this] { program.close_main_window(); },
                            {&mqtt}},
                           tray,
                           loop,
                           [this] { return loop.elapsed_ms(); }};
    auto parsed =
        parse_script(L("1 check frm_MQTT.chk_MQTT_Enabled\n"
                       "2 type frm_MQTT.txt_Site_ID north_3\n"
                       "3 click frm_MQTT.cmd_MQTT_Save\n"
                       "4 uncheck frm_MQTT.chk_MQTT_Enabled\n"));
    ASSERT_TRUE(parsed.ok());
    ASSERT_TRUE(with_mqtt.load(std::move(parsed).value()).ok());
    auto wrong = parse_script(L("1 click frm_MQTT.chk_MQTT_Enabled"));
    ASSERT_TRUE(wrong.ok());
    EXPECT_FALSE(with_mqtt.load(std::move(wrong).value()).ok());  // a check box, not a button

    with_mqtt.schedule();
    loop.run_until(3000);
    EXPECT_TRUE(mqtt.chk_MQTT_Enabled.checked());
    EXPECT_EQ(mqtt.txt_Site_ID.text(), L("north_3"));
    EXPECT_EQ(saves, 1);
    loop.run_until(4000);
    EXPECT_FALSE(mqtt.chk_MQTT_Enabled.checked());
}

}  // namespace
}  // namespace dra
