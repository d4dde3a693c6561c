// The ways an event could leave the thermostat raised with nobody told: a record that cannot be
// saved (a full disk), a cooling setpoint to restore that is unknown, and a bypass temperature
// reached while the event is not due. The whole program on the virtual clock (test_dr_fixture.h).

#include "history/history_recorder.h"
#include "history/history_store.h"
#include "test_dr_fixture.h"

#include <QFileInfo>
#include <limits>

namespace dra::test {
namespace {

const QString kRecordNotSavedBox =
    L("Settings Error! DR record could not be saved. Demand Response Pre-Setup Failed!");
const QString kSetpointUnknownBox =
    L("COOL Setpoint Error! Original COOL Setpoint unknown. Demand Response Pre-Setup Failed!");
const QString kFanOn = L("/pdp?OID4.1.3=2&submit=Submit");
const QString kFanBack = L("/pdp?OID4.1.3=1&submit=Submit");

class DrLeftRaisedTest : public DrFixture {
protected:
    // What the settings file held when a command reached the thermostat.
    struct AtCommand {
        QString path, in_progress, changed;
    };
    std::vector<AtCommand> commands;
    // The settings writes of this test, counted from 0; from full_from on the disk is full.
    int writes = 0;
    int full_from = std::numeric_limits<int>::max();

    void SetUp() override {
        DrFixture::SetUp();
        auto inner = http.handler;
        http.handler = [this, inner](const QString& url) {
            if (url.startsWith(L("http://tstat/pdp?")))
                commands.push_back({url.mid(12), rovo("DR_IN_PROGRESS"), rovo("DR_CHANGED")});
            return inner(url);
        };
        ini.set_write_fault_hook([this](WriteStep s) {
            if (s == WriteStep::CreateTemp) ++writes;
            if (s == WriteStep::WriteData && writes - 1 >= full_from) return WriteFault::Fail;
            return WriteFault::None;
        });
    }
    int count_command(const QString& path) const {
        int n = 0;
        for (const AtCommand& c : commands) n += c.path == path;
        return n;
    }
    bool setpoint_commanded() const {
        for (const AtCommand& c : commands)
            if (c.path.startsWith(L("/pdp?OID4.1.6="))) return true;
        return false;
    }
    // Each fan-on and raise went out with a mark on file that covers it.
    void expect_every_command_covered() const {
        for (const AtCommand& c : commands) {
            SCOPED_TRACE(c.path.toStdString());
            const bool fan_on = c.path == kFanOn;
            const bool raise = c.path.startsWith(L("/pdp?OID4.1.6=")) &&
                               c.path != L("/pdp?OID4.1.6=780&submit=Submit");
            if (!fan_on && !raise) continue;
            EXPECT_FALSE(c.in_progress.isEmpty() || c.in_progress == L("0"));
            EXPECT_TRUE(c.changed.contains(fan_on ? L("FAN") : L("SETPOINT")));
        }
    }
    std::vector<EventRecord> events() {
        EXPECT_TRUE(program.history().flush().ok());
        HistoryStore s;
        const QString file = QFileInfo(ini.Ini_File_Path).absolutePath() + L("/history.sqlite");
        if (!QFileInfo::exists(file)) return {};  // no cycle yet
        EXPECT_TRUE(s.open(file, HistoryStore::Access::ReadOnly).ok());
        auto e = s.events(0, std::numeric_limits<std::int64_t>::max());
        EXPECT_TRUE(e.ok());
        return e.ok() ? e.value() : std::vector<EventRecord>{};
    }
};

// The disk fills at each of the event's ROVO_INFO writes in turn, up to the mark of the raised
// setpoint: no command goes out that the file does not cover, a fan already set on goes back,
// the event is refused with the reason in the run log and the DR status line, and the next due
// cycle tries again.
TEST_F(DrLeftRaisedTest, RecordThatCannotBeSavedRefusesTheEventBeforeItsCommand) {
    const char* const kKeys[] = {"ORIG_FAN_MODE",     "DR_CHANGED",     "DR_IN_PROGRESS",
                                 "DRD_DATE",          "ORIG_HVAC_MODE", "ORIG_INSIDE_TEMP",
                                 "ORIG_COOL_SETBACK", "DR_END_TIME",    "POST_COOL_SETBACK",
                                 "POST_INSIDE_TEMP",  "POST_FAN_MODE",  "DR_CHANGED"};
    const QString kReason = L(" (the new content cannot be written: No space left on device)");
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        SCOPED_TRACE(kKeys[k]);
        const std::size_t earlier_events = events().size();
        enable_dr("50");
        writes = 0;
        full_from = k;
        cycle_next_minute();

        EXPECT_TRUE(logged((QString(L("ERROR! DR record not saved: ")) + L(kKeys[k]) + kReason)
                               .toStdString()
                               .c_str()));
        EXPECT_EQ(main.txt_Automation.text(),
                  L("Status: DR not engaged! Record not saved: ") + L(kKeys[k]) + kReason);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, kRecordNotSavedBox);
        EXPECT_EQ(phase(), Phase::Idle);
        EXPECT_FALSE(setpoint_commanded());
        expect_every_command_covered();
        // The fan goes back exactly when it was set on.
        EXPECT_EQ(count_command(kFanBack), k >= 3 ? 1 : 0);
        EXPECT_EQ(count_command(kFanOn), k >= 3 ? 1 : 0);
        EXPECT_EQ(tstat.oids[L("4.1.3")], L("1"));
        EXPECT_TRUE(main.chk_Get_HVAC_Mode.enabled()) << "the panel is unlocked";
        EXPECT_TRUE(main.Cmd_Exit.enabled());
        EXPECT_TRUE(tray.ops.isEmpty());
        const std::vector<EventRecord> rows = events();
        ASSERT_EQ(rows.size(), earlier_events + 1);
        EXPECT_EQ(rows.back().outcome, L("pre-DR refusal"));
        EXPECT_EQ(rows.back().refusal_code, std::int64_t{-7});

