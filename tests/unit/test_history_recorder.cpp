// The recorder on the DR controller's virtual-clock runs: what each kind of event leaves in the
// store, and that recording changes nothing of the cycle but one line when the store fails.

#include "history/curtailment_estimate.h"
#include "history/cycle_journal.h"
#include "history/history_csv.h"
#include "history/history_recorder.h"
#include "history/history_store.h"
#include "support/file_bytes.h"
#include "test_dr_fixture.h"
#include "thermostat/oid_catalogue.h"

#include <QDir>
#include <QFileInfo>

namespace dra::test {
namespace {

// The program's own recorder, as the composition root wires it, on the fixture's program.
class HistoryRecorderTest : public DrFixture {
protected:
    QString store_file;

    void SetUp() override {
        DrFixture::SetUp();
        store_file = QFileInfo(ini.Ini_File_Path).absolutePath() + L("/history.sqlite");
    }
    void run_cycles(int n) {
        for (int i = 0; i < n; ++i) cycle_next_minute();
    }
    std::vector<EventRecord> events() {
        EXPECT_TRUE(program.history().flush().ok());
        HistoryStore s;
        EXPECT_TRUE(s.open(store_file, HistoryStore::Access::ReadOnly).ok());
        auto e = s.events(0, std::numeric_limits<std::int64_t>::max());
        EXPECT_TRUE(e.ok());
        return e.ok() ? e.value() : std::vector<EventRecord>{};
    }
    std::vector<SampleRecord> samples() {
        EXPECT_TRUE(program.history().flush().ok());
        HistoryStore s;
        EXPECT_TRUE(s.open(store_file, HistoryStore::Access::ReadOnly).ok());
        auto r = s.samples(0, std::numeric_limits<std::int64_t>::max(), true);
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : std::vector<SampleRecord>{};
    }
    std::int64_t ms_of_minute(int minute) const {
        return QDateTime(QDate(2026, 7, 15), QTime(14, 0)).toMSecsSinceEpoch() +
               std::int64_t{minute} * kMinute;
    }
};

TEST_F(HistoryRecorderTest, FullEventIsOneRowWithItsTimesOriginalsAndCurtailmentFigures) {
    enable_dr("50");  // the meter reads 90 kW; off 2 and on 2 minutes by default
    run_cycles(12);
    const std::vector<EventRecord> ev = events();
    // The demand stays high: the next event starts at the first due cycle after the completion.
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].outcome, L("running"));
    EXPECT_GE(*ev[1].setup_ms, *ev[0].completed_ms);
    const EventRecord& e = ev[0];
    EXPECT_EQ(e.trigger, L("meter"));
    EXPECT_EQ(e.outcome, L("completed"));
    ASSERT_TRUE(e.setup_ms && e.engaged_ms && e.restore_ms && e.uptime_end_ms && e.completed_ms);
    EXPECT_EQ(*e.setup_ms / kMinute, ms_of_minute(1) / kMinute);  // the first due cycle
    EXPECT_LE(*e.setup_ms, *e.engaged_ms);
    EXPECT_LT(*e.engaged_ms, *e.restore_ms);
    EXPECT_LT(*e.restore_ms, *e.uptime_end_ms);
    EXPECT_EQ(*e.uptime_end_ms, *e.completed_ms);
    EXPECT_EQ(e.orig_setpoint_f, 78.0);
    EXPECT_EQ(e.raised_setpoint_f, 82.0);
    EXPECT_EQ(e.orig_fan_mode, 1);
    EXPECT_EQ(e.orig_hvac_mode, 3);
    EXPECT_EQ(e.peak_kw, 90.0);
    EXPECT_EQ(e.mean_kw, 90.0);
    EXPECT_GE(e.curtailment_samples, 1);
    EXPECT_EQ(e.max_inside_temp_f, 76.5);
    EXPECT_EQ(e.restore_failures, 0);
    EXPECT_EQ(e.utc_offset_s, loop.now().offsetFromUtc());
}

// A completed event is settled once: its baseline record (here without earlier days, so not
// enough history, every weekday or weekend day back to 45 days named "no readings") is kept.
TEST_F(HistoryRecorderTest, CompletedEventKeepsHowItsBaselineWasMade) {
    enable_dr("50");
    run_cycles(12);
    const std::vector<EventRecord> ev = events();
    ASSERT_EQ(ev.size(), 2u);
    HistoryStore s;
    ASSERT_TRUE(s.open(store_file, HistoryStore::Access::ReadOnly).ok());
    auto done = s.baseline(ev[0].id);
    ASSERT_TRUE(done.ok());
    ASSERT_TRUE(done.value());
    EXPECT_EQ(done.value()->verdict, ShedVerdict::NotEnoughHistory);
    EXPECT_EQ(done.value()->used_days, 0);
    ASSERT_FALSE(done.value()->days.empty());
    for (const BaselineDay& d : done.value()->days)
        EXPECT_EQ(d.excluded, DayExclusion::NoReadings) << d.day;
    auto running = s.baseline(ev[1].id);
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running.value());  // not settled before it is over
}

