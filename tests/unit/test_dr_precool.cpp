// Precooling ahead of an OpenADR event: the whole program's DR controller with the VEN against a
// fake VTN, on the virtual clock (test_dr_fixture.h). The thermostat starts at 78 °F.

#include "config/atomic_file.h"
#include "oadr/oadr_ven.h"
#include "platform/instance_guard.h"
#include "support/fake_async_http_client.h"
#include "support/fake_vtn.h"
#include "test_dr_fixture.h"

#include <QDir>
#include <limits>

namespace dra::test {
namespace {

// What the settings file held when a command reached the thermostat.
struct AtCommand {
    QString path, in_progress, changed, orig_setback;
};

class PrecoolTest : public DrFixture {
protected:
    FakeAsyncHttpClient async{loop};
    FakeVtn vtn;
    int next_id = 0;
    OadrVen ven{OadrVenDeps{loop, async, ini, setup, main.List1, dr,
                            [this] { return L("ID-") + QString::number(++next_id); }}};
    std::vector<AtCommand> commands;
    int writes = 0;  // settings writes from the start of the test
    int full_from = std::numeric_limits<int>::max();

    void SetUp() override {
        DrFixture::SetUp();
        auto inner = http.handler;
        http.handler = [this, inner](const QString& url) {
            if (url.startsWith(L("http://tstat/pdp?")))
                commands.push_back({url.mid(12), rovo("DR_IN_PROGRESS"), rovo("DR_CHANGED"),
                                    rovo("ORIG_COOL_SETBACK")});
            return inner(url);
        };
        ini.set_write_fault_hook([this](WriteStep s) {
            if (s == WriteStep::CreateTemp) ++writes;
            if (s == WriteStep::WriteData && writes - 1 >= full_from) return WriteFault::Fail;
            return WriteFault::None;
        });
        async.handler = [this](const AsyncHttpRequest& r) { return vtn.answer(r); };
        dr.external_dr_signal = [this] { return ven.dr_signal(); };
        dr.upcoming_event_start = [this] { return ven.next_event_start(); };
        dr.add_observer(&ven);
        ini.sub_Write_Ini(ini.Ini_File_Path, L("OADR_INFO"), L("ENABLED"), L("1"));
        ini.sub_Write_Ini(ini.Ini_File_Path, L("OADR_INFO"), L("VTN_URL"), vtn.base);
        ini.sub_Write_Ini(ini.Ini_File_Path, L("OADR_INFO"), L("VEN_NAME"), L("hall-ven"));
        enable_dr("100");  // the meter's 90 kW stays below: only OpenADR calls DR
        ven.start();
        loop.advance(1000);
    }

