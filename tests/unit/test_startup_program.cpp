#include "shell/program.h"

#include "config/ini_file.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/tray_icon.h"
#include "platform/virtual_event_loop.h"
#include "shell/main_window.h"
#include "support/fake_http_client.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

// The whole program on the virtual clock, with a real program folder in a temporary directory.
class ProgramStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(L("Skins"));
        QFile skin(dir.path() + L("/Skins/silver_close.skn"));
        ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
        skin.write("QWidget { background: #c0c0c0; }");
    }

    void write_settings(const QByteArray& text) {
        QDir(dir.path()).mkpath(L("ini"));
        QFile f(ini_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString ini_path() const { return dir.path() + L("/ini/ini_VEXA.txt"); }
    QByteArray settings() const {
        QFile f(ini_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<Program> make(RecordedMessageBoxes& with_boxes, NullTrayIcon& with_tray) {
        auto p = std::make_unique<Program>(PlatformServices{
            loop, http, with_boxes, with_tray, popup, dir.path(), dir.path() + L("/key")});
        p->on_end = [this] { ++ends; };
        return p;
    }

    QTemporaryDir dir;
    VirtualEventLoop loop;
    test::FakeHttpClient http{&loop};
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    int ends = 0;
};

const QByteArray kAutomatic =
    "[TSTAT_INFO]\r\nIP=127.0.0.1:9\r\nPERIOD=3\r\nKW_THRESH=1\r\nCOMP_OFF=5\r\nCOMP_ON=3\r\n"
    "BY_PASS_TEMP=90\r\nCOOL_SETPOINT=82\r\nENABLE_DR=1\r\nAUTOMATION=1\r\n";

TEST_F(ProgramStartupTest, SavedAutomationStartsThePollTimerAndStep19HasTheLastWord) {
    write_settings(kAutomatic);
    auto p = make(boxes, tray);
    p->start();
    MainForm& m = p->main_form();
    EXPECT_TRUE(m.Tstat_Access_Timer.enabled());
    EXPECT_EQ(m.txt_Status.text(), L("Auto Access Enabled..."));
    EXPECT_EQ(m.txt_Automation.text(), L("Status: Demand Response is Enabled."));
    EXPECT_EQ(m.height(), MainForm::kCompactHeight);
    EXPECT_TRUE(m.visible());
    EXPECT_FALSE(p->setup_form().chk_Abort_DR.enabled());
    EXPECT_TRUE(p->setup_created());
    EXPECT_FALSE(p->setup_form().visible());
    EXPECT_TRUE(settings().contains("AUTOMATION=1"));
    EXPECT_EQ(boxes.count, 0);

    loop.advance(60000);
    EXPECT_EQ(m.caption(), L("Demand Response: Access: 1 of 3"));
}

TEST_F(ProgramStartupTest, WithoutAutomationThePollTimerStaysOff) {
    QByteArray text = kAutomatic;
    text.replace("AUTOMATION=1\r\n", "");
    write_settings(text);
    auto p = make(boxes, tray);
    p->start();
    EXPECT_FALSE(p->main_form().Tstat_Access_Timer.enabled());
    EXPECT_EQ(p->main_form().txt_Status.text(), MainWindow::kStartText);
    EXPECT_EQ(p->main_form().height(), MainForm::kCompactHeight);
}

TEST_F(ProgramStartupTest, WithoutASettingsFileStartUpStopsAtTheLoad) {
    auto p = make(boxes, tray);
    p->start();
    MainForm& m = p->main_form();
    EXPECT_TRUE(m.visible());
    EXPECT_EQ(m.height(), MainForm::kDetailsHeight);
    EXPECT_EQ(m.txt_Automation.text(), L("Status:"));
    EXPECT_EQ(m.txt_Status.text(), MainWindow::kStartText);
    EXPECT_FALSE(m.Tstat_Access_Timer.enabled());
    EXPECT_TRUE(p->setup_form().chk_Disable_TSTAT_HTTP.checked());
    EXPECT_TRUE(p->setup_form().chk_Abort_DR.enabled());
    EXPECT_TRUE(m.has_close_command());
    EXPECT_EQ(boxes.count, 0);
    EXPECT_FALSE(p->ended());

    // The user can still set up and start polling.
    m.cmd_Config.click();
    EXPECT_TRUE(p->setup_form().visible());
    p->setup_form().txt_Tstat_IPAddress.type_text(L("10.0.0.7"));
    p->setup_form().cmd_Save.click();
    EXPECT_EQ(boxes.last_text, L("Data Saved!"));
    EXPECT_TRUE(settings().contains("IP=10.0.0.7"));
    p->setup_form().chk_Disable_TSTAT_HTTP.user_set(false);
    EXPECT_TRUE(m.Tstat_Access_Timer.enabled());
}

// A settings file that is there but cannot be read: start-up finishes with the design settings
// (periodic access and DR off) and says why in the status line, and nothing the program does
// replaces what is in the way.
TEST_F(ProgramStartupTest, AnUnreadableSettingsFileFinishesStartUpAndIsNeverReplaced) {
    const QByteArray path = QFile::encodeName(ini_path());
    const QByteArray big = kAutomatic + QByteArray(IniFileModule::kMaxFileSize, ';');
    const struct {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(ini_path())); }, "it is a folder"},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); },
         "it is not a regular file"},
        {"file over 1 MiB", [&] { write_settings(big); }, "it is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(dir.path() + L("/ini"));
        c.make();
        const QFileInfo before(ini_path());
        RecordedMessageBoxes b;
        NullTrayIcon t;
        auto p = make(b, t);
        p->start();
        MainForm& m = p->main_form();
        SetupForm& setup = p->setup_form();
        const QString line =
            L("Settings not loaded from ") + ini_path() + L(": ") + L(c.reason) + L(".");
        EXPECT_EQ(m.txt_Status.text(), line);
        EXPECT_EQ(m.List1.items(), std::vector<QString>{line});
        EXPECT_EQ(m.txt_Automation.text(), L("Status: Demand Response is Disabled!"));
        EXPECT_EQ(m.height(), MainForm::kCompactHeight);
        EXPECT_EQ(m.cmd_Details.text(), L("Details"));
        EXPECT_FALSE(m.has_close_command());
        EXPECT_FALSE(m.Tstat_Access_Timer.enabled());
        EXPECT_TRUE(setup.chk_Disable_TSTAT_HTTP.checked());
        EXPECT_FALSE(setup.chk_Abort_DR.enabled());
        EXPECT_EQ(setup.txt_Access_Periodicity.text(), L("1"));
        EXPECT_TRUE(m.visible());
        EXPECT_EQ(b.count, 0);

        // Save says why it wrote nothing, and neither it nor the periodic-access box, which
        // writes its own key, touches what is there.
        m.cmd_Config.click();
        setup.txt_Tstat_IPAddress.type_text(L("10.0.0.7"));
        setup.cmd_Save.click();
        EXPECT_EQ(b.last_text,
                  L("Data not saved to ") + ini_path() + L(": ") + L(c.reason) + L("."));
        EXPECT_EQ(b.last_icon, MsgIcon::Stop);
        setup.chk_Disable_TSTAT_HTTP.user_set(false);
        EXPECT_TRUE(m.Tstat_Access_Timer.enabled());
        const QFileInfo after(ini_path());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isFile(), before.isFile());
        EXPECT_EQ(after.size(), before.size());
        if (before.isFile()) {
            EXPECT_EQ(settings(), big);
        }
        EXPECT_EQ(QDir(dir.path() + L("/ini"))
                      .entryList({L(".ini_VEXA.txt.*")}, QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{});
        p->close_main_window();
        ::rmdir(path.constData());
        ::unlink(path.constData());
    }
}