TEST_F(HistoryRecorderTest, EveryCycleIsOneSampleWithItsRunLogLines) {
    enable_dr("500");  // the first cycle is not due
    std::vector<QStringList> seen;
    std::vector<QString> states;
    for (int i = 0; i < 8; ++i) {
        if (i == 1) setup.txt_kW_Threshold.set_text(L("50"));
        // A sample is tagged with the state its demand was read in: the cycle's first read.
        const DR_Event_State& st = dr.state;
        states.push_back(st.DR_Active ? (st.Restore_Done ? L("Uptime") : L("Curtailment"))
                                      : (st.Pre_DR_Done ? L("Prepared") : L("Idle")));
        cycle_next_minute();
        // The recorder adds no line of its own when the store works.
        seen.push_back(log_lines());
    }
    const std::vector<SampleRecord> s = samples();
    ASSERT_EQ(s.size(), 8u);
    for (std::size_t i = 0; i < s.size(); ++i) {
        QStringList lines;
        for (const QString& l : s[i].log) lines << l;
        EXPECT_EQ(lines, seen[i]) << "cycle " << i;
        EXPECT_EQ(s[i].dr_state, states[i]) << "cycle " << i;
        EXPECT_EQ(s[i].kw, 90);
        EXPECT_EQ(s[i].threshold_kw, i == 0 ? 500.0 : 50.0);
        EXPECT_EQ(s[i].inside_temp_f, 76.5);
        EXPECT_EQ(s[i].domain_answer, i == 0 ? L("NO") : s[i].domain_answer);
        EXPECT_TRUE(s[i].failed_reads.isEmpty());
        EXPECT_EQ(s[i].utc_offset_s, loop.now().offsetFromUtc());
    }
    EXPECT_EQ(s[0].hvac_mode, L("Cool"));
    EXPECT_EQ(s[0].fan_mode, L("Auto"));
    EXPECT_EQ(s[0].cool_setpoint_f, 78.0);
    EXPECT_EQ(s[0].dr_state, L("Idle"));
    EXPECT_EQ(s[1].cool_setpoint_f, 82.0);  // the raised setpoint as read back
    EXPECT_EQ(s[1].fan_mode, L("Always ON"));
    EXPECT_EQ(s[1].dr_state, L("Idle"));  // its demand was read before the engagement
    EXPECT_EQ(s[2].dr_state, L("Curtailment"));
    EXPECT_LT(s[0].t_ms, s[1].t_ms);
}

// The cycle that calls the event read its demand (over the threshold) before the setpoint was
// raised, and the cycle that restores read it while the raise still held: the tags and the
// event's figures follow when each demand was read, not when its cycle ended.
TEST_F(HistoryRecorderTest, SamplesAreTaggedWithTheStateTheirDemandWasReadIn) {
    enable_dr("50");
    cycle_next_minute();  // 90 kW calls the event; the setpoint goes up in this cycle
    ASSERT_EQ(phase(), Phase::Curtailment);
    // 54 kW under the raised setpoint: still over the threshold, so the event runs its course.
    meter_body = L("<XML><I_KW_DEL>15</I_KW_DEL></XML>");
    for (int i = 0; i < 20 && phase() == Phase::Curtailment; ++i) cycle_next_minute();
    ASSERT_EQ(phase(), Phase::Uptime);
    meter_body = L("<XML><I_KW_DEL>20</I_KW_DEL></XML>");  // 72 kW once restored
    cycle_next_minute();
    const std::vector<SampleRecord> s = samples();
    std::vector<EventRecord> ev = events();
    ASSERT_FALSE(ev.empty());
    const EventRecord& e = ev[0];
    ASSERT_TRUE(e.engaged_ms && e.restore_ms);
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s[0].kw, 90);
    EXPECT_EQ(s[0].dr_state, L("Idle"));
    EXPECT_GT(s[0].t_ms, *e.engaged_ms);  // it ended after the engagement
    int curtailed = 0;
    for (const SampleRecord& x : s) {
        if (x.dr_state != L("Curtailment")) continue;
        ++curtailed;
        EXPECT_EQ(x.kw, 54) << x.t_ms;
    }
    EXPECT_EQ(curtailed, e.curtailment_samples);
    EXPECT_GE(curtailed, 2);
    // The restoring cycle ended after the restore and is tagged as the raise it read under.
    const auto restoring = std::find_if(
        s.begin(), s.end(), [&](const SampleRecord& x) { return x.t_ms >= *e.restore_ms; });
    ASSERT_NE(restoring, s.end());
    EXPECT_EQ(restoring->dr_state, L("Curtailment"));
    EXPECT_EQ(restoring->kw, 54);
    EXPECT_EQ(std::next(restoring)->dr_state, L("Uptime"));

    EXPECT_EQ(e.peak_kw, 54.0);
    EXPECT_EQ(e.mean_kw, 54.0);
    HistoryStore store;
    ASSERT_TRUE(store.open(store_file, HistoryStore::Access::ReadOnly).ok());
    auto est = estimate_event(store, e, curtailment_days(ev));
    ASSERT_TRUE(est.ok());
    EXPECT_DOUBLE_EQ(est.value().event_kw, 54.0);  // not the 90 read before the raise
}

TEST_F(HistoryRecorderTest, FailedAndDisregardedReadsLeaveTheirValuesEmpty) {
    tstat.failing = {L("/get?OID4.3.2.1=")};
    meter_body = L("<XML>broken");
    cycle_next_minute();
    setup.chk_Disregard_Meter_kW.set_checked(true);
    setup.chk_Disregard_Domain.set_checked(true);
    cycle_next_minute();
    const std::vector<SampleRecord> s = samples();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FALSE(s[0].kw.has_value());
    EXPECT_FALSE(s[0].inside_temp_f.has_value());
    EXPECT_TRUE(s[0].failed_reads.split(L(" ")).contains(L("meter")));
    EXPECT_TRUE(s[0].failed_reads.split(L(" ")).contains(L("inside_temperature")));
    EXPECT_FALSE(s[1].kw.has_value());
    EXPECT_TRUE(s[1].domain_answer.isEmpty());  // not asked
    EXPECT_FALSE(s[1].failed_reads.contains(L("meter")));
}