    void comfort(const char* degrees, const char* minutes, const char* floor = nullptr) {
        const auto put = [this](const char* key, const char* value) {
            ini.sub_Write_Ini(ini.Ini_File_Path, L("COMFORT"), L(key), L(value));
        };
        put("PRECOOL_DEGREES", degrees);
        put("PRECOOL_MIN", minutes);
        if (floor) put("PRECOOL_FLOOR", floor);
    }
    // EVT-1, starting that many seconds from now, calling DR for an hour; handed out at once.
    int events_published = 0;
    // EVT-1 the first time, EVT-2 the next...
    QDateTime publish_event_in(int start_in_s) {
        FakeVtn::VtnEvent e;
        e.id = L("EVT-") + QString::number(++events_published);
        e.start = loop.now().toUTC().addSecs(start_in_s);
        e.duration_s = 3600;
        vtn.events = {e};
        vtn.publish();
        deliver();
        return e.start;
    }
    void deliver() { loop.advance(vtn.poll_freq_s * 1000 + 500); }
    static QString at(const QDateTime& t) { return t.toLocalTime().toString(L("HH:mm")); }
    QString setpoint() { return tstat.oids[L("4.1.6")]; }
    bool marked() const {
        const QString v = rovo("DR_IN_PROGRESS");
        return !v.isEmpty() && v != L("0");
    }
    int count_logged_from(const char* prefix) const {
        int n = 0;
        for (const QString& l : log_lines()) n += l.startsWith(L(prefix));
        return n;
    }
    // Cycles a minute apart until the thermostat is precooled; the cycle's number, 0 if none did.
    int cycles_until_precooled(int most) {
        for (int i = 1; i <= most; ++i) {
            cycle_next_minute();
            if (dr.precooling()) return i;
        }
        return 0;
    }
    // Precooled for an event 25 minutes ahead, 20 minutes before it, by 2 degrees.
    QDateTime precooled() {
        comfort("2", "20");
        const QDateTime start = publish_event_in(25 * 60);
        for (int i = 0; i < 10 && !dr.precooling(); ++i) cycle_next_minute();
        EXPECT_TRUE(dr.precooling());
        EXPECT_EQ(setpoint(), L("760"));
        return start;
    }
    std::vector<const FakeVtn::Received*> opts() const { return vtn.of("oadrCreateOpt"); }
};

// The setpoint goes down at the first cycle of the last PRECOOL_MIN minutes, with the original
// and the mark on file before the command; the event then runs from the original, and its end
// puts back the setpoint from before the precooling.
TEST_F(PrecoolTest, StartsBeforeTheEventAndTheEventRestoresTheOriginal) {
    comfort("2", "20");
    // The event starts 25 minutes and a half after the first cycle: the window opens at 5.5
    // minutes, so the seventh cycle (at 6 minutes) is the first inside it.
    const qint64 first_cycle = (loop.elapsed_ms() / kMinute + 1) * kMinute;
    const QDateTime start =
        publish_event_in(static_cast<int>((first_cycle - loop.elapsed_ms()) / 1000) + 25 * 60 + 30);
    EXPECT_EQ(cycles_until_precooled(10), 7);
    EXPECT_EQ(setpoint(), L("760"));
    EXPECT_TRUE(logged(
        ("Precooling: COOL Setpoint 76 (was 78) until the event at " + at(start).toStdString())
            .c_str()));
    EXPECT_EQ(main.txt_Automation.text(),
              L("Status: Precooling until the DR event @ ") + at(start));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].path, L("/pdp?OID4.1.6=760&submit=Submit"));
    EXPECT_EQ(commands[0].orig_setback, L("780"));
    EXPECT_EQ(commands[0].changed, L("SETPOINT"));
    EXPECT_TRUE(marked());
    EXPECT_EQ(phase(), Phase::Idle);
    EXPECT_FALSE(main.Cmd_Exit.enabled());
    EXPECT_TRUE(setup.chk_Abort_DR.enabled());

    // Held through the cycles up to the start (the last at 25 minutes), without a second
    // command.
    for (int i = 0; i < 19; ++i) cycle_next_minute();
    EXPECT_LT(loop.now(), start);
    EXPECT_EQ(commands.size(), 1u);
    EXPECT_EQ(setpoint(), L("760"));
    EXPECT_TRUE(dr.precooling());

    // The event engages over it: raised to the DR setpoint, the original recorded is 78.
    cycle_next_minute();
    ASSERT_EQ(phase(), Phase::Curtailment);
    EXPECT_FALSE(dr.precooling());
    EXPECT_EQ(setpoint(), L("820"));
    EXPECT_EQ(rovo("ORIG_COOL_SETBACK"), L("780"));
    EXPECT_EQ(rovo("DR_CHANGED"), L("FAN SETPOINT"));
    EXPECT_EQ(dr.state.Orig_Cool_Setback, 780);
    EXPECT_TRUE(logged(
        ("Precooling over: the event at " + at(start).toStdString() + " has begun").c_str()));

    for (int i = 0; i < 8 && phase() != Phase::Uptime; ++i) cycle_next_minute();
    ASSERT_EQ(phase(), Phase::Uptime);
    EXPECT_EQ(setpoint(), L("780"));
    EXPECT_EQ(rovo("POST_COOL_SETBACK"), L("780"));
    EXPECT_TRUE(opts().empty());
}

struct FloorCase {
    const char* original;
    const char* degrees;
    const char* floor;  // nullptr: the default, 72
    const char* lowered;
    const char* line;  // %1: the event's start
};

