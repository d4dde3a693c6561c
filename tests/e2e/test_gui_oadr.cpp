// The OpenADR window on the desktop: opened from the setup window's button, it shows the
// registration and the events, and the setup window keeps every original control in its place.

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "gui_input.h"
#include "gui_screenshots.h"
#include "oadr/gui/oadr_window_view.h"
#include "oadr/oadr_form.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/qt/gui/deferred_form_view.h"
#include "platform/qt/gui/form_view.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/tray_icon.h"
#include "shell/program.h"
#include "support/fake_async_http_client.h"
#include "support/fake_http_client.h"
#include "support/fake_vtn.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

namespace dra {
namespace {

TEST(GuiOadr, TheSetupButtonOpensTheWindowWithTheStateAndTheEvents) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString app_dir = tmp.path();
    ASSERT_TRUE(QDir().mkpath(app_dir + QStringLiteral("/Skins")));
    ASSERT_TRUE(QDir().mkpath(app_dir + QStringLiteral("/ini")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                            app_dir + QStringLiteral("/Skins/silver_close.skn")));
    test::FakeVtn vtn;
    QFile ini(app_dir + QStringLiteral("/ini/ini_VEXA.txt"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral(
                  "[VEXA_INFO]\r\nIP=127.0.0.1:9\r\nUSER=\r\nPASS=\r\n"
                  "[TSTAT_INFO]\r\nIP=127.0.0.1:9\r\nUSER=\r\nPASS=\r\nPERIOD=5\r\nKW_THRESH=10\r\n"
                  "COMP_OFF=15\r\nCOMP_ON=6\r\nBY_PASS_TEMP=90\r\nCOOL_SETPOINT=82\r\n"
                  "ENABLE_DR=1\r\nAUTOMATION=0\r\n"
                  "[DOMAIN_INFO]\r\nDOMAIN=localhost/dmd_resp.htm\r\nDOMAIN_CHECK=0\r\n"
                  "DISREGARD_VEXA=0\r\n"
                  "[OADR_INFO]\r\nENABLED=1\r\nVTN_URL=%1\r\nVEN_NAME=hall-ven\r\nPOLL=1\r\n")
                  .arg(vtn.base)
                  .toUtf8());
    ini.close();

    QtEventLoop loop;
    test::FakeHttpClient http(&loop);
    test::FakeAsyncHttpClient async(loop);
    async.handler = [&vtn](const AsyncHttpRequest& r) { return vtn.answer(r); };
    test::FakeVtn::VtnEvent event;
    event.id = QStringLiteral("EVT-42");
    event.start = QDateTime::currentDateTimeUtc().addSecs(3600);
    event.duration_s = 1800;
    event.level = 2;
    vtn.events = {event};
    vtn.publish();

    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    Program program(PlatformServices{loop, http, boxes, tray, popup, app_dir,
                                     tmp.path() + QStringLiteral("/keys"), &async});
    FormView main_view(program.main_form());
    DeferredFormView setup_view(program.setup_form(),
                                [&program] { return program.setup_created(); });
    ASSERT_NE(program.oadr_form(), nullptr);
    OadrWindowView oadr_view(*program.oadr_form());
    program.start();
    ASSERT_FALSE(program.ended());

    QElapsedTimer wall;
    wall.start();
    while (vtn.of("oadrCreatedEvent").empty() && wall.elapsed() < 10000) loop.wait_next(50);
    ASSERT_FALSE(vtn.of("oadrCreatedEvent").empty());

    gui_test::click(main_view.widget_for(program.main_form().cmd_Config));
    ASSERT_NE(setup_view.view(), nullptr);
    FormView& setup = *setup_view.view();
    SetupForm& s = program.setup_form();
    // The button sits in the free area below Save and Close; they keep their places.
    QWidget* button = setup.widget_for(s.cmd_OpenADR);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(qobject_cast<QPushButton*>(button)->text(), QStringLiteral("OpenADR..."));
    const QRect save = setup.widget_for(s.cmd_Save)->geometry();
    const QRect close = setup.widget_for(s.cmd_Close)->geometry();
    EXPECT_GE(button->geometry().top(), std::max(save.bottom(), close.bottom()));
    EXPECT_EQ(save.topLeft(), QPoint(FormView::to_pixels(4500), FormView::to_pixels(5760)));
    EXPECT_LE(button->geometry().bottom(), setup.client_area()->height());
    EXPECT_FALSE(gui_test::save_screenshot(setup, QStringLiteral("oadr_setup_button")).isEmpty());

    gui_test::click(button);
    QCoreApplication::processEvents();
    OadrForm& form = *program.oadr_form();
    EXPECT_TRUE(oadr_view.view().isVisible());
    EXPECT_EQ(qobject_cast<QLineEdit*>(oadr_view.view().widget_for(form.txt_VTN_URL))->text(),
              vtn.base);
    EXPECT_EQ(qobject_cast<QLabel*>(oadr_view.view().widget_for(form.lbl_State))->text(),
              QStringLiteral("registered as VEN-1"));
    auto* list = qobject_cast<QListWidget*>(oadr_view.view().widget_for(form.List_Events));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("EVT-42 | far | ")));
    EXPECT_TRUE(list->item(0)->text().endsWith(QStringLiteral(" | PT30M | - | opt in")));
    EXPECT_FALSE(
        gui_test::save_screenshot(oadr_view.view(), QStringLiteral("oadr_window")).isEmpty());

    gui_test::click(oadr_view.view().widget_for(form.cmd_OADR_Close));
    QCoreApplication::processEvents();
    EXPECT_FALSE(oadr_view.view().isVisible());
}

}  // namespace
}  // namespace dra