// Every row of the OID table: a read of it that gets no reply is stored under that row's name,
// and the names are the words the store has always used for each read.
TEST_F(HistoryRecorderTest, FailedReadOfEveryOidRowIsStoredUnderThatRowsName) {
    const struct {
        TstatOid value;
        const char* name;
    } rows[] = {
        {TstatOid::InsideTemperature, "inside_temperature"},
        {TstatOid::HvacMode, "hvac_mode"},
        {TstatOid::HvacState, "hvac_state"},
        {TstatOid::FanMode, "fan_mode"},
        {TstatOid::CurrentPeriod, "period"},
        {TstatOid::PeriodCoolSetback, "period_cool"},
        {TstatOid::PeriodHeatSetback, "period_heat"},
        {TstatOid::CurrentHeatSetback, "heat_setback"},
        {TstatOid::CurrentCoolSetback, "cool_setback"},
        {TstatOid::FanState, "fan_state"},
        {TstatOid::CurrentClass, "class"},
        {TstatOid::DeviceName, "name"},
        {TstatOid::ModelName, "model"},
        {TstatOid::SetbackStatus, "status"},
    };
    ASSERT_EQ(std::size(rows), 14u);  // one case per row of the table
    // Every read of the selection panel on.
    for (CheckBox* box : {&main.chk_Get_Current_Period, &main.chk_Current_Heat_Setback,
                          &main.chk_Current_Cool_Setback})
        box->set_checked(true);
    for (const auto& row : rows) {
        // The one-shot reads are asked for again in every cycle.
        main.chk_Get_Device_Name.set_checked(true);
        main.chk_Get_Model.set_checked(true);
        // The fixture's current period is 2.
        tstat.failing = {tstat_read_path(row.value, 2)};
        cycle_next_minute();
    }
    const std::vector<SampleRecord> s = samples();
    ASSERT_EQ(s.size(), std::size(rows));
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(read_name(rows[i].value), L(rows[i].name));
        EXPECT_TRUE(s[i].failed_reads.split(L(" ")).contains(read_name(rows[i].value)))
            << rows[i].name << ": " << s[i].failed_reads.toStdString();
        // Only that read failed (the per-period reads follow a period that was read).
        EXPECT_EQ(s[i].failed_reads, L(rows[i].name)) << rows[i].name;
    }
}

// The CSV shows the thermostat's values as it sent them, and each kW column in one form.
TEST_F(HistoryRecorderTest, CsvShowsTheDevicesTenthsAndOneNumberFormPerKwColumn) {
    enable_dr("50");
    setup.txt_ByPass_Temperature.set_text(L("78"));
    tstat.oids[L("4.3.2.1")] = L("772");
    cycle_next_minute();  // engaged
    tstat.oids[L("4.3.2.1")] = L("782");
    cycle_next_minute();  // a bypass abort at 78.2
    const std::vector<EventRecord> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    ASSERT_EQ(ev[0].outcome, L("bypass abort"));
    const QStringList header = event_csv_header();
    const QStringList row = event_csv_fields(ev[0], CurtailmentEstimate{});
    auto field = [&](const char* column) { return row.value(header.indexOf(L(column))); };
    EXPECT_EQ(field("bypass_inside_temp_f"), L("78.2"));
    EXPECT_EQ(field("max_inside_temp_f"), L("78.2"));
    EXPECT_EQ(field("orig_setpoint_f"), L("78"));
    EXPECT_EQ(field("peak_kw"), L("90.00"));
    EXPECT_EQ(field("mean_kw"), L("90.00"));

    const std::vector<SampleRecord> s = samples();
    ASSERT_EQ(s.size(), 2u);
    const QStringList sample_header = sample_csv_header();
    auto sample_field = [&](const SampleRecord& r, const char* column) {
        return sample_csv_fields(r).value(sample_header.indexOf(L(column)));
    };
    EXPECT_EQ(sample_field(s[0], "inside_temp_f"), L("77.2"));
    EXPECT_EQ(sample_field(s[1], "inside_temp_f"), L("78.2"));
    EXPECT_EQ(sample_field(s[1], "meter_kw"), L("90"));
}

