#pragma once

// The DR controller inside the program as the program builds and wires it (shell/program.h),
// with the platform replaced: the virtual clock, the fake HTTP client with a small thermostat
// model behind it, recorded message boxes, a recording tray and pop-up, and a temporary
// program folder. The fixture does not run start-up; it fills the setup window's fields as a
// loaded settings file would.

#include "config/connection_settings.h"
#include "config/ini_file.h"
#include "dr/dr_controller.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "meter/meter_reader.h"
#include "platform/message_boxes.h"
#include "platform/popup_alert.h"
#include "platform/text.h"
#include "platform/tray_icon.h"
#include "platform/virtual_event_loop.h"
#include "shell/program.h"
#include "support/fake_http_client.h"
#include "thermostat/tstat_values.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>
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
    void show_message(const QString& text) override { messages << text; }
    QStringList ops;
    QStringList messages;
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
    QTemporaryDir dir;
    FakeHttpClient http{&loop};
    std::vector<std::pair<QString, MsgIcon>> shown;
    RecordedMessageBoxes boxes{[this](const QString& text, const QString& caption, MsgIcon icon) {
        EXPECT_EQ(caption, L("Demand Response Application"));
        shown.emplace_back(text, icon);
    }};
    RecordingPopup popup;
    RecordingTray tray{loop};
    Program program{
        PlatformServices{loop, http, boxes, tray, popup, dir.path(), dir.path() + L("/keys")}};
    MainForm& main = program.main_form();
    SetupForm& setup = program.setup_form();
    ProgramParts parts = program.parts();
    DrController& dr = parts.dr;
    IniFileModule& ini = parts.ini;
    TstatValues& values = parts.values;
    MeterReader& meter = parts.meter;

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
        // The tests run each due cycle themselves, at the minute a one-minute poll would; the
        // program's own poll keeps counting ticks but never reaches its interval.
        setup.txt_Access_Periodicity.set_text(L("32767"));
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
        sub_Get_Configuration(setup, parts.connection);
    }

    // DR switched on with periodic access, as a user would set it up.
    void enable_dr(const char* threshold) {
        setup.txt_kW_Threshold.set_text(L(threshold));
        setup.chk_Enable_DR.set_checked(true);
        setup.chk_Disable_TSTAT_HTTP.set_checked(false);
    }

    // One access cycle, through the Data button's handler as the program wired it (the button
    // itself stays disabled during an event); returns the thermostat paths it asked for.
    QStringList cycle() {
        tstat.requests.clear();
        main.cmd_Access_TSTAT.on_click();
        return tstat.requests;
    }
    // Every due cycle of a poll interval of one minute: the next one a minute after this one began.
    QStringList cycle_next_minute() {
        const std::int64_t next = (loop.elapsed_ms() / kMinute + 1) * kMinute;
        loop.run_until(next);
        return cycle();
    }

    // The skin a start-up loads, in the program folder: a program started in a test needs it.
    void write_skin(const char* style = "QWidget {}") {
        ASSERT_TRUE(QDir(dir.path()).mkpath(L("Skins")));
        QFile skin(dir.path() + L("/Skins/silver_close.skn"));
        ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
        skin.write(style);
    }
    // A second program on the fixture's folder and devices, as the next start would make it.
    std::unique_ptr<Program> next_program() {
        return std::make_unique<Program>(
            PlatformServices{loop, http, boxes, tray, popup, dir.path(), dir.path() + L("/keys")});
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

// What the pre-DR setup answered, taken apart: the refusal (none when it went through) and the
// mode found (none when it refused).
inline std::optional<PreDrRefusal> refusal_of(const PreDrResult& r) {
    if (r) return std::nullopt;
    return r.error();
}
inline std::optional<std::int16_t> mode_of(const PreDrResult& r) {
    if (!r) return std::nullopt;
    return r.value();
}

}  // namespace dra::test

namespace dra {
// A refusal in a failed expectation: its number.
inline void PrintTo(PreDrRefusal refusal, std::ostream* os) {
    *os << pre_dr_refusal_code(refusal);
}
}  // namespace dra