class PrecoolFloorTest : public PrecoolTest, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(PrecoolFloorTest, GoesDownByTheDegreesButNeverBelowTheFloor) {
    const FloorCase& c = GetParam();
    tstat.oids[L("4.1.6")] = L(c.original);
    comfort(c.degrees, "30", c.floor);
    const QDateTime start = publish_event_in(10 * 60);
    cycle_next_minute();
    EXPECT_TRUE(logged(QString::fromLatin1(c.line).arg(at(start)).toStdString().c_str()))
        << log_lines().join(L("\n")).toStdString();
    EXPECT_EQ(setpoint(), L(c.lowered));
    EXPECT_TRUE(dr.precooling());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].orig_setback, L(c.original));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrecoolFloorTest,
    ::testing::Values(FloorCase{"780", "2", nullptr, "760",
                                "Precooling: COOL Setpoint 76 (was 78) until the event at %1"},
                      FloorCase{"780", "10", nullptr, "720",
                                "Precooling: COOL Setpoint 72 (was 78) until the event at %1"},
                      FloorCase{"735", "3", nullptr, "720",
                                "Precooling: COOL Setpoint 72 (was 73.5) until the event at %1"},
                      FloorCase{"780", "4", "75", "750",
                                "Precooling: COOL Setpoint 75 (was 78) until the event at %1"}));

// At or below the floor the thermostat is left alone, and said so once for the event.
TEST_F(PrecoolTest, AtOrBelowTheFloorIsNotPrecooled) {
    for (const char* original : {"720", "700"}) {
        SCOPED_TRACE(original);
        tstat.oids[L("4.1.6")] = L(original);
        comfort("2", "30");
        publish_event_in(10 * 60);  // a start of its own for each round
        cycle_next_minute();
        EXPECT_TRUE(logged((QString(L("Precooling skipped: COOL Setpoint ")) +
                            format_number(QString::fromLatin1(original).toInt() / 10.0) +
                            L(" is at or below the floor 72"))
                               .toStdString()
                               .c_str()));
        cycle_next_minute();
        EXPECT_EQ(count_logged_from("Precooling skipped"), 0);
        EXPECT_EQ(setpoint(), L(original));
        EXPECT_TRUE(commands.empty());
        EXPECT_FALSE(marked());
    }
}

struct OverrideCase {
    const char* oid;
    const char* value;
    const char* what;
    const char* setpoint_after;  // the occupant's, or the original put back
};

class PrecoolOverrideTest : public PrecoolTest,
                            public ::testing::WithParamInterface<OverrideCase> {};