        // The disk stays full: each due cycle refuses again, before any command.
        full_from = 0;
        commands.clear();
        cycle_next_minute();
        EXPECT_EQ(shown.size(), 2u);
        EXPECT_TRUE(commands.empty());
        EXPECT_TRUE(
            logged("ERROR! DR record not saved: ORIG_FAN_MODE (the new content cannot be "
                   "written: No space left on device)"));
        EXPECT_EQ(events().back().refusals, 2);

        // Space again: the next due cycle engages, covered by its mark.
        full_from = std::numeric_limits<int>::max();
        cycle_next_minute();
        EXPECT_EQ(phase(), Phase::Curtailment);
        EXPECT_EQ(tstat.oids[L("4.1.6")], L("820"));
        EXPECT_EQ(rovo("ORIG_FAN_MODE"), L("1"));
        EXPECT_EQ(rovo("ORIG_COOL_SETBACK"), L("780"));
        expect_every_command_covered();

        // Back to idle for the next case.
        setup.chk_Abort_DR.user_set(true);
        cycle_next_minute();
        ASSERT_EQ(phase(), Phase::Idle);
        EXPECT_EQ(tstat.oids[L("4.1.6")], L("780"));
        EXPECT_EQ(rovo("DR_IN_PROGRESS"), L("0"));
        shown.clear();
        commands.clear();
        tray.ops.clear();
        setup.chk_Disable_TSTAT_HTTP.set_checked(false);
    }
}