TEST_F(ProgramStartupTest, ASecondInstanceLeavesTheFirstAndTheFileAlone) {
    write_settings(kAutomatic);
    auto first = make(boxes, tray);
    first->start();
    const QByteArray before = settings();
    const QDateTime modified = QFileInfo(ini_path()).lastModified();

    RecordedMessageBoxes second_boxes;
    NullTrayIcon second_tray;
    auto second = make(second_boxes, second_tray);
    second->start();
    EXPECT_EQ(second_boxes.count, 1);
    EXPECT_EQ(second_boxes.last_text, L("Demand Response Application is already running!"));
    EXPECT_EQ(second_boxes.last_caption, L("Demand Response Application"));
    EXPECT_EQ(second_boxes.last_icon, MsgIcon::Information);
    EXPECT_TRUE(second->ended());
    EXPECT_FALSE(second->main_form().visible());
    EXPECT_FALSE(second->setup_created());
    EXPECT_EQ(settings(), before);
    EXPECT_EQ(QFileInfo(ini_path()).lastModified(), modified);

    EXPECT_FALSE(first->ended());
    EXPECT_TRUE(first->main_form().Tstat_Access_Timer.enabled());
    EXPECT_EQ(boxes.count, 0);
}

TEST_F(ProgramStartupTest, TheEndStopsEveryTimerAndFreesTheInstance) {
    write_settings(kAutomatic);
    auto p = make(boxes, tray);
    p->start();
    p->main_form().Cmd_Exit.click();
    EXPECT_TRUE(p->ended());
    EXPECT_TRUE(tray.removed);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(loop.pending_count(), 0);
    loop.advance(10 * 60000);
    EXPECT_EQ(p->main_form().caption(), L("Demand Response Application"));

    // Ended, the folder is free for the next start.
    RecordedMessageBoxes next_boxes;
    NullTrayIcon next_tray;
    auto next = make(next_boxes, next_tray);
    next->start();
    EXPECT_EQ(next_boxes.count, 0);
    EXPECT_FALSE(next->ended());
}

