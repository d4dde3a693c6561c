#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "gui_input.h"
#include "gui_screenshots.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/qt/gui/deferred_form_view.h"
#include "platform/qt/gui/form_view.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/tray_icon.h"
#include "shell/program.h"
#include "support/fake_http_client.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace dra {
namespace {

// Periodic access off, so start-up runs whole and nothing goes on the network.
const char kSettings[] =
    "[VEXA_INFO]\r\nIP=127.0.0.1:9\r\nUSER=meter\r\nPASS=\r\n"
    "[TSTAT_INFO]\r\nIP=127.0.0.1:9\r\nUSER=admin\r\nPASS=\r\nPERIOD=5\r\nKW_THRESH=10\r\n"
    "COMP_OFF=15\r\nCOMP_ON=6\r\nBY_PASS_TEMP=90\r\nCOOL_SETPOINT=82\r\nENABLE_DR=1\r\nAUTOMATION="
    "0\r\n"
    "[DOMAIN_INFO]\r\nDOMAIN=localhost/dmd_resp.htm\r\nDOMAIN_CHECK=0\r\nDISREGARD_VEXA=0\r\n";

// A program folder of its own: the skin and a settings file, optionally the desktop program.
bool make_app_dir(const QString& dir, bool with_program) {
    const QString bin = QStringLiteral(DRA_BIN_DIR);
    if (!QDir().mkpath(dir + QStringLiteral("/Skins")) ||
        !QDir().mkpath(dir + QStringLiteral("/ini")))
        return false;
    if (!QFile::copy(bin + QStringLiteral("/Skins/silver_close.skn"),
                     dir + QStringLiteral("/Skins/silver_close.skn")))
        return false;
    if (with_program &&
        !QFile::copy(bin + QStringLiteral("/drclient"), dir + QStringLiteral("/drclient")))
        return false;
    QFile ini(dir + QStringLiteral("/ini/ini_VEXA.txt"));
    return ini.open(QIODevice::WriteOnly) && ini.write(kSettings) == qint64(sizeof kSettings - 1);
}

TEST(GuiProgram, TheRealProgramShowsItsWindowsAndEndsOnExit) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString app_dir = tmp.path() + QStringLiteral("/app");
    ASSERT_TRUE(make_app_dir(app_dir, false));

    QtEventLoop loop;
    test::FakeHttpClient http(&loop);
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    Program program(PlatformServices{loop, http, boxes, tray, popup, app_dir,
                                     tmp.path() + QStringLiteral("/keys")});
    FormView main_view(program.main_form());
    DeferredFormView setup_view(program.setup_form(),
                                [&program] { return program.setup_created(); });
    int ends = 0;
    program.on_end = [&ends] { ++ends; };