// A cooling setpoint to restore that is unknown (both reads failed) or outside the range the
// program writes is no original: the event is refused like a wrong HVAC mode, after the fan was
// put back, and nothing is raised.
TEST_F(DrLeftRaisedTest, UnknownOriginalSetpointRefusesTheEvent) {
    struct Case {
        const char* setback;  // null: both reads fail
        bool refused;
        const char* log;
    };
    const Case cases[] = {
        {nullptr, true, "ERROR! Original COOL Setpoint could not be read!"},
        {"0", true, "ERROR! Original COOL Setpoint unknown: 0"},
        {"-40", true, "ERROR! Original COOL Setpoint unknown: -40"},
        {"449", true, "ERROR! Original COOL Setpoint unknown: 449"},
        {"951", true, "ERROR! Original COOL Setpoint unknown: 951"},
        {"9999", true, "ERROR! Original COOL Setpoint unknown: 9999"},
        {"32767", true, "ERROR! Original COOL Setpoint unknown: 32767"},
        {"450", false, nullptr},
        {"950", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setback ? c.setback : "no reply");
        QFile::remove(ini.Ini_File_Path);
        dr.state = DR_Event_State{};
        shown.clear();
        commands.clear();
        main.List1.clear();
        tstat.oids[L("4.1.3")] = L("1");
        tstat.failing.clear();
        if (c.setback)
            tstat.oids[L("4.1.6")] = L(c.setback);
        else
            tstat.failing.insert(L("/get?OID4.1.6="));

        const PreDrResult result = dr.fnc_Pre_DR_Setup();
        if (!c.refused) {
            EXPECT_EQ(mode_of(result), 1);
            EXPECT_TRUE(dr.state.Pre_DR_Done);
            EXPECT_EQ(rovo("ORIG_COOL_SETBACK"), L(c.setback));
            EXPECT_EQ(tstat.oids[L("4.1.3")], L("2"));
            continue;
        }
        EXPECT_EQ(refusal_of(result), PreDrRefusal::SetpointUnknown);
        EXPECT_TRUE(logged(c.log));
        EXPECT_FALSE(dr.state.Pre_DR_Done);
        EXPECT_EQ(rovo("ORIG_COOL_SETBACK"), L(""));
        EXPECT_EQ(count_command(kFanOn), 1);
        EXPECT_EQ(count_command(kFanBack), 1);
        EXPECT_TRUE(logged("Revert FAN Mode - SUCCESS! "));
        EXPECT_EQ(tstat.oids[L("4.1.3")], L("1"));
        EXPECT_EQ(rovo("DR_IN_PROGRESS"), L("0"));
        EXPECT_FALSE(dr.marker().record().set);
        EXPECT_TRUE(main.chk_Get_HVAC_Mode.enabled());
    }
}

// Through the access cycle: the box in each due cycle, no raise, and the event once the
// setpoint is read again.
TEST_F(DrLeftRaisedTest, UnreadOriginalSetpointIsRefusedInEachDueCycleUntilItIsRead) {
    enable_dr("50");
    tstat.failing = {L("/get?OID4.1.6=")};
    cycle_next_minute();
    cycle_next_minute();
    EXPECT_EQ(phase(), Phase::Idle);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].first, kSetpointUnknownBox);
    EXPECT_EQ(shown[1].second, MsgIcon::Stop);
    EXPECT_FALSE(setpoint_commanded());
    EXPECT_FALSE(logged("DR Cycle Completed"));
    EXPECT_EQ(tstat.oids[L("4.1.3")], L("1"));
    EXPECT_TRUE(tray.ops.isEmpty());
    const std::vector<EventRecord> rows = events();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, L("pre-DR refusal"));
    EXPECT_EQ(rows[0].refusal_text, kSetpointUnknownBox);
    EXPECT_EQ(rows[0].refusals, 2);

    tstat.failing.clear();
    cycle_next_minute();
    EXPECT_EQ(phase(), Phase::Curtailment);
    EXPECT_EQ(rovo("ORIG_COOL_SETBACK"), L("780"));
}

