// Keyboard users in the newer windows (History, Baseline days, OpenADR, MQTT, Fleet): Tab reaches
// every control and leaves none of them stuck, every control it reaches shows that it has the
// focus (a ring along its edge, also on chart views and tables), and a screen reader has a name
// for each.

#include "forms/main_form.h"
#include "gui_screenshots.h"
#include "history/gui/history_window.h"
#include "history/history_store.h"
#include "mqtt/fleet_window.h"
#include "mqtt/gui/fleet_window_view.h"
#include "mqtt/gui/mqtt_window_view.h"
#include "mqtt/mqtt_form.h"
#include "oadr/gui/oadr_window_view.h"
#include "oadr/oadr_form.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/qt/gui/focus_ring.h"
#include "platform/qt/gui/form_view.h"
#include "platform/qt/qt_event_loop.h"
#include "platform/tray_icon.h"
#include "shell/program.h"
#include "support/fake_async_http_client.h"
#include "support/fake_http_client.h"
#include "support/fake_mqtt_client.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace dra {
namespace {

constexpr std::int64_t kMinute = 60000;

// The control a focused widget stands for (a spin box for its line edit).
QWidget* control_of(QWidget* w) {
    while (w && w->parentWidget() && !w->isWindow() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w;
}

QString accessible_name(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

QString describe(const QWidget* w) {
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
}

// Of the device pixels along a control's edge (as deep as the ring is) that the window shows,
// the share that differ between two pictures of the window.
double edge_change(const QImage& before, const QImage& after, const QWidget& window,
                   const QWidget& w) {
    const double dpr = after.devicePixelRatio();
    const int depth = std::max(1, static_cast<int>(std::floor(FocusRing::kWidth * dpr)) - 1);
    // What the window shows of the control: its rectangle cut to each of its parents'.
    const QPoint origin = w.mapTo(&window, QPoint(0, 0));
    QRect shown(origin, w.size());
    for (const QWidget* p = w.parentWidget(); p && p != &window; p = p->parentWidget())
        shown &= QRect(p->mapTo(&window, QPoint(0, 0)), p->size());
    shown &= window.rect();
    const int left = static_cast<int>(std::ceil(origin.x() * dpr));
    const int top = static_cast<int>(std::ceil(origin.y() * dpr));
    const int right = static_cast<int>(std::floor((origin.x() + w.width()) * dpr)) - 1;
    const int bottom = static_cast<int>(std::floor((origin.y() + w.height()) * dpr)) - 1;
    int edge = 0, changed = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const bool on_edge =
                x - left < depth || right - x < depth || y - top < depth || bottom - y < depth;
            if (!on_edge || x >= after.width() || y >= after.height()) continue;
            if (!shown.contains(QPoint(static_cast<int>(x / dpr), static_cast<int>(y / dpr))))
                continue;
            ++edge;
            if (before.pixel(x, y) != after.pixel(x, y)) ++changed;
        }
    }
    return edge ? static_cast<double>(changed) / edge : 0.0;
}

// Shows the window and walks it with the Tab key until the focus comes back to where the walk
// began: every control on the way must show the focus and have a name, and the walk must reach
// every control of the window that takes the focus by Tab.
void walk_with_tab(QWidget& window, const char* shot) {
    SCOPED_TRACE(shot);
    window.show();
    window.raise();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The walk begins with no control focused: the first Tab gives the first control the focus.
    if (QWidget* first = QApplication::focusWidget()) first->clearFocus();
    QCoreApplication::processEvents();

    std::vector<QWidget*> stops;
    int presses_within = 0;
    for (int i = 0; i < 60; ++i) {
        QCoreApplication::processEvents();
        const QImage before = window.grab().toImage();
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from && from->window() == &window ? from : &window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* now = control_of(QApplication::focusWidget());
        ASSERT_NE(now, nullptr);
        ASSERT_EQ(now->window(), &window)
            << "Tab left the window for " << describe(now).toStdString();
        // A date box takes Tab from section to section before it lets the focus go on.
        if (!stops.empty() && now == stops.back()) {
            ASSERT_LT(++presses_within, 6) << "Tab stays in " << describe(now).toStdString();
            continue;
        }
        presses_within = 0;
        if (!stops.empty() && now == stops.front()) break;
        ASSERT_TRUE(std::find(stops.begin(), stops.end(), now) == stops.end())
            << "Tab came back to " << describe(now).toStdString() << " before the first control";
        stops.push_back(now);
        const QImage after = window.grab().toImage();
        EXPECT_GE(edge_change(before, after, window, *now), 0.8)
            << describe(now).toStdString() << " does not show that it has the focus";
        EXPECT_FALSE(accessible_name(now).isEmpty()) << describe(now).toStdString();
    }
    ASSERT_GE(stops.size(), 3u);
    EXPECT_FALSE(gui_test::save_screenshot(window, QString::fromLatin1(shot)).isEmpty());

    // Nothing that takes the focus by Tab is left out of the walk.
    const std::set<QWidget*> reached(stops.begin(), stops.end());
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->window() != &window || !w->isVisibleTo(&window) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || control_of(w) != w)
            continue;
        EXPECT_TRUE(reached.count(w)) << describe(w).toStdString() << " is never reached by Tab";
    }

    // Going back, Shift+Tab shows the focus as well.
    const QImage before = window.grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    QWidget* back = control_of(QApplication::focusWidget());
    ASSERT_EQ(back, stops.back());
    EXPECT_GE(edge_change(before, window.grab().toImage(), window, *back), 0.8);
}