    program.start();
    QCoreApplication::processEvents();
    ASSERT_FALSE(program.ended());
    MainForm& main = program.main_form();
    EXPECT_TRUE(main_view.isVisible());
    EXPECT_EQ(main_view.title_label()->text(), QStringLiteral("Demand Response by Korvane"));
    EXPECT_EQ(main_view.property("skinStyle").toString(), QStringLiteral("ChildForm"));
    EXPECT_FALSE(main_view.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(main_view.size(), QSize(474, 233));
    EXPECT_EQ(qobject_cast<QLineEdit*>(main_view.widget_for(main.txt_Automation))->text(),
              QStringLiteral("Status: Demand Response is Enabled."));
    // The setup window exists hidden; its widgets are not made until it is shown.
    EXPECT_TRUE(program.setup_created());
    EXPECT_EQ(setup_view.view(), nullptr);
    EXPECT_FALSE(
        gui_test::save_screenshot(main_view, QStringLiteral("program_main_compact")).isEmpty());

    gui_test::click(main_view.widget_for(main.cmd_Details));
    EXPECT_EQ(main_view.size(), QSize(474, 550));
    EXPECT_EQ(qobject_cast<QPushButton*>(main_view.widget_for(main.cmd_Details))->text(),
              QStringLiteral("Hide"));
    EXPECT_EQ(main_view.focusWidget(), main_view.widget_for(main.txt_focus));
    EXPECT_FALSE(
        gui_test::save_screenshot(main_view, QStringLiteral("program_main_details")).isEmpty());

    gui_test::click(main_view.widget_for(main.cmd_Config));
    ASSERT_NE(setup_view.view(), nullptr);
    FormView& setup = *setup_view.view();
    EXPECT_TRUE(setup.isVisible());
    EXPECT_FALSE(setup.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(
        qobject_cast<QLineEdit*>(setup.widget_for(program.setup_form().txt_Tstat_UserName))->text(),
        QStringLiteral("admin"));
    EXPECT_FALSE(gui_test::save_screenshot(setup, QStringLiteral("program_setup")).isEmpty());

    gui_test::click(setup.widget_for(program.setup_form().cmd_Close));
    EXPECT_FALSE(setup.isVisible());

    // The desktop's close is ignored without the close command; Exit ends the program.
    main_view.close();
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(main_view.isVisible());
    gui_test::click(main_view.widget_for(main.Cmd_Exit));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(main_view.isVisible());
}

// A folder where the settings file should be: the window comes up in its compact view as after
// any start-up, the status line says why nothing was loaded, from its beginning, and Save says
// why it wrote nothing.
TEST(GuiProgram, AFolderInPlaceOfTheSettingsFileStartsWholeAndSaysSo) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A long folder name, so the status line's text is wider than its box.
    const QString app_dir = tmp.path() + QStringLiteral("/the building's demand response program");
    ASSERT_TRUE(make_app_dir(app_dir, false));
    const QString ini = app_dir + QStringLiteral("/ini/ini_VEXA.txt");
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QDir().mkdir(ini));

    QtEventLoop loop;
    test::FakeHttpClient http(&loop);
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    Program program(PlatformServices{loop, http, boxes, tray, popup, app_dir,
                                     tmp.path() + QStringLiteral("/keys")});
    FormView main_view(program.main_form());
    DeferredFormView setup_view(program.setup_form(),
                                [&program] { return program.setup_created(); });
    program.start();
    QCoreApplication::processEvents();
    ASSERT_FALSE(program.ended());
    MainForm& main = program.main_form();
    EXPECT_TRUE(main_view.isVisible());
    EXPECT_EQ(main_view.size(), QSize(474, 233));
    EXPECT_EQ(qobject_cast<QPushButton*>(main_view.widget_for(main.cmd_Details))->text(),
              QStringLiteral("Details"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(main_view.widget_for(main.txt_Automation))->text(),
              QStringLiteral("Status: Demand Response is Disabled!"));
    auto* status = qobject_cast<QLineEdit*>(main_view.widget_for(main.txt_Status));
    const QString reason =
        QStringLiteral("Settings not loaded from ") + ini + QStringLiteral(": it is a folder.");
    EXPECT_EQ(status->text(), reason);
    ASSERT_GT(status->fontMetrics().horizontalAdvance(reason), status->contentsRect().width());
    EXPECT_EQ(status->cursorPosition(), 0);
    EXPECT_FALSE(main_view.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(
        gui_test::save_screenshot(main_view, QStringLiteral("program_main_unreadable_settings"))
            .isEmpty());

    gui_test::click(main_view.widget_for(main.cmd_Config));
    ASSERT_NE(setup_view.view(), nullptr);
    gui_test::click(setup_view.view()->widget_for(program.setup_form().cmd_Save));
    EXPECT_EQ(boxes.last_text,
              QStringLiteral("Data not saved to ") + ini + QStringLiteral(": it is a folder."));
    EXPECT_TRUE(QFileInfo(ini).isDir());
    program.close_main_window();
}

// The desktop program itself: started in a program folder of its own on the offscreen
// platform, it shows its main window (the start-up probe says so) and ends cleanly.
TEST(GuiProgram, DrclientStartsInItsOwnFolderAndEnds) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString app_dir = tmp.path() + QStringLiteral("/app");
    ASSERT_TRUE(make_app_dir(app_dir, true));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("DRCLIENT_STARTUP_PROBE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(app_dir + QStringLiteral("/drclient"), {});
    ASSERT_TRUE(p.waitForFinished(30000)) << "drclient did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("startup-probe rss_kb="));
}

}  // namespace
}  // namespace dra