TEST_F(ProgramStartupTest, ExitDuringARequestEndsSoonAfterTheRequestEnds) {
    write_settings(kAutomatic);
    test::FakeReply slow = test::FakeReply::body(L("OID4.1.13=780&"));
    slow.delay_ms = 3000;
    http.handler = [slow](const QString&) { return slow; };
    auto p = make(boxes, tray);
    p->start();
    MainForm& m = p->main_form();
    qint64 exit_at = -1;
    loop.post(500, [&] {
        exit_at = loop.elapsed_ms();
        m.Cmd_Exit.on_click();  // Exit is disabled during a cycle; the handler itself
    });
    loop.post(0, [&] { m.cmd_Access_TSTAT.click(); });
    qint64 ended_at = -1;
    p->on_end = [&] {
        ended_at = loop.elapsed_ms();
        ++ends;
    };
    loop.run_until(60000);
    ASSERT_TRUE(p->ended());
    ASSERT_EQ(exit_at, 500);
    EXPECT_FALSE(m.visible());
    EXPECT_FALSE(m.Tstat_Access_Timer.enabled());
    // The program ended at a tick of the exit timer that found no request in flight, at most
    // one tick after a request ended; every request before it ran to its end.
    ASSERT_FALSE(http.requests().empty());
    EXPECT_GE(ended_at, http.requests().front().at_ms + 3000);
    qint64 last_end_before = -1;
    for (const auto& r : http.requests()) {
        if (r.at_ms > ended_at) break;
        EXPECT_GE(ended_at, r.at_ms + 3000) << "ended under a request in flight";
        last_end_before = r.at_ms + 3000;
    }
    EXPECT_LE(ended_at - last_end_before, 100);
    EXPECT_TRUE(tray.removed);
    EXPECT_EQ(ends, 1);
}

TEST_F(ProgramStartupTest, EachAccessCycleBringsTheTrayTipUpToDate) {
    write_settings(kAutomatic);
    http.handler = [](const QString& url) {
        return url.contains(L("OID4.3.2.1=")) ? test::FakeReply::body(L("OID4.3.2.1=755&"))
                                              : test::FakeReply::error();
    };
    auto p = make(boxes, tray);
    p->start();
    EXPECT_TRUE(tray.tip.isEmpty());
    loop.post(0, [&] { p->main_form().cmd_Access_TSTAT.click(); });
    loop.run_until(5 * 60000);
    EXPECT_TRUE(tray.tip.startsWith(L("Velora | DR: Inactive\r\nTemp: 75.5 deg F | kW: ")))
        << tray.tip.toStdString();
}

TEST_F(ProgramStartupTest, TheTrayTipReadsTheProgramsValues) {
    write_settings(kAutomatic);
    auto p = make(boxes, tray);
    p->start();
    ASSERT_TRUE(tray.on_refresh);
    tray.on_refresh();
    EXPECT_EQ(tray.tip, L("Velora | DR: Inactive\r\nTemp: 0 deg F | kW: 0"));
}

}  // namespace
}  // namespace dra
