#include "test_dr_fixture.h"

namespace dra::test {
namespace {

// Writes each milestone as a short word, so a whole event reads as one list.
class RecordingObserver : public DrObserver {
public:
    QStringList seen;
    std::vector<DrCycleReport> reports;

    void cycle_finished(const DrCycleReport& r) override {
        reports.push_back(r);
        seen << L("cycle");
    }
    void dr_called(DrTrigger t) override {
        static const char* const kNames[] = {"domain", "meter", "zero", "external"};
        seen << L("called:") + L(kNames[static_cast<int>(t)]);
    }
    void pre_dr_done(std::int16_t hvac, std::int16_t fan, std::int16_t setback) override {
        seen << L("prepared:%1/%2/%3").arg(hvac).arg(fan).arg(setback);
    }
    void pre_dr_refused(PreDrRefusal refusal) override {
        seen << L("refused:%1:%2")
                    .arg(pre_dr_refusal_code(refusal))
                    .arg(pre_dr_refusal_text(refusal));
    }
    void engaged(std::int16_t raised) override { seen << L("engaged:%1").arg(raised); }
    void abort_requested(DrAbortCause cause, float inside) override {
        seen << L("abort:%1:%2").arg(static_cast<int>(cause)).arg(static_cast<double>(inside));
    }
    void restore_failed() override { seen << L("restore-failed"); }
    void restored() override { seen << L("restored"); }
    void uptime_started() override { seen << L("uptime"); }
    void completed(bool aborted) override { seen << (aborted ? L("aborted") : L("completed")); }

    // The milestones without the cycle ends.
    QStringList milestones() const {
        QStringList out;
        for (const QString& s : seen)
            if (s != L("cycle")) out << s;
        return out;
    }
};

class DrObserverTest : public DrFixture {
protected:
    RecordingObserver rec;
    void SetUp() override {
        DrFixture::SetUp();
        dr.add_observer(&rec);
    }
    void run_cycles(int n) {
        for (int i = 0; i < n; ++i) cycle_next_minute();
    }
};

TEST_F(DrObserverTest, FullEventReportsEachMilestoneOnceInOrder) {
    enable_dr("50");  // the meter reads 90 kW
    run_cycles(12);
    const QStringList m = rec.milestones();
    ASSERT_GE(m.size(), 6);
    EXPECT_EQ(m.mid(0, 3),
              (QStringList{L("called:meter"), L("prepared:3/1/780"), L("engaged:820")}));
    EXPECT_EQ(m.count(L("restored")), 1);
    EXPECT_EQ(m.count(L("uptime")), 1);
    EXPECT_EQ(m.count(L("completed")), 1);
    EXPECT_LT(m.indexOf(L("restored")), m.indexOf(L("uptime")));
    EXPECT_LT(m.indexOf(L("uptime")), m.indexOf(L("completed")));
    EXPECT_EQ(rec.reports.size(), 12u);
    EXPECT_TRUE(rec.reports[0].meter_asked);
    EXPECT_EQ(rec.reports[0].domain, DomainAnswer::No);
    EXPECT_TRUE(rec.reports[0].failed_reads.empty());
}

// The record holds what the devices said as values, the same the status panel shows as text.
TEST_F(DrObserverTest, CycleRecordHoldsTheReadingsAsValues) {
    tstat.oids[L("4.3.2.1")] = L("782");
    tstat.oids[L("4.1.2")] = L("7");   // a state the panel names in its own words
    tstat.oids[L("4.1.11")] = L("9");  // a class outside the device's list
    cycle();
    ASSERT_EQ(rec.reports.size(), 1u);
    const DrCycleReport& r = rec.reports[0];
    EXPECT_EQ(r.meter_kw, std::optional<std::int16_t>(90));
    EXPECT_EQ(r.domain, DomainAnswer::No);
    EXPECT_EQ(r.thermostat.inside_temperature_f, 78.2);
    EXPECT_EQ(r.thermostat.cool_setpoint, std::optional<std::int16_t>(780));
    EXPECT_EQ(r.thermostat.hvac_mode, HvacMode::Cool);
    EXPECT_EQ(r.thermostat.hvac_state, HvacState::WaitCompressor);
    EXPECT_EQ(r.thermostat.fan_mode, FanMode::Auto);
    EXPECT_EQ(r.thermostat.fan_state, FanState::On);
    ASSERT_TRUE(r.thermostat.tstat_class.has_value());
    EXPECT_EQ(static_cast<int>(*r.thermostat.tstat_class), 9);
    // The labels say the same, in today's words.
    EXPECT_EQ(main.lbl_Inside_Temperature.text(), L("Inside Temperature: 78.2 deg F"));
    EXPECT_EQ(main.lbl_HVAC_State.text(), L("HVAC State: - Wait Compressor timeout"));
    EXPECT_EQ(main.lbl_Current_Class.text(), L("Unknown"));
    EXPECT_EQ(main.lbl_Fan_State.text(), L("Fan State: - ON"));
}

// Each answer of the domain page, and the meter left out or failing.
TEST_F(DrObserverTest, DomainAnswersAndAFailedMeterAreToldApart) {
    const struct {
        const char* body;  // nullptr: no reply
        DomainAnswer answer;
    } cases[] = {{"YES", DomainAnswer::Yes},
                 {"NO", DomainAnswer::No},
                 {"YES NO", DomainAnswer::No},
                 {"maybe", DomainAnswer::OtherText},
                 {nullptr, DomainAnswer::Failed}};
    for (const auto& c : cases) {
        rec.reports.clear();
        http.handler = [this, &c](const QString& url) {
            if (url == L("http://domain/dmd_resp.htm"))
                return c.body ? FakeReply::body(L(c.body)) : FakeReply::error();
            if (url.startsWith(L("http://tstat/"))) return tstat.answer(url.mid(12));
            return FakeReply::error();  // the meter fails
        };
        cycle();
        ASSERT_EQ(rec.reports.size(), 1u);
        EXPECT_EQ(rec.reports[0].domain, c.answer) << (c.body ? c.body : "no reply");
        EXPECT_TRUE(rec.reports[0].meter_failed);
        EXPECT_FALSE(rec.reports[0].meter_kw.has_value());
        dr.state = DR_Event_State{};
    }
    rec.reports.clear();
    setup.chk_Disregard_Domain.set_checked(true);
    setup.chk_Disregard_Meter_kW.set_checked(true);
    cycle();
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].domain, DomainAnswer::NotAsked);
    EXPECT_FALSE(rec.reports[0].meter_asked);
    EXPECT_FALSE(rec.reports[0].meter_kw.has_value());
}

