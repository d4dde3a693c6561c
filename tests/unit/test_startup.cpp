#include "shell/main_window.h"

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/instance_guard.h"
#include "platform/message_boxes.h"
#include "platform/skin.h"
#include "platform/text.h"
#include "platform/virtual_event_loop.h"
#include "shell/poll_scheduler.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

// The main window's behaviour with every call into the other parts recorded, so the order of
// start-up and each point where it can fail are visible.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(L("Skins"));
        QFile skin_file(dir.path() + L("/Skins/silver_close.skn"));
        ASSERT_TRUE(skin_file.open(QIODevice::WriteOnly));
        skin_file.write("QWidget { background: #c0c0c0; }");
    }

    MainWindow& make() {
        MainWindowHooks h;
        auto step = [this](const char* name) {
            return [this, name] {
                calls.emplace_back(name);
                if (fail_at == name) throw RuntimeError("failed");
            };
        };
        const QString root = dir.path() + L("/");
        h.app_path = [root] { return root; };
        h.init_ini_path = step("init_ini_path");
        h.setup_form_load = step("setup_form_load");
        h.read_ini_file = step("read_ini_file");
        h.get_configuration = step("get_configuration");
        h.clear_dr_flags = step("clear_dr_flags");
        h.init_alert_popup = step("init_alert_popup");
        h.tray_startup_setting = step("tray_startup_setting");
        h.remove_tray_icon = step("remove_tray_icon");
        h.http_busy = [this] { return http_busy; };
        h.end_program = [this] { ++ends; };
        window = std::make_unique<MainWindow>(MainWindowDeps{main, setup, boxes, guard, skin, poll},
                                              std::move(h));
        return *window;
    }

    QTemporaryDir dir;
    VirtualEventLoop loop;
    MainForm main{loop};
    SetupForm setup;
    RecordedMessageBoxes boxes;
    InstanceGuard guard{dir.path()};
    Skin skin;
    PollScheduler poll{main, setup, loop, {}};
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> calls;
    std::string fail_at;
    bool http_busy = false;
    int ends = 0;
};