// A change at the thermostat while it precools cancels the precooling as an override does an
// event: the occupant's value stays, what the occupant left alone goes back, the utility is told
// and the event does not engage at its start.
TEST_P(PrecoolOverrideTest, CancelsItAndTheEvent) {
    const OverrideCase& c = GetParam();
    ini.sub_Write_Ini(ini.Ini_File_Path, L("COMFORT"), L("OVERRIDE_HOLD_MIN"), L("0"));
    const QDateTime start = precooled();
    tstat.oids[L(c.oid)] = L(c.value);
    cycle_next_minute();
    EXPECT_TRUE(logged((QString(L("Occupant override: ")) + L(c.what)).toStdString().c_str()))
        << log_lines().join(L("\n")).toStdString();
    EXPECT_FALSE(dr.precooling());
    EXPECT_EQ(setpoint(), L(c.setpoint_after));
    EXPECT_FALSE(marked());
    EXPECT_EQ(tray.messages, QStringList{L("DR event overridden by the occupant: ") + L(c.what)});
    EXPECT_TRUE(main.Cmd_Exit.enabled());
    loop.advance(1000);
    ASSERT_EQ(opts().size(), 1u);
    EXPECT_EQ(opts().front()->text("optType"), L("optOut"));
    EXPECT_EQ(opts().front()->text("eventID"), L("EVT-1"));
    loop.advance(5000);
    ASSERT_FALSE(popup.shown.isEmpty());
    EXPECT_TRUE(popup.shown.back().startsWith(L("DR Event Overridden|")));

    while (loop.now() < start.addSecs(120)) cycle_next_minute();
    EXPECT_EQ(phase(), Phase::Idle);
    EXPECT_EQ(setpoint(), L(c.setpoint_after));
    EXPECT_EQ(opts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PrecoolOverrideTest,
    ::testing::Values(OverrideCase{"4.1.6", "740", "cooling setpoint 74 (precooling had set 76)",
                                   "740"},
                      OverrideCase{"4.1.1", "4", "HVAC mode Auto (DR found Cool)", "780"},
                      OverrideCase{"4.1.3", "2", "fan mode Always ON (DR found Auto)", "780"}));

TEST_F(PrecoolTest, AReadThatFailsIsNoOverride) {
    precooled();
    tstat.failing = {L("/get?OID4.1.6=")};
    cycle_next_minute();
    EXPECT_TRUE(dr.precooling());
    EXPECT_EQ(count_logged_from("Occupant override"), 0);
    tstat.failing.clear();
    cycle_next_minute();
    EXPECT_TRUE(dr.precooling());
    EXPECT_EQ(setpoint(), L("760"));
}

// The user's abort while it precools puts the original back in the next cycle, declines the
// event and leaves periodic access off, as after an aborted event.
TEST_F(PrecoolTest, AbortPutsTheOriginalBack) {
    precooled();
    ASSERT_TRUE(setup.chk_Abort_DR.user_set(true));
    EXPECT_EQ(main.txt_Automation.text(), L("Status: Abort DR request received! Please Wait..."));
    loop.advance(1000);
    ASSERT_EQ(opts().size(), 1u);
    EXPECT_EQ(opts().front()->text("eventID"), L("EVT-1"));
    EXPECT_EQ(setpoint(), L("760"));

    cycle_next_minute();
    EXPECT_TRUE(logged("Precooling ended: Abort requested"));
    EXPECT_TRUE(logged("Revert COOL Setback - SUCCESS! "));
    EXPECT_EQ(setpoint(), L("780"));
    EXPECT_FALSE(dr.precooling());
    EXPECT_FALSE(marked());
    EXPECT_TRUE(setup.chk_Disable_TSTAT_HTTP.checked());
    EXPECT_FALSE(main.Tstat_Access_Timer.enabled());
    EXPECT_FALSE(setup.chk_Abort_DR.checked());
    EXPECT_FALSE(setup.chk_Abort_DR.enabled());
    EXPECT_TRUE(main.Cmd_Exit.enabled());
}

// The VTN cancels the event before its start: the next cycle puts the original back.
TEST_F(PrecoolTest, EventCancelledBeforeItsStartRestores) {
    const QDateTime start = precooled();
    vtn.events.front().modification = 1;
    vtn.events.front().status = L("cancelled");
    vtn.publish();
    deliver();
    EXPECT_EQ(setpoint(), L("760"));
    cycle_next_minute();
    EXPECT_TRUE(logged(
        ("Precooling ended: the event at " + at(start).toStdString() + " was cancelled").c_str()));
    EXPECT_EQ(setpoint(), L("780"));
    EXPECT_FALSE(dr.precooling());
    EXPECT_FALSE(marked());
    EXPECT_TRUE(main.Cmd_Exit.enabled());
    EXPECT_TRUE(opts().empty());  // the VTN ended it: nothing to decline
    // Nothing precools or engages for it any more.
    while (loop.now() < start.addSecs(120)) cycle_next_minute();
    EXPECT_EQ(setpoint(), L("780"));
    EXPECT_EQ(phase(), Phase::Idle);
}

// Nothing is commanded that cannot be recorded: a full disk at the original or at the mark
// refuses the precooling before its command, and the next cycle tries again.
TEST_F(PrecoolTest, ARecordThatCannotBeSavedSendsNoCommand) {
    for (const char* key : {"ORIG_COOL_SETBACK", "DR_CHANGED"}) {
        SCOPED_TRACE(key);
        comfort("2", "20");
        const QDateTime start = publish_event_in(10 * 60);
        writes = 0;
        full_from = QString::fromLatin1(key) == L("DR_CHANGED") ? 1 : 0;
        cycle_next_minute();
        EXPECT_TRUE(logged((QString(L("ERROR! DR record not saved: ")) + L(key) +
                            L(" (the new content cannot be written: No space left on device)"))
                               .toStdString()
                               .c_str()))
            << log_lines().join(L("\n")).toStdString();
        EXPECT_TRUE(commands.empty());
        EXPECT_FALSE(dr.precooling());
        EXPECT_EQ(setpoint(), L("780"));

        full_from = std::numeric_limits<int>::max();
        cycle_next_minute();
        EXPECT_TRUE(dr.precooling());
        EXPECT_EQ(setpoint(), L("760"));
        // Back to the original for the next round.
        vtn.events.front().modification = 1;
        vtn.events.front().status = L("cancelled");
        vtn.publish();
        deliver();
        cycle_next_minute();
        ASSERT_EQ(setpoint(), L("780"));
        (void)start;
        commands.clear();
    }
}

// A thermostat that does not take the original back keeps the mark, holds DR, and is tried
// again in every cycle until it does.
TEST_F(PrecoolTest, AnOriginalNotTakenBackIsTriedInEveryCycle) {
    const QDateTime start = precooled();
    vtn.events.front().modification = 1;
    vtn.events.front().status = L("cancelled");
    vtn.publish();
    deliver();
    tstat.refused = {L("4.1.6")};
    cycle_next_minute();
    EXPECT_TRUE(logged("Revert COOL Setback - FAILED! "));
    EXPECT_TRUE(marked());
    EXPECT_FALSE(main.Cmd_Exit.enabled());
    cycle_next_minute();
    EXPECT_TRUE(logged("Revert COOL Setback - FAILED! "));
    EXPECT_EQ(setpoint(), L("760"));
    tstat.refused.clear();
    cycle_next_minute();
    EXPECT_TRUE(logged("Revert COOL Setback - SUCCESS! "));
    EXPECT_EQ(setpoint(), L("780"));
    EXPECT_FALSE(marked());
    EXPECT_FALSE(dr.precooling());
    EXPECT_TRUE(main.Cmd_Exit.enabled());
    (void)start;
}

// The end of the session while it precools: the original goes back before the program ends.
TEST_F(PrecoolTest, CloseByOtherMeansRestoresTheOriginal) {
    precooled();
    program.close_main_window();
    EXPECT_TRUE(program.ended());
    EXPECT_EQ(setpoint(), L("780"));
    EXPECT_FALSE(marked());
}

// A crash while it precools: the next start finds the mark and puts back the setpoint from
// before the precooling.
TEST_F(PrecoolTest, ACrashIsRecoveredAtTheNextStartToTheOriginal) {
    setup.cmd_Save.click();  // the connection settings on file, for the next start
    precooled();
    ASSERT_TRUE(marked());
    write_skin();

    // The first program is gone without a word; a new one starts on the same folder.
    const std::unique_ptr<Program> next = next_program();
    next->start();
    EXPECT_EQ(setpoint(), L("780"));
    QStringList lines;
    for (const QString& l : next->main_form().List1.items()) lines << l;
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(L("Recovering unfinished DR event of ")));
    EXPECT_TRUE(lines.contains(L("Revert COOL Setback - SUCCESS! ")));
    EXPECT_EQ(rovo("DR_IN_PROGRESS"), L("0"));
    EXPECT_EQ(rovo("POST_COOL_SETBACK"), L("780"));
    // The fan was never the precooling's: left as it is.
    EXPECT_EQ(tstat.oids[L("4.1.3")], L("1"));
}

// Either key at 0 or missing is no precooling: not one request or line more.
TEST_F(PrecoolTest, OffChangesNothing) {
    struct Run {
        QStringList requests;
        QStringList lines;
    };
    const auto run = [this](const char* degrees, const char* minutes) {
        if (degrees) comfort(degrees, minutes);
        publish_event_in(10 * 60);
        Run r;
        for (int i = 0; i < 3; ++i) {
            r.requests << cycle_next_minute();
            for (const QString& l : log_lines())
                if (!l.startsWith(L("OpenADR: "))) r.lines << l;
        }
        vtn.events.clear();
        vtn.publish();
        deliver();
        return r;
    };
    cycle_next_minute();  // the one-shot reads of the first cycle
    const Run none = run(nullptr, nullptr);
    for (const auto& keys : {std::pair{"0", "30"}, std::pair{"2", "0"}, std::pair{"2", ""}}) {
        const Run off = run(keys.first, keys.second);
        EXPECT_EQ(off.requests, none.requests);
        EXPECT_EQ(off.lines, none.lines);
    }
    EXPECT_FALSE(none.lines.join(L("\n")).contains(L("Precool")));
    EXPECT_TRUE(commands.empty());
}

}  // namespace
}  // namespace dra::test