// What started the event, as the DR step's first line says it, what that trigger said, and the
// building: the thermostat's name, read at the end of the cycle that began the event.
TEST_F(HistoryRecorderTest, TriggerIsTheDomainTheMeterOrAThresholdOfZero) {
    struct Case {
        const char* threshold;
        bool disregard_meter;
        const char* domain;
        const char* trigger;
        const char* detail;
    };
    const Case cases[] = {{"50", false, "NO", "meter", "90 kW at a threshold of 50 kW"},
                          {"500", false, "YES", "domain", "the domain page answered YES"},
                          {"0", true, "NO", "threshold zero", "threshold 0 kW"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        setup.chk_Disregard_Meter_kW.set_checked(c.disregard_meter);
        domain_body = L(c.domain);
        enable_dr(c.threshold);
        cycle_next_minute();
        ASSERT_EQ(phase(), Phase::Curtailment);
        ASSERT_TRUE(setup.chk_Abort_DR.user_set(true));  // ends it in the next cycle
        cycle_next_minute();
        ASSERT_EQ(phase(), Phase::Idle);
        setup.chk_Disable_TSTAT_HTTP.set_checked(false);
        domain_body = L("NO");
        const std::vector<EventRecord> ev = events();
        ASSERT_EQ(ev.size(), static_cast<std::size_t>(++n));
        EXPECT_EQ(ev.back().trigger, L(c.trigger));
        EXPECT_EQ(ev.back().outcome, L("user abort"));
        EXPECT_EQ(ev.back().trigger_detail, L(c.detail));
        EXPECT_EQ(ev.back().device_name, L("Hall"));
        EXPECT_TRUE(ev.back().oadr_event_id.isEmpty());
    }
}

// The meter is read first in a cycle that is kept when it ends: each demand carries the time it
// was read, the start of its cycle, which lies before the sample's own time.
TEST_F(HistoryRecorderTest, EachDemandKeepsTheTimeItWasRead) {
    enable_dr("50");
    run_cycles(3);
    meter_body = L("<XML>broken</XML>");
    cycle_next_minute();
    const std::vector<SampleRecord> s = samples();
    ASSERT_EQ(s.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(s[i].kw_read_ms) << i;
        EXPECT_EQ(*s[i].kw_read_ms, ms_of_minute(static_cast<int>(i) + 1)) << i;
        EXPECT_LT(*s[i].kw_read_ms, s[i].t_ms) << i;
    }
    EXPECT_FALSE(s[3].kw);
    EXPECT_FALSE(s[3].kw_read_ms);
}

// The last event that ended, as another part asks for it: its outcome, and its baseline once
// settled (here without earlier days, so no shed was measured).
TEST_F(HistoryRecorderTest, LastOutcomeIsTheEventThatEndedLast) {
    auto none = program.history().last_outcome();
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
    enable_dr("50");
    run_cycles(12);  // one completed event, the next running
    auto last = program.history().last_outcome();
    ASSERT_TRUE(last.ok());
    ASSERT_TRUE(last.value());
    EXPECT_EQ(last.value()->event.outcome, L("completed"));
    ASSERT_TRUE(last.value()->baseline);
    EXPECT_EQ(last.value()->baseline->verdict, ShedVerdict::NotEnoughHistory);
    EXPECT_FALSE(HistoryRecorder::shed_kw(*last.value()));
    HistoryRecorder::LastOutcome measured = *last.value();
    measured.baseline->verdict = ShedVerdict::Shed;
    measured.baseline->shed_kw = 12.5;
    EXPECT_EQ(HistoryRecorder::shed_kw(measured), 12.5);
}

TEST_F(HistoryRecorderTest, BypassAbortKeepsTheTemperature) {
    enable_dr("50");
    run_cycles(2);
    tstat.oids[L("4.3.2.1")] = L("905");
    cycle_next_minute();
    const std::vector<EventRecord> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].outcome, L("bypass abort"));
    EXPECT_EQ(ev[0].bypass_temp_f, 90.5);
    EXPECT_TRUE(ev[0].completed_ms.has_value());
    EXPECT_FALSE(ev[0].uptime_end_ms.has_value());
    EXPECT_EQ(ev[0].max_inside_temp_f, 90.5);
}

TEST_F(HistoryRecorderTest, UserAbortIsItsOutcome) {
    enable_dr("50");
    run_cycles(2);
    ASSERT_TRUE(setup.chk_Abort_DR.user_set(true));
    cycle_next_minute();
    const std::vector<EventRecord> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].outcome, L("user abort"));
    EXPECT_FALSE(ev[0].bypass_temp_f.has_value());
    EXPECT_TRUE(ev[0].restore_ms.has_value());
}

TEST_F(HistoryRecorderTest, RefusalsInARowAreOneEventWithTheirCodeAndBoxText) {
    tstat.oids[L("4.1.1")] = L("2");  // HEAT
    enable_dr("50");
    run_cycles(3);
    setup.txt_kW_Threshold.set_text(L("500"));  // not due
    cycle_next_minute();
    setup.txt_kW_Threshold.set_text(L("50"));
    cycle_next_minute();
    const std::vector<EventRecord> ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].outcome, L("pre-DR refusal"));
    EXPECT_EQ(ev[0].refusal_code, -21);
    EXPECT_EQ(ev[0].refusal_text,
              L("HVAC Mode Error! HVAC in HEAT Mode. Demand Response Pre-Setup Failed!"));
    EXPECT_EQ(ev[0].refusals, 3);
    EXPECT_EQ(*ev[0].completed_ms - *ev[0].setup_ms, 2 * kMinute);
    EXPECT_FALSE(ev[0].engaged_ms.has_value());
    EXPECT_EQ(ev[1].refusals, 1);
}

TEST_F(HistoryRecorderTest, FailedRestoreIsCountedAndTheEventStillCompletes) {
    enable_dr("50");
    cycle_next_minute();
    while (dr.state.DR_Countdown >= 1) {
        loop.run_until((loop.elapsed_ms() / kMinute + 1) * kMinute);
        if (dr.state.DR_Countdown >= 1) cycle();
    }
    tstat.refused = {L("4.1.6")};
    cycle();
    ASSERT_TRUE(logged("Revert COOL Setback - FAILED! "));
    {
        const std::vector<EventRecord> ev = events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].outcome, L("restore failed"));
        EXPECT_EQ(ev[0].restore_failures, 1);
    }
    tstat.refused.clear();
    run_cycles(6);
    const std::vector<EventRecord> ev = events();
    ASSERT_GE(ev.size(), 1u);  // the next event may have begun
    EXPECT_EQ(ev[0].outcome, L("completed"));
    EXPECT_EQ(ev[0].restore_failures, 1);
}

