// With OpenADR off the program is the program without it: the same trace, byte for byte, and
// not one OpenADR request.

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "headless/trace_writer.h"
#include "oadr/oadr_form.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/tray_icon.h"
#include "platform/virtual_event_loop.h"
#include "shell/program.h"
#include "support/fake_async_http_client.h"
#include "support/fake_http_client.h"
#include "support/fake_vtn.h"
#include "support/text_literal.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace dra::test {
namespace {

const char* kSettings =
    "[VEXA_INFO]\r\nIP=meter\r\nUSER=\r\nPASS=\r\n"
    "[TSTAT_INFO]\r\nIP=tstat\r\nUSER=\r\nPASS=\r\nPERIOD=1\r\nKW_THRESH=0\r\nCOMP_OFF=5\r\n"
    "COMP_ON=3\r\nBY_PASS_TEMP=90\r\nCOOL_SETPOINT=82\r\nENABLE_DR=1\r\nAUTOMATION=1\r\n"
    "[DOMAIN_INFO]\r\nDOMAIN=domain/dmd_resp.htm\r\nDOMAIN_CHECK=0\r\nDISREGARD_VEXA=0\r\n";

struct ProgramRun {
    QTemporaryDir dir;
    VirtualEventLoop loop;
    FakeHttpClient http{&loop};
    FakeAsyncHttpClient async{loop};
    RecordedMessageBoxes boxes;
    NullTrayIcon tray;
    NullPopupAlert popup;
    QStringList trace;
    QString cool_setpoint = L("780");
    std::unique_ptr<TraceWriter> writer;
    std::unique_ptr<Program> program;

