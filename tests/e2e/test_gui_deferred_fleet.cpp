// The Fleet window's view is made at the first "Fleet...", not at start-up, and from then on is
// the view the Fleet window always had.

#include "mqtt/fleet_window.h"
#include "mqtt/gui/deferred_fleet_window_view.h"
#include "mqtt/gui/fleet_window_view.h"
#include "mqtt/mqtt_bridge.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/tray_icon.h"
#include "platform/virtual_event_loop.h"
#include "shell/program.h"
#include "support/fake_http_client.h"
#include "support/fake_mqtt_client.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

namespace dra {
namespace {

int fleet_windows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("frm_Fleet")) ++n;
    return n;
}

class DeferredFleet : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    VirtualEventLoop loop;
    test::FakeHttpClient http{&loop};
    test::FakeMqttClient broker{loop};
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    std::unique_ptr<Program> program;

    void SetUp() override {
        const QString dir = tmp.path();
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Skins")));
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/ini")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                                dir + QStringLiteral("/Skins/silver_close.skn")));
        QFile ini(dir + QStringLiteral("/ini/ini_VEXA.txt"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[TSTAT_INFO]\r\nIP=127.0.0.1:9\r\nPERIOD=5\r\nKW_THRESH=10\r\nCOMP_OFF=15\r\n"
            "COMP_ON=6\r\nBY_PASS_TEMP=90\r\nCOOL_SETPOINT=82\r\nENABLE_DR=1\r\nAUTOMATION=0\r\n"
            "[MQTT_INFO]\r\nENABLED=1\r\nBROKER=b\r\nSITE_ID=office\r\n");
        ini.close();
        program = std::make_unique<Program>(PlatformServices{
            loop, http, boxes, tray, popup, dir, dir + QStringLiteral("/keys"), nullptr, &broker});
        program->start();
        loop.advance(0);
        ASSERT_EQ(program->mqtt()->state(), MqttBridge::State::Connected);
    }
};

TEST_F(DeferredFleet, MadeAtTheFirstFleetAndThenFollowsTheWindowAsItsViewAlways) {
    const int before = fleet_windows();
    DeferredFleetWindowView deferred(*program->fleet_window());
    EXPECT_EQ(deferred.view(), nullptr);
    EXPECT_EQ(fleet_windows(), before);

    ASSERT_TRUE(tray.trigger_menu_item(QStringLiteral("Fleet...")));
    FleetWindowView* view = deferred.view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(fleet_windows(), before + 1);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Fleet"));

    // The view has taken over the window's changes: a site that reports shows in its table.
    broker.deliver(QStringLiteral("drclient/gym/state"), R"({"dr_state":"idle","kw":20})");
    broker.deliver(QStringLiteral("drclient/gym/availability"), "online");
    QTableWidget& table = view->table();
    QStringList sites;
    for (int r = 0; r < table.rowCount(); ++r) sites << table.item(r, 0)->text();
    EXPECT_TRUE(sites.contains(QStringLiteral("gym")))
        << sites.join(QLatin1Char(' ')).toStdString();

    // Closed and opened again: the same view hides and comes back.
    program->fleet_window()->close();
    EXPECT_FALSE(view->isVisible());
    ASSERT_TRUE(tray.trigger_menu_item(QStringLiteral("Fleet...")));
    EXPECT_EQ(deferred.view(), view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(fleet_windows(), before + 1);
}

TEST_F(DeferredFleet, AWindowAlreadyOpenGetsItsViewAtOnce) {
    program->fleet_window()->open();
    DeferredFleetWindowView deferred(*program->fleet_window());
    ASSERT_NE(deferred.view(), nullptr);
    EXPECT_TRUE(deferred.view()->isVisible());
}

TEST_F(DeferredFleet, GoneBeforeTheWindowOpensLeavesNoHookBehind) {
    FleetWindow& fleet = *program->fleet_window();
    const int before = fleet_windows();
    { DeferredFleetWindowView deferred(fleet); }
    EXPECT_FALSE(fleet.on_changed);
    fleet.open();
    EXPECT_TRUE(fleet.visible());
    EXPECT_EQ(fleet_windows(), before);
}

}  // namespace
}  // namespace dra