TEST_F(StartupTest, RunsEveryStepInOrderAndShowsTheCompactView) {
    poll.Poll_Busy = true;
    setup.chk_Enable_DR.set_checked(true);
    setup.chk_Abort_DR.set_checked(true);
    MainWindow& w = make();
    w.Form_Load();

    const std::vector<std::string> expected{
        "init_ini_path",  "setup_form_load",  "read_ini_file",       "get_configuration",
        "clear_dr_flags", "init_alert_popup", "tray_startup_setting"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(w.startup_step(), 20);
    EXPECT_EQ(main.skin_style, L("ChildForm"));
    EXPECT_EQ(main.skin_title, L("Demand Response by Korvane"));
    EXPECT_EQ(main.txt_Status.text(), MainWindow::kStartText);
    EXPECT_FALSE(MainWindow::kStartText.isEmpty());
    for (Label* l : main.status_labels())
        EXPECT_EQ(l->color(), kSysWindowColor) << l->path().toStdString();
    for (Control* c : main.controls()) {
        const ControlKind k = c->kind();
        if (k == ControlKind::CheckBox || k == ControlKind::OptionButton ||
            k == ControlKind::Frame) {
            EXPECT_EQ(c->color(), kSysWindowColor) << c->path().toStdString();
        }
    }
    // Buttons and text boxes keep their own colours.
    EXPECT_NE(main.Tstat_Status.color(), kSysWindowColor);
    EXPECT_FALSE(main.has_close_command());
    EXPECT_FALSE(poll.Poll_Busy);
    EXPECT_EQ(main.height(), MainForm::kCompactHeight);
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Demand Response is Enabled."));
    EXPECT_FALSE(setup.chk_Abort_DR.checked());
    EXPECT_FALSE(setup.chk_Abort_DR.enabled());
    EXPECT_TRUE(w.setup_created());
    EXPECT_FALSE(setup.visible());
    EXPECT_TRUE(main.visible());
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(boxes.count, 0);
}

TEST_F(StartupTest, DrDisabledGivesTheDisabledAutomationLine) {
    make().Form_Load();
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Demand Response is Disabled!"));
}

// Each failing step ends start-up there without a message; the window is still shown as far
// as it was set up.
struct FailurePoint {
    const char* step;
    int calls_made;  // hooks called, the failing one included
    bool setup_created, close_removed, compact, abort_disabled;
};

class StartupFailureTest : public StartupTest,
                           public ::testing::WithParamInterface<FailurePoint> {};

TEST_P(StartupFailureTest, EndsSilentlyAtTheFailingStep) {
    const FailurePoint& p = GetParam();
    fail_at = p.step;
    MainWindow& w = make();
    w.Form_Load();
    ASSERT_EQ(static_cast<int>(calls.size()), p.calls_made);
    EXPECT_EQ(calls.back(), p.step);
    EXPECT_EQ(w.setup_created(), p.setup_created);
    EXPECT_EQ(!main.has_close_command(), p.close_removed);
    EXPECT_EQ(main.height(), p.compact ? MainForm::kCompactHeight : MainForm::kDetailsHeight);
    EXPECT_EQ(!setup.chk_Abort_DR.enabled(), p.abort_disabled);
    EXPECT_EQ(main.txt_Status.text(), MainWindow::kStartText);
    EXPECT_EQ(main.txt_Automation.text(), L("Status:"));
    EXPECT_TRUE(main.visible());
    EXPECT_EQ(boxes.count, 0);
    EXPECT_EQ(ends, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartupFailureTest,
    ::testing::Values(FailurePoint{"init_ini_path", 1, false, false, false, false},
                      FailurePoint{"setup_form_load", 2, true, false, false, false},
                      FailurePoint{"read_ini_file", 3, true, false, false, false},
                      FailurePoint{"get_configuration", 4, true, true, false, false},
                      FailurePoint{"clear_dr_flags", 5, true, true, true, false},
                      FailurePoint{"init_alert_popup", 6, true, true, true, false},
                      FailurePoint{"tray_startup_setting", 7, true, true, true, false}),
    [](const ::testing::TestParamInfo<FailurePoint>& point) {
        return std::string(point.param.step);
    });

TEST_F(StartupTest, WithoutTheSkinFileStartUpEndsBeforeTheStartText) {
    QFile::remove(dir.path() + L("/Skins/silver_close.skn"));
    MainWindow& w = make();
    w.Form_Load();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(w.startup_step(), 3);
    EXPECT_TRUE(main.txt_Status.text().isEmpty());
    EXPECT_EQ(main.lbl_Model.color(), kSysButtonFace);
    EXPECT_TRUE(main.visible());
}

TEST_F(StartupTest, SecondInstanceShowsTheMessageAndEndsWithoutTouchingAnything) {
    InstanceGuard first(dir.path());
    ASSERT_TRUE(first.acquire());
    MainWindow& w = make();
    w.Form_Load();
    EXPECT_EQ(boxes.count, 1);
    EXPECT_EQ(boxes.last_text, L("Demand Response Application is already running!"));
    EXPECT_EQ(boxes.last_caption, L("Demand Response Application"));
    EXPECT_EQ(boxes.last_icon, MsgIcon::Information);
    EXPECT_TRUE(calls.empty());  // the settings path is never even set
    EXPECT_TRUE(w.ended());
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(main.visible());
    EXPECT_TRUE(main.txt_Status.text().isEmpty());
}

TEST_F(StartupTest, DetailsAlternatesTheViewsAndKeepsTheWidth) {
    MainWindow& w = make();
    w.Form_Load();
    main.set_width(5000);
    main.cmd_Details.click();
    EXPECT_EQ(main.height(), MainForm::kDetailsHeight);
    EXPECT_EQ(main.cmd_Details.text(), L("Hide"));
    EXPECT_EQ(main.width(), MainForm::kWidth);
    EXPECT_EQ(main.focus(), &main.txt_focus);
    main.cmd_Details.click();
    EXPECT_EQ(main.height(), MainForm::kCompactHeight);
    EXPECT_EQ(main.cmd_Details.text(), L("Details"));
    EXPECT_EQ(main.width(), MainForm::kWidth);
}

TEST_F(StartupTest, FocusMovesOnlyWhileTheWindowIsVisible) {
    make();
    main.cmd_Details.click();  // before start-up the window is not shown yet
    EXPECT_EQ(main.focus(), nullptr);
    EXPECT_EQ(main.cmd_Details.text(), L("Hide"));
}

TEST_F(StartupTest, SetupShowsTheWindowAndCreatesItOnceWhenStartUpEndedEarly) {
    fail_at = "init_ini_path";
    MainWindow& w = make();
    w.Form_Load();
    ASSERT_FALSE(w.setup_created());
    main.cmd_Config.click();
    EXPECT_TRUE(w.setup_created());
    EXPECT_TRUE(setup.visible());
    EXPECT_EQ(main.focus(), &main.txt_focus);
    main.cmd_Config.click();
    const auto loads = std::count(calls.begin(), calls.end(), std::string("setup_form_load"));
    EXPECT_EQ(loads, 1);
    // Created without the settings load.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("read_ini_file")), 0);
}

TEST_F(StartupTest, ExitWithoutARequestEndsAtOnce) {
    MainWindow& w = make();
    w.Form_Load();
    main.Tstat_Access_Timer.set_enabled(true);
    main.Cmd_Exit.click();
    EXPECT_FALSE(main.visible());
    EXPECT_FALSE(main.Tstat_Access_Timer.enabled());
    EXPECT_TRUE(w.ended());
    EXPECT_EQ(calls.back(), "remove_tray_icon");
    EXPECT_EQ(ends, 1);
}

TEST_F(StartupTest, ExitDuringARequestWaitsUntilItEnds) {
    MainWindow& w = make();
    w.Form_Load();
    main.Tstat_Access_Timer.set_enabled(true);
    http_busy = true;
    main.Cmd_Exit.click();
    EXPECT_FALSE(main.visible());
    EXPECT_FALSE(main.Tstat_Access_Timer.enabled());
    EXPECT_TRUE(main.Exit_Delay_Tstat_Timer.enabled());
    EXPECT_FALSE(w.ended());
    loop.advance(1000);
    EXPECT_FALSE(w.ended());
    loop.post(50, [this] { http_busy = false; });
    const qint64 freed = loop.elapsed_ms() + 50;
    qint64 ended_at = -1;
    while (!w.ended() && loop.elapsed_ms() < freed + 1000) {
        loop.advance(1);
        if (w.ended()) ended_at = loop.elapsed_ms();
    }
    ASSERT_TRUE(w.ended());
    EXPECT_LE(ended_at - freed, 100);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("remove_tray_icon")), 1);
}

TEST_F(StartupTest, ClosingByOtherMeansEndsAtOnceEvenDuringARequest) {
    MainWindow& w = make();
    w.Form_Load();
    http_busy = true;
    w.Form_Unload();
    EXPECT_TRUE(w.ended());
    EXPECT_FALSE(main.visible());
    EXPECT_EQ(ends, 1);
    w.Form_Unload();
    EXPECT_EQ(ends, 1);
}

TEST_F(StartupTest, AFailingTrayRemovalStillEndsTheProgram) {
    fail_at = "remove_tray_icon";
    MainWindow& w = make();
    w.Form_Load();
    main.Cmd_Exit.click();
    EXPECT_TRUE(w.ended());
    EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace dra