    // With a VTN: it answers the VEN, the meter reads below any threshold (KW_THRESH=0 is
    // raised to 500) and the thermostat keeps its cooling setpoint, 78 at the start.
    ProgramRun(const QString& extra_settings, bool with_async, FakeVtn* vtn = nullptr,
               std::int64_t run_ms = 4 * 60000) {
        QString settings = L(kSettings);
        if (vtn) settings.replace(L("KW_THRESH=0"), L("KW_THRESH=500"));
        QDir(dir.path()).mkpath(L("ini"));
        QDir(dir.path()).mkpath(L("Skins"));
        QFile skin(dir.path() + L("/Skins/silver_close.skn"));
        EXPECT_TRUE(skin.open(QIODevice::WriteOnly));
        skin.write("QWidget {}");
        QFile ini(dir.path() + L("/ini/ini_VEXA.txt"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write((settings + extra_settings).toUtf8());
        ini.close();
        http.fallback = FakeReply::body(L("OID4.1.1=3&"));
        if (vtn)
            http.handler = [this](const QString& url) {
                const QString write = L("http://tstat/pdp?OID4.1.6=");
                if (url.startsWith(write)) {
                    cool_setpoint = url.mid(write.size()).section(QLatin1Char('&'), 0, 0);
                    return FakeReply::body(L("OID4.1.6=") + cool_setpoint + L("&"));
                }
                if (url == L("http://tstat/get?OID4.1.6="))
                    return FakeReply::body(L("OID4.1.6=") + cool_setpoint + L("&"));
                return http.fallback;
            };
        writer = std::make_unique<TraceWriter>([this] { return loop.elapsed_ms(); },
                                               [this](const QString& line) { trace << line; });
        program = std::make_unique<Program>(PlatformServices{loop, http, boxes, tray, popup,
                                                             dir.path(), dir.path() + L("/key"),
                                                             with_async ? &async : nullptr});
        program->on_oadr_message = [this](const QString& m, bool ok) { writer->oadr(m, ok); };
        writer->report_design(program->main_form());
        writer->report_design(program->setup_form());
        program->main_form().add_listener(writer.get());
        program->setup_form().add_listener(writer.get());
        if (vtn) async.handler = [vtn](const AsyncHttpRequest& r) { return vtn->answer(r); };
        program->start();
        loop.run_until(run_ms);
    }
};

TEST(OadrProgram, OffTracesExactlyAsTheProgramWithoutIt) {
    ProgramRun without(QString(), false);
    ProgramRun no_section(QString(), true);
    ProgramRun disabled(
        L("[OADR_INFO]\r\nENABLED=0\r\nVTN_URL=http://vtn.test/OpenADR2/Simple/2.0b\r\n"), true);
    ASSERT_GT(without.trace.size(), 100);
    EXPECT_EQ(no_section.trace, without.trace);
    EXPECT_EQ(disabled.trace, without.trace);
    EXPECT_TRUE(no_section.async.requests.empty());
    EXPECT_TRUE(disabled.async.requests.empty());
    EXPECT_FALSE(without.trace.join(QLatin1Char('\n')).contains(L("OpenADR")));
    EXPECT_FALSE(without.trace.join(QLatin1Char('\n')).contains(L("cmd_OpenADR")));
    EXPECT_EQ(without.program->oadr_form(), nullptr);
    ASSERT_NE(disabled.program->oadr_form(), nullptr);
}

TEST(OadrProgram, TheButtonAndTheTrayOpenTheWindow) {
    ProgramRun on(L("[OADR_INFO]\r\nENABLED=1\r\nVTN_URL=http://vtn.test/OpenADR2/Simple/2.0b\r\n"
                    "VEN_NAME=hall\r\n"),
                  true);
    OadrForm& form = *on.program->oadr_form();
    EXPECT_FALSE(form.visible());
    on.program->setup_form().cmd_OpenADR.click();
    EXPECT_TRUE(form.visible());
    EXPECT_EQ(form.txt_VTN_URL.text(), L("http://vtn.test/OpenADR2/Simple/2.0b"));
    EXPECT_EQ(form.txt_VEN_Name.text(), L("hall"));
    EXPECT_TRUE(form.chk_OADR_Enabled.checked());
    // Nobody answers at vtn.test: the window says so.
    EXPECT_EQ(form.lbl_State.text(), L("Error: Connection refused"));
    form.cmd_OADR_Close.click();
    EXPECT_FALSE(form.visible());
    EXPECT_TRUE(on.tray.trigger_menu_item(L("OpenADR...")));
    EXPECT_TRUE(form.visible());

    // Save switches it off: no more requests.
    form.chk_OADR_Enabled.user_set(false);
    form.cmd_OADR_Save.click();
    EXPECT_EQ(on.boxes.last_text, L("OpenADR settings saved."));
    const size_t sent = on.async.requests.size();
    on.loop.advance(10 * 60000);
    EXPECT_EQ(on.async.requests.size(), sent);
    EXPECT_EQ(form.lbl_State.text(), L("Not registered"));
    EXPECT_TRUE(on.trace.join(QLatin1Char('\n')).contains(L("\"ev\":\"oadr\"")));
}

// With an OpenADR event ahead and precooling not set (no [COMFORT], or either key 0), a run
// traces exactly as without the keys; set, the run precools.
TEST(OadrProgram, PrecoolingOffTracesExactlyAsWithoutTheKeys) {
    const QString oadr =
        L("[OADR_INFO]\r\nENABLED=1\r\nVTN_URL=http://vtn.test/OpenADR2/Simple/"
          "2.0b\r\nVEN_NAME=hall\r\n");
    const auto run = [&oadr](const char* comfort) {
        auto vtn = std::make_unique<FakeVtn>();
        FakeVtn::VtnEvent e;
        e.id = L("EVT-1");
        e.start = VirtualEventLoop().now().toUTC().addSecs(30 * 60);
        e.duration_s = 600;
        vtn->events = {e};
        vtn->publish();
        auto r = std::make_unique<ProgramRun>(oadr + L(comfort), true, vtn.get(), 25 * 60000);
        return std::make_pair(std::move(vtn), std::move(r));  // the VTN goes last
    };
    const auto without = run("");
    const auto zero_degrees = run("[COMFORT]\r\nPRECOOL_DEGREES=0\r\nPRECOOL_MIN=20\r\n");
    const auto no_minutes = run("[COMFORT]\r\nPRECOOL_DEGREES=2\r\n");
    const auto on = run("[COMFORT]\r\nPRECOOL_DEGREES=2\r\nPRECOOL_MIN=20\r\n");
    ASSERT_GT(without.second->trace.size(), 100);
    EXPECT_FALSE(without.first->of("oadrCreatedEvent").empty());
    EXPECT_EQ(zero_degrees.second->trace, without.second->trace);
    EXPECT_EQ(no_minutes.second->trace, without.second->trace);
    EXPECT_FALSE(without.second->trace.join(QLatin1Char('\n')).contains(L("Precool")));
    EXPECT_TRUE(
        on.second->trace.join(QLatin1Char('\n')).contains(L("Precooling: COOL Setpoint 76")));
    EXPECT_EQ(on.second->cool_setpoint, L("760"));
    EXPECT_EQ(without.second->cool_setpoint, L("780"));
}

}  // namespace
}  // namespace dra::test