// Quiet cycles go to the store ten together and, until then, each is in the journal beside
// it; a new event waits with them there, and the cycle an event ended in is written at once.
TEST_F(HistoryRecorderTest, CyclesAreWrittenTenTogetherAndKeptInTheJournalUntilThen) {
    auto stored = [this] {
        HistoryStore s;
        if (!s.open(store_file, HistoryStore::Access::ReadOnly)) return std::size_t{0};
        return s.samples(0, std::numeric_limits<std::int64_t>::max(), false).value().size();
    };
    auto stored_events = [this] {
        HistoryStore s;
        if (!s.open(store_file, HistoryStore::Access::ReadOnly)) return std::vector<EventRecord>{};
        return s.events(0, std::numeric_limits<std::int64_t>::max()).value();
    };
    auto journal = [this] {
        auto c = CycleJournal::read(CycleJournal::path_of(store_file));
        EXPECT_TRUE(c.ok());
        return c.ok() ? c.value() : CycleJournal::Contents{};
    };
    setup.txt_kW_Threshold.set_text(L("500"));
    cycle_next_minute();
    EXPECT_EQ(stored(), 1u);  // the first cycle makes the store
    EXPECT_TRUE(journal().empty());
    run_cycles(9);
    EXPECT_EQ(stored(), 1u);  // kept back
    EXPECT_EQ(journal().samples.size(), 9u);
    cycle_next_minute();
    EXPECT_EQ(stored(), 11u);
    EXPECT_TRUE(journal().empty());

    enable_dr("50");
    cycle_next_minute();  // pre-DR setup and engagement
    ASSERT_EQ(phase(), Phase::Curtailment);
    EXPECT_EQ(stored(), 11u);
    EXPECT_TRUE(stored_events().empty());
    CycleJournal::Contents kept = journal();
    ASSERT_EQ(kept.samples.size(), 1u);
    ASSERT_EQ(kept.events.size(), 1u);
    EXPECT_EQ(kept.events[0].outcome, L("running"));
    EXPECT_TRUE(kept.events[0].engaged_ms.has_value());
    EXPECT_EQ(kept.events[0].raised_setpoint_f, 82.0);
    // The cycle the event completes in puts it on file, with every cycle the journal held.
    int cycles = 1;
    auto completed_on_file = [&] {
        const std::vector<EventRecord> ev = stored_events();
        return !ev.empty() && ev[0].outcome == L("completed");
    };
    while (!completed_on_file() && cycles < 30) {
        cycle_next_minute();
        ++cycles;
    }
    ASSERT_TRUE(completed_on_file());
    EXPECT_EQ(stored_events().size(), 1u);
    EXPECT_EQ(stored(), 11u + static_cast<std::size_t>(cycles));
    EXPECT_TRUE(journal().empty());

    // While a window shows the history as it grows, each cycle is on file at once.
    bool window_shown = true;
    program.history().shows_live = [&window_shown] { return window_shown; };
    const std::size_t before = stored();
    run_cycles(2);
    EXPECT_EQ(stored(), before + 2);
    window_shown = false;
    cycle_next_minute();
    EXPECT_EQ(stored(), before + 2);
    ASSERT_TRUE(program.history().flush().ok());
    EXPECT_EQ(stored(), before + 3);
}

// A program that ends without a word (a crash, a kill) loses no cycle: the next start puts
// what the journal kept on file before anything reads the store, and its start-up recovery
// then closes the event the first program left running.
TEST_F(HistoryRecorderTest, ACrashLosesNoCycleTheNextStartPutsTheJournalOnFile) {
    setup.cmd_Save.click();  // the connection settings on file, for the next start
    setup.txt_kW_Threshold.set_text(L("500"));
    cycle_next_minute();  // makes the store
    enable_dr("50");
    run_cycles(2);  // the event begins and curtails: in the journal only
    ASSERT_EQ(phase(), Phase::Curtailment);
    const CycleJournal::Contents kept =
        CycleJournal::read(CycleJournal::path_of(store_file)).value();
    ASSERT_EQ(kept.samples.size(), 2u);
    ASSERT_EQ(kept.events.size(), 1u);
    write_skin();

    // The first program is gone without a word; a new one starts on the same folder.
    const std::unique_ptr<Program> next = next_program();
    next->start();
    EXPECT_EQ(tstat.oids[L("4.1.6")], L("780"));  // recovered
    ASSERT_TRUE(next->history().flush().ok());
    HistoryStore s;
    ASSERT_TRUE(s.open(store_file, HistoryStore::Access::ReadOnly).ok());
    const std::vector<SampleRecord> samples =
        s.samples(0, std::numeric_limits<std::int64_t>::max(), true).value();
    ASSERT_GE(samples.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(samples[i + 1].t_ms, kept.samples[i].t_ms);
        EXPECT_EQ(samples[i + 1].log, kept.samples[i].log);
    }
    EXPECT_EQ(samples[2].dr_state, L("Curtailment"));
    const std::vector<EventRecord> ev =
        s.events(0, std::numeric_limits<std::int64_t>::max()).value();
    ASSERT_EQ(ev.size(), 1u);  // the journal's event, closed: not a second row
    EXPECT_EQ(ev[0].outcome, L("interrupted"));
    EXPECT_EQ(ev[0].recovery, L("recovered at start-up"));
    EXPECT_EQ(ev[0].engaged_ms, kept.events[0].engaged_ms);
    EXPECT_EQ(ev[0].raised_setpoint_f, 82.0);
    EXPECT_FALSE(QFileInfo::exists(CycleJournal::path_of(store_file)));
}

