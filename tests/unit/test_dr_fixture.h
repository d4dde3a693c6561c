#pragma once

// The DR controller on the real parts: transport, decoder, setpoint command, panel lock, meter,
// domain, alert queue, setup window and settings file, with a small thermostat model behind the
// fake HTTP client and the virtual clock.

#include "config/connection_settings.h"
#include "config/ini_file.h"
#include "config/setup_window.h"
#include "dr/dr_controller.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "meter/domain_signal.h"
#include "meter/meter_reader.h"
#include "notify/alert_queue.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/secret_box.h"
#include "platform/text.h"
#include "platform/tray_icon.h"
#include "platform/virtual_event_loop.h"
#include "reporting/execute_wait.h"
#include "support/fake_http_client.h"
#include "thermostat/cool_setpoint.h"
#include "thermostat/panel_lock.h"
#include "thermostat/reply_decoder.h"
#include "thermostat/tstat_values.h"
#include "transport/http_transport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <ostream>
#include <set>
#include "support/text_literal.h"

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace dra::test {
// A thermostat that keeps its values by OID, answers "/get?OIDx=" with "OIDx=value&" and applies
// "/pdp?OIDx=v&submit=Submit". Paths listed in failing get no answer (both attempts fail);
// OIDs in refused take no writes (the write fails).
class ThermostatModel {
public:
    std::map<QString, QString> oids;
    std::set<QString> failing;  // exact paths
    std::set<QString> refused;  // OIDs whose writes fail
    QStringList requests;       // every attempt, as a path

    FakeReply answer(const QString& path) {
        requests << path;
        if (failing.count(path)) return FakeReply::error();
        if (path.startsWith(L("/get?OID")) && path.endsWith(QLatin1Char('='))) {
            const QString oid = path.mid(8, path.size() - 9);
            auto it = oids.find(oid);
            if (it == oids.end()) return FakeReply::body(L("Please try again"));
            return FakeReply::body(L("OID") + oid + QLatin1Char('=') + it->second +
                                   QLatin1Char('&'));
        }
        if (path.startsWith(L("/pdp?OID")) && path.endsWith(L("&submit=Submit"))) {
            const QString assignment = path.mid(8, path.size() - 8 - 14);
            const int eq = assignment.indexOf(QLatin1Char('='));
            const QString oid = assignment.left(eq);
            if (eq < 0 || refused.count(oid)) return FakeReply::error();
            oids[oid] = assignment.mid(eq + 1);
            return FakeReply::body(L("OID") + assignment + QLatin1Char('&'));
        }
        return FakeReply::body(L("Please try again"));
    }
};

// Remembers every alert shown, in order.
class RecordingPopup : public PopupAlert {
public:
    void show(const QString& text, const QString& color_text, int) override {
        shown << text + QLatin1Char('|') + color_text;
    }
    QStringList shown;
};

// Remembers the DR operations and the program time they came at.
class RecordingTray : public NullTrayIcon {
public:
    explicit RecordingTray(const VirtualEventLoop& loop) : m_loop(loop) {}
    void dr_engaged() override { record(QStringLiteral("dr-engaged")); }
    void dr_ended() override { record(QStringLiteral("dr-ended")); }
    QStringList ops;
    std::vector<QDateTime> times;

private:
    void record(const QString& op) {
        ops << op;
        times.push_back(m_loop.now());
    }
    const VirtualEventLoop& m_loop;
};

class DrFixture : public ::testing::Test {
protected:
    static constexpr int kMinute = 60000;

    VirtualEventLoop loop;
    MainForm main{loop};
    SetupForm setup;
    QTemporaryDir dir;
    IniFileModule ini{dir.path()};
    SecretBox secrets{dir.path() + L("/keys")};
    ConnectionSettings connection;
    ExecuteWait wait{loop};
    FakeHttpClient http{&loop};
    HttpTransport transport{http, main.List1, wait};
    TstatValues values;
    ReplyDecoder decoder{main, transport, values, loop};
    std::vector<std::pair<QString, MsgIcon>> shown;
    RecordedMessageBoxes boxes{[this](const QString& text, const QString& caption, MsgIcon icon) {
        EXPECT_EQ(caption, L("Demand Response Application"));
        shown.emplace_back(text, icon);
    }};
    CoolSetpoint setpoint{setup, transport, decoder, connection, values, wait, boxes};
    PanelLock lock{main, setup};
    MeterReader meter{transport, connection, main, setup, loop};
    DomainSignal domain{transport, setup, main.List1};
    RecordingPopup popup;
    AlertQueue alerts{main, popup, loop};
    RecordingTray tray{loop};
    SetupWindow setup_window{SetupWindowDeps{setup, main, ini, secrets, boxes,
                                             [this] { get_configuration(); },
                                             [this] { dr.sub_Request_DR_Abort(); }}};
    DrController dr{DrDeps{main, setup, loop, ini, connection, [this] { get_configuration(); },
                           transport, decoder, values, setpoint, lock, meter, domain, alerts, tray,
                           wait, boxes}};

    ThermostatModel tstat;
    QString meter_body = L("<XML><I_KW_DEL>25</I_KW_DEL></XML>");  // 90 kW
    QString domain_body = L("NO");

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ini.sub_Init_Ini_Path();
        ASSERT_FALSE(ini.Ini_File_Path.isEmpty());
        setup.txt_Tstat_IPAddress.set_text(L("tstat"));
        setup.txt_Tstat_UserName.set_text(L("admin"));
        setup.txt_Tstat_Password.set_text(L("hunter2"));
        setup.txt_VEXA_IPAddress.set_text(L("meter"));
        setup.txt_Domain.set_text(L("domain/dmd_resp.htm"));
        setup.txt_kW_Threshold.set_text(L("100"));
        setup.chk_Abort_DR.set_enabled(false);  // as start-up leaves it
        tstat.oids = {
            {L("4.3.2.1"), L("765")},     {L("4.1.1"), L("3")},        {L("4.1.2"), L("5")},
            {L("4.1.3"), L("1")},         {L("4.1.4"), L("2")},        {L("4.1.6"), L("780")},
            {L("4.1.5"), L("680")},       {L("4.1.10"), L("2")},       {L("4.1.11"), L("1")},
            {L("1.2"), L("Hall")},        {L("2.7.1"), L("T100")},     {L("4.1.9"), L("1")},
            {L("4.4.1.5.1.2"), L("790")}, {L("4.4.1.4.1.2"), L("690")}};
        http.handler = [this](const QString& url) {
            if (url.startsWith(L("http://tstat/"))) return tstat.answer(url.mid(12));
            if (url == L("http://meter/rtdata.htm")) return FakeReply::body(meter_body);
            if (url == L("http://domain/dmd_resp.htm")) return FakeReply::body(domain_body);
            return FakeReply::error();
        };
        main.Timer_AlertTimeOut.on_tick = [this] { alerts.Timer_AlertTimeOut_Timer(); };
        get_configuration();
    }

    void get_configuration() { sub_Get_Configuration(setup, connection); }

    // DR switched on with periodic access, as a user would set it up.
    void enable_dr(const char* threshold) {
        setup.txt_kW_Threshold.set_text(L(threshold));
        setup.chk_Enable_DR.set_checked(true);
        setup.chk_Disable_TSTAT_HTTP.set_checked(false);
    }

    // One access cycle; returns the thermostat paths it asked for.
    QStringList cycle() {
        tstat.requests.clear();
        dr.cmd_Access_TSTAT_Click();
        return tstat.requests;
    }
    // Every due cycle of a poll interval of one minute: the next one a minute after this one began.
    QStringList cycle_next_minute() {
        const std::int64_t next = (loop.elapsed_ms() / kMinute + 1) * kMinute;
        loop.run_until(next);
        return cycle();
    }

    QString rovo(const char* key) const {
        return ini.fnc_Read_Ini(ini.Ini_File_Path, L("ROVO_INFO"), L(key));
    }
    QStringList log_lines() const {
        QStringList out;
        for (const QString& l : main.List1.items()) out << l;
        return out;
    }
    bool logged(const char* line) const { return log_lines().contains(L(line)); }

    enum class Phase { Idle, Prepared, Curtailment, Uptime, Other };
    Phase phase() const {
        const DR_Event_State& st = dr.state;
        if (!st.DR_Active && !st.Pre_DR_Done && !st.Setback_Applied && !st.Restore_Done)
            return Phase::Idle;
        if (!st.DR_Active && st.Pre_DR_Done && !st.Setback_Applied && !st.Restore_Done)
            return Phase::Prepared;
        if (st.DR_Active && st.Pre_DR_Done && st.Setback_Applied && !st.Restore_Done)
            return Phase::Curtailment;
        if (st.DR_Active && st.Pre_DR_Done && st.Setback_Applied && st.Restore_Done)
            return Phase::Uptime;
        return Phase::Other;
    }
};

}  // namespace dra::test