TEST_F(DrObserverTest, BypassAbortCarriesItsCauseAndTemperature) {
    enable_dr("50");
    run_cycles(2);
    tstat.oids[L("4.3.2.1")] = L("905");
    cycle_next_minute();
    const QStringList m = rec.milestones();
    EXPECT_TRUE(m.contains(L("abort:1:90.5"))) << m.join(L(" ")).toStdString();
    EXPECT_EQ(m.mid(m.size() - 2), (QStringList{L("restored"), L("aborted")}));
}

TEST_F(DrObserverTest, UserAbortAndRefusalAndFailedRestoreAreReported) {
    enable_dr("50");
    cycle_next_minute();
    setup.chk_Abort_DR.user_set(true);
    EXPECT_EQ(rec.milestones().last(), L("abort:0:76.5"));
    tstat.failing = {L("/pdp?OID4.1.6=780&submit=Submit")};
    cycle_next_minute();
    EXPECT_EQ(rec.milestones().last(), L("restore-failed"));

    RecordingObserver heat;
    dr.add_observer(&heat);
    tstat.failing.clear();
    cycle_next_minute();  // restored and completed; access is now off
    tstat.oids[L("4.1.1")] = L("2");
    setup.chk_Disable_TSTAT_HTTP.set_checked(false);
    cycle_next_minute();
    EXPECT_TRUE(heat.milestones().contains(
        L("refused:-21:HVAC Mode Error! HVAC in HEAT Mode. Demand Response Pre-Setup Failed!")))
        << heat.milestones().join(L(" ")).toStdString();
}

// A thermostat that refuses the credentials is asked once in a cycle; every read after that is
// a failed read of the cycle, and the next cycle asks again.
TEST_F(DrObserverTest, ThermostatThatRefusesTheCredentialsIsAskedOncePerCycle) {
    http.handler = [this](const QString& url) {
        if (url.startsWith(L("http://tstat/")))
            return FakeReply::error(HttpClient::kAuthFailed,
                                    L("Authentication failed: the credentials were refused"));
        if (url == L("http://meter/rtdata.htm")) return FakeReply::body(meter_body);
        return FakeReply::body(domain_body);
    };
    for (int i = 0; i < 2; ++i) {
        http.clear_requests();
        cycle();
        QStringList to_tstat;
        for (const QString& url : http.urls())
            if (url.startsWith(L("http://tstat/"))) to_tstat << url;
        EXPECT_EQ(to_tstat, QStringList{L("http://tstat/get?OID4.3.2.1=")}) << "cycle " << i;
        EXPECT_EQ(http.count(L("http://meter/rtdata.htm")), 1);
    }
    ASSERT_EQ(rec.reports.size(), 2u);
    const std::vector<TstatOid> all{TstatOid::InsideTemperature,  TstatOid::HvacMode,
                                    TstatOid::HvacState,          TstatOid::FanMode,
                                    TstatOid::CurrentCoolSetback, TstatOid::FanState,
                                    TstatOid::CurrentClass,       TstatOid::DeviceName,
                                    TstatOid::ModelName,          TstatOid::SetbackStatus};
    EXPECT_EQ(rec.reports[1].failed_reads, all);
    EXPECT_EQ(rec.reports[1].meter_kw, std::optional<std::int16_t>(90));
    int left_out = 0;
    for (const QString& line : log_lines()) left_out += line.startsWith(L("Not sent: "));
    EXPECT_EQ(left_out, static_cast<int>(all.size()) - 1);
}

TEST_F(DrObserverTest, FailedReadsAreListedByTheirValue) {
    tstat.failing = {L("/get?OID4.1.2="), L("/get?OID4.1.11=")};
    cycle();
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].failed_reads,
              (std::vector<TstatOid>{TstatOid::HvacState, TstatOid::CurrentClass}));
}

}  // namespace
}  // namespace dra::test