// The main window closed by other means during an event: the restore at the session's end
// closes the event row before the program ends.
TEST_F(HistoryRecorderTest, EventCutShortAtSessionEndIsClosedAsRestoredThere) {
    program.on_end = [] {};
    enable_dr("50");
    cycle_next_minute();
    ASSERT_EQ(phase(), Phase::Curtailment);
    program.close_main_window();
    ASSERT_TRUE(program.ended());
    const std::vector<EventRecord> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].outcome, L("interrupted"));
    EXPECT_EQ(ev[0].recovery, L("restored at session end"));
    EXPECT_TRUE(ev[0].completed_ms.has_value());
    EXPECT_TRUE(ev[0].engaged_ms.has_value());
}

// A former run ended during its event (a crash): the start-up recovery closes that event's row.
TEST_F(HistoryRecorderTest, EventAFormerRunLeftIsClosedByTheStartUpRecovery) {
    {
        HistoryStore s;
        ASSERT_TRUE(s.open(store_file, HistoryStore::Access::ReadWrite).ok());
        EventRecord left;
        left.trigger = L("meter");
        left.setup_ms = ms_of_minute(-60);
        left.engaged_ms = ms_of_minute(-60);
        left.outcome = L("running");
        SampleRecord last;
        last.t_ms = ms_of_minute(-59);
        last.dr_state = L("Curtailment");
        ASSERT_TRUE(s.record_cycle(last, &left).ok());
    }
    write_skin("QWidget { background: #c0c0c0; }");
    tstat.oids[L("4.1.6")] = L("820");
    tstat.oids[L("4.1.3")] = L("2");
    QFile f(ini.Ini_File_Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "[VEXA_INFO]\r\nIP=meter\r\nUSER=\r\nPASS=\r\n"
        "[TSTAT_INFO]\r\nIP=tstat\r\nUSER=admin\r\nPASS=hunter2\r\nPERIOD=1\r\n"
        "KW_THRESH=500\r\nCOMP_OFF=5\r\nCOMP_ON=3\r\nBY_PASS_TEMP=90\r\n"
        "COOL_SETPOINT=82\r\nENABLE_DR=1\r\nAUTOMATION=1\r\n"
        "[ROVO_INFO]\r\nORIG_FAN_MODE=1\r\nORIG_COOL_SETBACK=780\r\nPOST_FAN_MODE=-1\r\n"
        "DR_IN_PROGRESS=7/15/2026 1:00:00 PM\r\nDR_CHANGED=FAN SETPOINT\r\n");
    f.close();
    program.start();
    ASSERT_EQ(tstat.oids[L("4.1.6")], L("780"));  // recovered
    const std::vector<EventRecord> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].outcome, L("interrupted"));
    EXPECT_EQ(ev[0].recovery, L("recovered at start-up"));
    EXPECT_TRUE(ev[0].completed_ms.has_value());
    // The store never holds the device's user name or password.
    QFile store(store_file);
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_FALSE(store.readAll().contains("hunter2"));
}

// One DR world of its own, so two runs can be set side by side in one test.
class World : public HistoryRecorderTest {
public:
    void TestBody() override {}
    void start() {
        SetUp();
        enable_dr("50");
    }
    struct Cycle {
        QStringList lines;
        QStringList requests;
        int countdown = 0;
        QString status;
    };
    std::vector<Cycle> run(int n) {
        std::vector<Cycle> out;
        for (int i = 0; i < n; ++i) {
            Cycle c;
            c.requests = cycle_next_minute();
            c.lines = log_lines();
            c.countdown = dr.state.DR_Countdown;
            c.status = main.txt_Status.text() + L("|") + main.txt_Automation.text();
            out.push_back(c);
        }
        return out;
    }
    // The store's name taken by a folder: nothing can be opened there.
    void block_store() { ASSERT_TRUE(QDir().mkpath(store_file)); }
    void unblock_store() { ASSERT_TRUE(QDir(store_file).removeRecursively()); }
    QString journal_path() const { return CycleJournal::path_of(store_file); }
    void block_journal() { ASSERT_TRUE(QDir().mkpath(journal_path())); }
    using HistoryRecorderTest::events;
    using HistoryRecorderTest::samples;
};

// A window opened before this run's first cycle reads what a former run left in the journal.
TEST_F(HistoryRecorderTest, AFlushBeforeTheFirstCyclePutsAFormerRunsJournalOnFile) {
    {
        CycleJournal left;
        SampleRecord s;
        s.t_ms = ms_of_minute(-5);
        s.dr_state = L("Idle");
        ASSERT_TRUE(left.append(CycleJournal::path_of(store_file), s, {}).ok());
    }
    ASSERT_TRUE(program.history().flush().ok());
    HistoryStore s;
    ASSERT_TRUE(s.open(store_file, HistoryStore::Access::ReadOnly).ok());
    const auto samples = s.samples(0, std::numeric_limits<std::int64_t>::max(), false).value();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].t_ms, ms_of_minute(-5));
    EXPECT_FALSE(QFileInfo::exists(CycleJournal::path_of(store_file)));
}

// A journal that cannot take a cycle (its name taken by a folder after the store was opened)
// costs nothing but the batching: each cycle goes on file at once, and nothing is lost or
// logged. A journal that is no regular file when the store is opened is refused as the store's
// own files are, with the reason.
TEST_F(HistoryRecorderTest, WithoutAJournalEachCycleIsWrittenAtOnce) {
    auto stored = [this] {
        HistoryStore s;
        if (!s.open(store_file, HistoryStore::Access::ReadOnly)) return std::size_t{0};
        return s.samples(0, std::numeric_limits<std::int64_t>::max(), false).value().size();
    };
    setup.txt_kW_Threshold.set_text(L("500"));
    cycle_next_minute();  // makes the store
    ASSERT_TRUE(QDir().mkpath(CycleJournal::path_of(store_file)));
    for (std::size_t i = 2; i <= 4; ++i) {
        cycle_next_minute();
        EXPECT_EQ(stored(), i);
    }
    for (const QString& line : log_lines())
        EXPECT_FALSE(line.startsWith(L("History: "))) << line.toStdString();

    World next;
    next.start();
    next.block_journal();
    EXPECT_TRUE(next.run(1)[0].lines.contains(L("History: not recorded (") + next.journal_path() +
                                              L(" is no regular file)")));
}

