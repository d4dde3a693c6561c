#include "platform/qt/gui/qt_tray_icon.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace dra {
namespace {

TEST(QtTrayIcon, IconsAreBuiltInAndTellEngagedApart) {
    const QImage idle = QtTrayIcon::program_icon(false).pixmap(32, 32).toImage();
    const QImage engaged = QtTrayIcon::program_icon(true).pixmap(32, 32).toImage();
    ASSERT_FALSE(idle.isNull());
    ASSERT_FALSE(engaged.isNull());
    EXPECT_EQ(qAlpha(idle.pixel(0, 0)), 0);  // a disc on a clear ground
    EXPECT_EQ(idle.pixelColor(16, 16), QColor(40, 120, 200));
    EXPECT_EQ(engaged.pixelColor(16, 16), QColor(30, 160, 60));
}

TEST(QtTrayIcon, KeepsTipStartupSettingAndDrState) {
    QtTrayIcon tray;
    tray.set_tip(QStringLiteral("Velora | DR: Inactive\r\nTemp: 75.5 deg F | kW: 90"));
    EXPECT_EQ(tray.tip(), QStringLiteral("Velora | DR: Inactive\r\nTemp: 75.5 deg F | kW: 90"));
    tray.set_startup_setting(true);
    EXPECT_TRUE(tray.startup_setting());
    tray.set_startup_setting(false);
    EXPECT_FALSE(tray.startup_setting());
    tray.dr_engaged();
    EXPECT_TRUE(tray.engaged());
    tray.dr_ended();
    EXPECT_FALSE(tray.engaged());
    tray.remove_icon();
}

TEST(QtTrayIcon, MainWindowStaysReachable) {
    QWidget window;
    window.show();
    QtTrayIcon tray;
    tray.set_main_window(&window);
    tray.window_op_1(0);
    if (tray.available()) {
        EXPECT_FALSE(window.isVisible());
        tray.window_op_2(0);
        EXPECT_TRUE(window.isVisible());
        // Without the icon there is no way back, so the window is not hidden.
        tray.remove_icon();
        tray.window_op_1(0);
    }
    EXPECT_TRUE(window.isVisible());
}

TEST(QtTrayIcon, HoverAsksForAFreshTipAndAClickIsReported) {
    QtTrayIcon tray;
    int refreshes = 0, clicks = 0;
    tray.on_refresh = [&] { ++refreshes; };
    tray.on_click = [&] { ++clicks; };
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    QHelpEvent hover(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QCoreApplication::sendEvent(icon, &hover);
    EXPECT_EQ(refreshes, 1);

    emit icon->activated(QSystemTrayIcon::Trigger);
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(clicks, 1);
}

TEST(QtTrayIcon, EngagedIconWhileDrRuns) {
    QtTrayIcon tray;
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    const QImage normal = icon->icon().pixmap(16, 16).toImage();
    tray.dr_engaged();
    const QImage engaged = icon->icon().pixmap(16, 16).toImage();
    tray.dr_ended();
    EXPECT_FALSE(normal.isNull());
    EXPECT_NE(engaged, normal);
    EXPECT_EQ(icon->icon().pixmap(16, 16).toImage(), normal);
}

TEST(QtTrayIcon, TipShowsOnTwoLines) {
    QtTrayIcon tray;
    tray.set_tip(QStringLiteral("Velora | DR: Active\r\nTemp: 72 deg F | kW: -1"));
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Velora | DR: Active\nTemp: 72 deg F | kW: -1"));
}

}  // namespace
}  // namespace dra
