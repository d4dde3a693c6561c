// The desktop views on the real program, the real network client and drsim: a click on Data
// runs one access cycle, and what it decodes shows in the window.

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "gui_input.h"
#include "gui_screenshots.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/qt/gui/form_view.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/qt/qt_http_client.h"
#include "platform/tray_icon.h"
#include "shell/program.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>

namespace dra {
namespace {

class Simulator {
public:
    Simulator() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(DRA_BIN_DIR "/drsim"),
                        {QStringLiteral("--setpoint"), QStringLiteral("780"),
                         QStringLiteral("--mode"), QStringLiteral("3")});
        if (!m_process.waitForStarted(5000)) return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        ready = QJsonDocument::fromJson(m_process.readLine()).object();
    }
    ~Simulator() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString address(const char* device) const {
        return ready.value(QString::fromLatin1(device)).toString();
    }
    QJsonObject ready;

private:
    QProcess m_process;
};

bool write_app_dir(const QString& dir, const Simulator& sim) {
    if (!QDir().mkpath(dir + QStringLiteral("/Skins")) ||
        !QDir().mkpath(dir + QStringLiteral("/ini")))
        return false;
    if (!QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                     dir + QStringLiteral("/Skins/silver_close.skn")))
        return false;
    QFile ini(dir + QStringLiteral("/ini/ini_VEXA.txt"));
    if (!ini.open(QIODevice::WriteOnly)) return false;
    // Periodic access off and DR disabled: only the click runs a cycle, and it only reads.
    const QString text =
        QStringLiteral(
            "[VEXA_INFO]\r\nIP=%1\r\nUSER=\r\nPASS=\r\n"
            "[TSTAT_INFO]\r\nIP=%2\r\nUSER=\r\nPASS=\r\nPERIOD=1\r\nKW_THRESH=1000\r\n"
            "COMP_OFF=5\r\nCOMP_ON=3\r\nBY_PASS_TEMP=110\r\nCOOL_SETPOINT=82\r\nENABLE_DR=0\r\n"
            "AUTOMATION=0\r\n"
            "[DOMAIN_INFO]\r\nDOMAIN=%3/dmd_resp.htm\r\nDOMAIN_CHECK=0\r\nDISREGARD_VEXA=0\r\n")
            .arg(sim.address("meter"), sim.address("tstat"), sim.address("domain"));
    return ini.write(text.toLatin1()) == text.size();
}

TEST(GuiAccessCycle, AClickOnDataFillsTheStatusPanelAndTheRunLog) {
    Simulator sim;
    ASSERT_FALSE(sim.address("tstat").isEmpty()) << "drsim did not start";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString app_dir = tmp.path() + QStringLiteral("/app");
    ASSERT_TRUE(write_app_dir(app_dir, sim));

    // The cycle's one-second pauses run on a fast program clock; HTTP limits stay real.
    QtEventLoop loop(50.0);
    QtHttpClient http;
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    Program program(PlatformServices{loop, http, boxes, tray, popup, app_dir,
                                     tmp.path() + QStringLiteral("/keys")});
    FormView view(program.main_form());
    program.on_end = [] {};
    program.start();
    ASSERT_FALSE(program.ended());
    MainForm& main = program.main_form();
    gui_test::click(view.widget_for(main.cmd_Details));
    ASSERT_EQ(main.height(), MainForm::kDetailsHeight);

    // The cycle runs inside the click, letting events run while it waits for the devices.
    gui_test::click(view.widget_for(main.cmd_Access_TSTAT));

    auto* log = qobject_cast<QListWidget*>(view.widget_for(main.List1));
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->count(), main.List1.count());
    EXPECT_GT(log->count(), 0);
    for (int i = 0; i < log->count(); ++i)
        EXPECT_EQ(log->item(i)->text(), main.List1.items()[static_cast<size_t>(i)]);
    auto* inside = qobject_cast<QLabel*>(view.widget_for(main.lbl_Inside_Temperature));
    EXPECT_NE(inside->text(), QStringLiteral("Inside Temperature:"));
    EXPECT_EQ(inside->text(), main.lbl_Inside_Temperature.text());
    EXPECT_EQ(qobject_cast<QLabel*>(view.widget_for(main.lbl_HVAC_Mode))->text(),
              main.lbl_HVAC_Mode.text());
    // Buttons the cycle disabled are usable again once it is done.
    EXPECT_TRUE(view.widget_for(main.cmd_Access_TSTAT)->isEnabled());
    EXPECT_TRUE(view.widget_for(main.Cmd_Exit)->isEnabled());
    EXPECT_EQ(boxes.count, 0) << boxes.last_text.toStdString();

    EXPECT_FALSE(
        gui_test::save_screenshot(view, QStringLiteral("program_after_access_cycle")).isEmpty());
    program.close_main_window();
}

}  // namespace
}  // namespace dra