// The same event with a store that cannot be opened: every cycle logs what it logs with a
// working store, then one line about the history; the event itself goes exactly the same way.
TEST(HistoryRecorderFailure, UnopenableStoreCostsOneLinePerCycleAndNothingElse) {
    World working;
    World failing;
    working.start();
    failing.start();
    failing.block_store();

    const auto ref = working.run(12);
    const auto got = failing.run(12);
    ASSERT_EQ(ref.size(), got.size());
    for (std::size_t i = 0; i < ref.size(); ++i) {
        ASSERT_EQ(got[i].lines.size(), ref[i].lines.size() + 1) << "cycle " << i;
        EXPECT_EQ(got[i].lines.mid(0, ref[i].lines.size()), ref[i].lines) << "cycle " << i;
        EXPECT_TRUE(got[i].lines.last().startsWith(L("History: not recorded (")))
            << got[i].lines.last().toStdString();
        EXPECT_TRUE(got[i].lines.last().endsWith(L(")")));
        EXPECT_EQ(got[i].requests, ref[i].requests) << "cycle " << i;
        EXPECT_EQ(got[i].countdown, ref[i].countdown) << "cycle " << i;
        EXPECT_EQ(got[i].status, ref[i].status) << "cycle " << i;
        for (const QString& line : ref[i].lines) EXPECT_FALSE(line.startsWith(L("History:")));
    }
}

// A store that works again takes the event and the cycles that ran meanwhile: nothing is lost.
TEST(HistoryRecorderFailure, EventOfTheFailingCyclesIsWrittenWhenTheStoreWorksAgain) {
    World w;
    w.start();
    w.block_store();
    w.run(3);
    w.unblock_store();
    const auto after = w.run(1);
    EXPECT_FALSE(after[0].lines.last().startsWith(L("History:")));
    const std::vector<EventRecord> ev = w.events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(ev[0].setup_ms.has_value());
    EXPECT_TRUE(ev[0].engaged_ms.has_value());
    EXPECT_EQ(w.samples().size(), 4u);
}

TEST_F(HistoryRecorderTest, RetentionDeletesOldSamplesAndKeepsEvents) {
    program.set_history_retention_days(1);
    enable_dr("50");
    run_cycles(10);  // one whole event
    ASSERT_GE(events().size(), 1u);
    const std::size_t n_events = events().size();
    setup.txt_kW_Threshold.set_text(L("500"));
    loop.run_until(2LL * 24 * 60 * kMinute);
    cycle();
    const std::vector<SampleRecord> s = samples();
    ASSERT_EQ(s.size(), 1u);  // the cycles of two days ago are gone
    EXPECT_EQ(events().size(), n_events);
}

// Millions of old samples are not deleted in one go: a bounded batch after the cycle's write,
// and the rest in later turns of the event loop.
TEST_F(HistoryRecorderTest, OldSamplesArePrunedInBatchesBetweenCycles) {
    constexpr int kOld = 2 * HistoryRecorder::kPruneBatch + 7;
    {
        HistoryStore s;
        ASSERT_TRUE(s.open(store_file, HistoryStore::Access::ReadWrite).ok());
        std::vector<SampleRecord> old(kOld);
        for (int i = 0; i < kOld; ++i) {
            old[i].t_ms = ms_of_minute(-5 * 24 * 60 + i);
            old[i].dr_state = L("Idle");
        }
        ASSERT_TRUE(s.append_samples(old).ok());
    }
    const auto stored = [this] {
        HistoryStore s;
        if (!s.open(store_file, HistoryStore::Access::ReadOnly)) return std::size_t{0};
        return s.samples(0, std::numeric_limits<std::int64_t>::max(), false).value().size();
    };
    program.set_history_retention_days(1);
    setup.txt_kW_Threshold.set_text(L("500"));
    cycle_next_minute();
    // One batch with the cycle's write; the cycle's own sample is there.
    EXPECT_EQ(stored(), static_cast<std::size_t>(kOld - HistoryRecorder::kPruneBatch + 1));
    loop.run_until(loop.elapsed_ms() + 10);
    EXPECT_EQ(stored(), 1u);
}

