#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/text.h"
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

struct LogRecorder : ControlListener {
    explicit LogRecorder(const VirtualEventLoop& l) : loop(l) {}
    void property_changed(const Control&, Prop, const QVariant&) override {}
    void list_item_added(const Control&, const QString& line) override {
        lines.emplace_back(loop.elapsed_ms(), line);
    }
    void list_cleared(const Control&) override { clears.push_back(loop.elapsed_ms()); }
    const VirtualEventLoop& loop;
    std::vector<std::pair<qint64, QString>> lines;
    std::vector<qint64> clears;
};

// The poll timer comes due while a cycle started by the Data button still runs: the access
// cycle's own guard returns at once, the completion line is still written, the count restarts.
TEST(PollWithAccessCycle, ADueTickDuringADataCycleOnlyWritesTheCompletionLine) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(L("Skins"));
    QDir(dir.path()).mkpath(L("ini"));
    QFile skin(dir.path() + L("/Skins/silver_close.skn"));
    ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
    skin.write("QWidget {}");
    skin.close();
    QFile ini(dir.path() + L("/ini/ini_VEXA.txt"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        "[TSTAT_INFO]\r\nIP=10.9.9.9\r\nPERIOD=2\r\nKW_THRESH=1\r\nCOMP_OFF=5\r\nCOMP_ON=3\r\n"
        "BY_PASS_TEMP=90\r\nCOOL_SETPOINT=82\r\nENABLE_DR=0\r\nAUTOMATION=1\r\n");
    ini.close();

    VirtualEventLoop loop;
    test::FakeHttpClient http(&loop);
    test::FakeReply slow = test::FakeReply::body(L("OID4.1.1=3&"));
    slow.delay_ms = 8000;  // a Data cycle of about two minutes
    http.handler = [slow](const QString&) { return slow; };
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    Program program(
        PlatformServices{loop, http, boxes, tray, popup, dir.path(), dir.path() + L("/key")});
    LogRecorder log(loop);
    program.main_form().add_listener(&log);
    program.start();
    ASSERT_TRUE(program.main_form().Tstat_Access_Timer.enabled());

    loop.post(100000, [&] { program.main_form().cmd_Access_TSTAT.click(); });
    loop.run_until(4 * 60000);
    program.main_form().remove_listener(&log);

    // The Data cycle cleared the log once at 100 s; the due tick at 120 s ran no cycle of its own.
    ASSERT_FALSE(log.clears.empty());
    EXPECT_EQ(log.clears.front(), 100000);
    const auto complete_at_120 =
        std::find_if(log.lines.begin(), log.lines.end(), [](const auto& l) {
            return l.first == 120000 && l.second.startsWith(L("Poll Complete: @ "));
        });
    EXPECT_NE(complete_at_120, log.lines.end());
    const auto clears_in_data_cycle = std::count_if(
        log.clears.begin(), log.clears.end(), [](qint64 t) { return t > 100000 && t < 200000; });
    EXPECT_EQ(clears_in_data_cycle, 0);
    // The count started again from 0: the tick at 180 s only counts, the one at 240 s is due.
    EXPECT_EQ(std::count(log.clears.begin(), log.clears.end(), 180000), 0);
    EXPECT_EQ(log.clears.back(), 240000);
}

}  // namespace
}  // namespace dra