// The program with OpenADR and MQTT (neither switched on) and the views of the desktop.
struct Desktop {
    QTemporaryDir tmp;
    QtEventLoop loop;
    test::FakeHttpClient http{&loop};
    test::FakeAsyncHttpClient async{loop};
    test::FakeMqttClient mqtt{loop};
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    std::unique_ptr<Program> program;
    std::unique_ptr<OadrWindowView> oadr_view;
    std::unique_ptr<MqttWindowView> mqtt_view;
    std::unique_ptr<FleetWindowView> fleet_view;

    bool start() {
        const QString app_dir = tmp.path();
        if (!tmp.isValid() || !QDir().mkpath(app_dir + QStringLiteral("/Skins")) ||
            !QDir().mkpath(app_dir + QStringLiteral("/ini")) ||
            !QFile::copy(QStringLiteral(DRA_BIN_DIR "/Skins/silver_close.skn"),
                         app_dir + QStringLiteral("/Skins/silver_close.skn")))
            return false;
        QFile ini(app_dir + QStringLiteral("/ini/ini_VEXA.txt"));
        if (!ini.open(QIODevice::WriteOnly)) return false;
        ini.write(
            "[TSTAT_INFO]\r\nIP=127.0.0.1:9\r\nPERIOD=5\r\nKW_THRESH=10\r\nCOMP_OFF=15\r\n"
            "COMP_ON=6\r\nBY_PASS_TEMP=90\r\nCOOL_SETPOINT=82\r\nENABLE_DR=1\r\n"
            "AUTOMATION=0\r\n");
        ini.close();
        program = std::make_unique<Program>(
            PlatformServices{loop, http, boxes, tray, popup, app_dir,
                             app_dir + QStringLiteral("/keys"), &async, &mqtt});
        if (!program->oadr_form() || !program->mqtt_form()) return false;
        oadr_view = std::make_unique<OadrWindowView>(*program->oadr_form());
        mqtt_view = std::make_unique<MqttWindowView>(*program->mqtt_form());
        fleet_view = std::make_unique<FleetWindowView>(*program->fleet_window());
        program->start();
        return !program->ended();
    }
};

TEST(GuiFocus, OpenAdrWindow) {
    Desktop d;
    ASSERT_TRUE(d.start());
    d.program->oadr_form()->set_visible(true);
    walk_with_tab(d.oadr_view->view(), "focus_oadr_window");
}

TEST(GuiFocus, MqttWindow) {
    Desktop d;
    ASSERT_TRUE(d.start());
    d.program->mqtt_form()->set_visible(true);
    walk_with_tab(d.mqtt_view->view(), "focus_mqtt_window");
}

TEST(GuiFocus, FleetWindow) {
    Desktop d;
    ASSERT_TRUE(d.start());
    d.program->fleet_window()->open();
    walk_with_tab(*d.fleet_view, "focus_fleet_window");
}

// Two days of samples and one event, so the charts, the table and the run log have something to
// show.
void fill_store(const QString& path) {
    HistoryStore store;
    ASSERT_TRUE(store.open(path, HistoryStore::Access::ReadWrite).ok());
    const QDateTime midnight(QDate(2026, 7, 5), QTime(0, 0));
    const std::int64_t day0 = midnight.toMSecsSinceEpoch();
    const std::int64_t engaged = day0 + 38 * 60 * kMinute;
    std::vector<SampleRecord> samples;
    for (std::int64_t t = day0; t < day0 + 2 * 1440 * kMinute; t += 5 * kMinute) {
        SampleRecord s;
        s.t_ms = t;
        s.utc_offset_s = midnight.offsetFromUtc();
        s.kw = 40 + (t / kMinute) % 30;
        s.threshold_kw = 60;
        s.inside_temp_f = 76;
        s.cool_setpoint_f = 78;
        s.bypass_temp_f = 85;
        s.dr_state = QStringLiteral("Idle");
        s.log = {QStringLiteral("Meter kW: %1").arg(*s.kw)};
        samples.push_back(s);
    }
    ASSERT_TRUE(store.append_samples(samples).ok());
    EventRecord e;
    e.trigger = QStringLiteral("meter");
    e.utc_offset_s = midnight.offsetFromUtc();
    e.setup_ms = engaged - 5000;
    e.engaged_ms = engaged;
    e.restore_ms = engaged + 30 * kMinute;
    e.completed_ms = engaged + 40 * kMinute;
    e.outcome = QStringLiteral("completed");
    SampleRecord last = samples.back();
    last.t_ms += 5 * kMinute;
    ASSERT_TRUE(store.record_cycle(last, &e).ok());
}

TEST(GuiFocus, HistoryWindowAndItsBaselineDays) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    fill_store(path);
    HistoryWindow w(path);
    ASSERT_TRUE(w.reload().ok());
    walk_with_tab(w, "focus_history_window");

    auto* days_button = w.findChild<QPushButton*>(QStringLiteral("cmd_Baseline_Days"));
    ASSERT_NE(days_button, nullptr);
    days_button->click();
    auto* days = w.findChild<QWidget*>(QStringLiteral("frm_Baseline_Days"));
    ASSERT_NE(days, nullptr);
    walk_with_tab(*days, "focus_baseline_days");
}

}  // namespace
}  // namespace dra