// A damaged store (its header whole) is set aside at the first write that finds it, once,
// with a line that names the copy; recording goes on in a new store and no cycle says "not
// recorded".
TEST_F(HistoryRecorderTest, StoreDamagedInsideIsSetAsideOnceAndRecordingGoesOn) {
    {
        HistoryStore s;
        ASSERT_TRUE(s.open(store_file, HistoryStore::Access::ReadWrite).ok());
        std::vector<SampleRecord> old(1500);
        for (int i = 0; i < 1500; ++i) {
            old[i].t_ms = ms_of_minute(-2000 + i);
            old[i].dr_state = L("Idle");
            old[i].log = {QString(200, QLatin1Char('x'))};
        }
        ASSERT_TRUE(s.append_samples(old).ok());
    }
    QByteArray bytes = read_bytes(store_file);
    const int page =
        (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    for (int at = page; at < bytes.size(); ++at) bytes[at] = 'Z';
    ASSERT_TRUE(write_bytes(store_file, bytes));

    setup.txt_kW_Threshold.set_text(L("500"));
    QStringList history_lines;
    for (int i = 0; i < 7; ++i) {
        cycle_next_minute();
        for (const QString& l : log_lines())
            if (l.startsWith(L("History:"))) history_lines << l;
    }
    ASSERT_EQ(history_lines.size(), 1) << history_lines.join(L(" | ")).toStdString();
    EXPECT_TRUE(
        history_lines[0].startsWith(L("History: damaged store set aside as "
                                      "history.sqlite.corrupt-")));
    const QString aside = QFileInfo(store_file).absolutePath() + L("/") +
                          history_lines[0].mid(history_lines[0].lastIndexOf(L(" ")) + 1);
    EXPECT_EQ(read_bytes(aside), bytes);
    EXPECT_EQ(samples().size(), 7u);
}

// The stored lines never hold a device's user name (the run log shows it, as it must).
TEST_F(HistoryRecorderTest, StoredLinesMaskTheUserNames) {
    setup.txt_Tstat_UserName.set_text(L("alice_dev"));
    setup.txt_VEXA_UserName.set_text(L("meter.bob"));
    sub_Get_Configuration(setup, parts.connection);
    tstat.failing = {L("/get?OID4.3.2.1=")};
    meter_body = L("<XML>broken meter.bob</XML>");
    for (int i = 0; i < 5; ++i) cycle_next_minute();
    ASSERT_TRUE(log_lines().filter(L("User:alice_dev Password:********")).size() > 0)
        << log_lines().join(L("\n")).toStdString();
    ASSERT_TRUE(program.history().flush().ok());
    const std::vector<SampleRecord> s = samples();
    ASSERT_EQ(s.size(), 5u);
    int masked = 0;
    for (const QString& line : s.back().log) {
        EXPECT_FALSE(line.contains(L("alice_dev"))) << line.toStdString();
        EXPECT_FALSE(line.contains(L("meter.bob"))) << line.toStdString();
        if (line.contains(L(" User:******** Password:"))) ++masked;
    }
    EXPECT_GT(masked, 0);
    for (const char* suffix : {"", "-wal"}) {
        const QByteArray file = read_bytes(store_file + L(suffix));
        EXPECT_FALSE(file.contains("alice_dev")) << suffix;
        EXPECT_FALSE(file.contains("meter.bob")) << suffix;
    }
}

// A name set up between cycles is masked also in a line that read the same in the cycle before,
// and a name no longer set up is stored as the device sent it.
TEST_F(HistoryRecorderTest, NameSetUpBetweenCyclesIsMaskedInALineSeenBefore) {
    // "Current Class - Occupied" is a line of every cycle; here the meter's user is named so.
    auto lines_with = [](const SampleRecord& s, const QString& text) {
        int n = 0;
        for (const QString& line : s.log) n += line.contains(text) ? 1 : 0;
        return n;
    };
    run_cycles(2);
    setup.txt_VEXA_UserName.set_text(L("Occupied"));
    sub_Get_Configuration(setup, parts.connection);
    run_cycles(2);
    setup.txt_VEXA_UserName.set_text(QString());
    sub_Get_Configuration(setup, parts.connection);
    run_cycles(1);
    const std::vector<SampleRecord> s = samples();
    ASSERT_EQ(s.size(), 5u);
    for (std::size_t i = 0; i < s.size(); ++i) {
        SCOPED_TRACE(i);
        const bool named = i == 2 || i == 3;
        EXPECT_EQ(lines_with(s[i], L("Current Class - Occupied")), named ? 0 : 1);
        EXPECT_EQ(lines_with(s[i], L("Current Class - ********")), named ? 1 : 0);
    }
}

// Closed from inside a cycle's request during an event: the restore runs in a pause of that
// cycle, and the program ends before the cycle does. The event row must be closed by the
// flush at the end although no sample is waiting.
TEST_F(HistoryRecorderTest, CloseFromInsideACycleDuringAnEventClosesTheEventRow) {
    enable_dr("50");
    cycle_next_minute();
    ASSERT_EQ(phase(), Phase::Curtailment);
    ASSERT_TRUE(program.history().flush().ok());
    std::vector<EventRecord> at_end;
    bool ended = false;
    program.on_end = [&] {
        ended = true;
        HistoryStore s;
        if (s.open(store_file, HistoryStore::Access::ReadOnly))
            at_end = s.events(0, std::numeric_limits<std::int64_t>::max()).value();
    };
    auto plain = http.handler;
    bool closed = false;
    http.handler = [&, plain](const QString& url) {
        if (!closed && url.startsWith(L("http://tstat/"))) {
            closed = true;
            program.close_main_window();
        }
        return plain(url);
    };
    cycle_next_minute();
    loop.run_until(loop.elapsed_ms() + 20000);
    ASSERT_TRUE(ended);
    ASSERT_EQ(at_end.size(), 1u);
    EXPECT_EQ(at_end[0].recovery, L("restored at session end"));
    EXPECT_EQ(at_end[0].outcome, L("interrupted"));
    EXPECT_TRUE(at_end[0].completed_ms.has_value());
}

TEST_F(HistoryRecorderTest, NoRetentionKeepsEverySample) {
    setup.txt_kW_Threshold.set_text(L("500"));
    cycle_next_minute();
    loop.run_until(40LL * 24 * 60 * kMinute);
    cycle();
    EXPECT_EQ(samples().size(), 2u);
}

}  // namespace
}  // namespace dra::test