// A fan that cannot be put back after a refusal keeps its mark; every cycle tries again before
// its DR step, and no new setup takes the fan's "on" for its original.
TEST_F(DrLeftRaisedTest, FanThatCannotBePutBackIsTriedAgainBeforeTheNextSetup) {
    enable_dr("50");
    tstat.failing = {L("/get?OID4.1.6="), kFanBack};
    cycle_next_minute();
    EXPECT_TRUE(logged("Revert FAN Mode - FAILED! "));
    EXPECT_EQ(tstat.oids[L("4.1.3")], L("2"));
    EXPECT_EQ(rovo("DR_CHANGED"), L("FAN"));
    EXPECT_NE(rovo("DR_IN_PROGRESS"), L("0"));

    commands.clear();
    cycle_next_minute();
    EXPECT_GE(count_command(kFanBack), 1);  // tried, failed again
    EXPECT_EQ(count_command(kFanOn), 0);    // and no new setup
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(rovo("ORIG_FAN_MODE"), L("1"));
    EXPECT_NE(rovo("DR_IN_PROGRESS"), L("0"));

    tstat.failing.clear();
    cycle_next_minute();
    EXPECT_EQ(phase(), Phase::Curtailment);
    EXPECT_EQ(rovo("ORIG_FAN_MODE"), L("1"));
    EXPECT_EQ(rovo("ORIG_COOL_SETBACK"), L("780"));

    // The event ends with the fan at its true original.
    setup.chk_Abort_DR.user_set(true);
    cycle_next_minute();
    EXPECT_EQ(phase(), Phase::Idle);
    EXPECT_EQ(tstat.oids[L("4.1.3")], L("1"));
    EXPECT_EQ(tstat.oids[L("4.1.6")], L("780"));
}

// An event engaged by the meter whose demand then fell is not due, but its raised setpoint
// still answers to the bypass temperature: the abort, the restore and the completion come in
// that cycle.
TEST_F(DrLeftRaisedTest, BypassTemperatureReachedWhileTheEventIsNotDue) {
    enable_dr("50");
    cycle_next_minute();
    ASSERT_EQ(phase(), Phase::Curtailment);
    meter_body = L("<XML><I_KW_DEL>5</I_KW_DEL></XML>");  // 18 kW: not due
    cycle_next_minute();
    ASSERT_EQ(phase(), Phase::Curtailment);
    EXPECT_FALSE(logged("Inside Temperature Exceeded the By Pass Temp! ABORT!"));

    tstat.oids[L("4.3.2.1")] = L("905");  // 90.5, past the bypass temperature of 90
    cycle_next_minute();
    EXPECT_TRUE(logged("Meter kW does NOT exceed Demand Threshold"));
    EXPECT_EQ(log_lines().filter(L("Inside Temperature Exceeded the By Pass Temp! ABORT!")).size(),
              1);
    EXPECT_TRUE(logged("Revert COOL Setback - SUCCESS! "));
    EXPECT_FALSE(logged("Initiating Uptime..."));
    EXPECT_EQ(phase(), Phase::Idle);
    EXPECT_EQ(tstat.oids[L("4.1.6")], L("780"));
    EXPECT_EQ(tstat.oids[L("4.1.3")], L("1"));
    EXPECT_EQ(rovo("DR_IN_PROGRESS"), L("0"));
    EXPECT_TRUE(setup.chk_Disable_TSTAT_HTTP.checked());  // as after any bypass abort
    const std::vector<EventRecord> rows = events();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, L("bypass abort"));
    ASSERT_TRUE(rows[0].bypass_temp_f.has_value());
    EXPECT_DOUBLE_EQ(*rows[0].bypass_temp_f, 90.5);
}

// Below the bypass temperature a cycle that is not due changes nothing, as before.
TEST_F(DrLeftRaisedTest, NotDueBelowTheBypassTemperatureHoldsTheEvent) {
    enable_dr("50");
    cycle_next_minute();
    meter_body = L("<XML><I_KW_DEL>5</I_KW_DEL></XML>");
    tstat.oids[L("4.3.2.1")] = L("899");
    commands.clear();
    cycle_next_minute();
    EXPECT_EQ(phase(), Phase::Curtailment);
    EXPECT_TRUE(commands.empty());
    EXPECT_FALSE(dr.state.Abort_Requested);
}

}  // namespace
}  // namespace dra::test
