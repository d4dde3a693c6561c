#include "test_dr_fixture.h"

namespace dra::test {
namespace {

class AccessCycleTest : public DrFixture {
protected:
    std::vector<CheckBox*> read_boxes() {
        return {&main.chk_Get_Inside_Temperature,
                &main.chk_Get_HVAC_Mode,
                &main.chk_Get_HVAC_State,
                &main.chk_Get_Fan_Mode,
                &main.chk_Get_Current_Period,
                &main.chk_Current_Heat_Setback,
                &main.chk_Current_Cool_Setback,
                &main.chk_Get_Fan_State,
                &main.chk_Get_Current_Class,
                &main.chk_Get_Device_Name,
                &main.chk_Get_Model};
    }
    // Only the thermostat, and only what a test selects.
    void thermostat_only() {
        for (CheckBox* b : read_boxes()) b->set_checked(false);
        setup.chk_Disregard_Meter_kW.set_checked(true);
        setup.chk_Disregard_Domain.set_checked(true);
    }
    // The time one cycle takes on the virtual clock.
    std::int64_t timed_cycle() {
        const std::int64_t start = loop.elapsed_ms();
        cycle();
        return loop.elapsed_ms() - start;
    }
};

TEST_F(AccessCycleTest, IdleCycleReadsTheSelectedItemsInOrder) {
    main.List1.add_item(L("from the last cycle"));
    bool yellow = false, buttons_off = false;
    http.during_get = [&] {
        yellow = main.Tstat_Status.color() == rgb(255, 255, 0);
        buttons_off = !main.cmd_Access_TSTAT.enabled() && !main.Cmd_Exit.enabled();
    };
    const std::int64_t took = timed_cycle();
    EXPECT_TRUE(yellow);
    EXPECT_TRUE(buttons_off);
    EXPECT_EQ(http.urls(),
              (QStringList{L("http://meter/rtdata.htm"), L("http://domain/dmd_resp.htm"),
                           L("http://tstat/get?OID4.3.2.1="), L("http://tstat/get?OID4.1.1="),
                           L("http://tstat/get?OID4.1.2="), L("http://tstat/get?OID4.1.3="),
                           L("http://tstat/get?OID4.1.6="), L("http://tstat/get?OID4.1.4="),
                           L("http://tstat/get?OID4.1.11="), L("http://tstat/get?OID1.2="),
                           L("http://tstat/get?OID2.7.1="), L("http://tstat/get?OID4.1.9=")}));
    // A pause after every read but the cool setback and the setback status.
    EXPECT_GT(took, 8000);
    EXPECT_LT(took, 9000);
    EXPECT_FALSE(logged("from the last cycle"));
    EXPECT_TRUE(logged("Meter kW does NOT exceed Demand Threshold"));
    EXPECT_TRUE(logged("Domain: DR should NOT be engaged."));
    EXPECT_TRUE(logged("Inside Temperature: 76.5 deg F"));
    EXPECT_EQ(main.txt_Status.text(), L("Current kW: 90 Threshold kW: 100"));
    EXPECT_EQ(main.Tstat_Status.color(), rgb(0, 255, 0));
    EXPECT_TRUE(main.cmd_Access_TSTAT.enabled());
    EXPECT_TRUE(main.Cmd_Exit.enabled());
    EXPECT_FALSE(dr.Access_Cycle_Busy);
    // The name and model are read once.
    EXPECT_FALSE(main.chk_Get_Device_Name.checked());
    EXPECT_FALSE(main.chk_Get_Model.checked());
    EXPECT_TRUE(main.chk_Get_Current_Class.checked());
    EXPECT_EQ(cycle().count(L("/get?OID1.2=")), 0);
}

TEST_F(AccessCycleTest, EveryReadSelected) {
    for (CheckBox* b : read_boxes()) b->set_checked(true);
    EXPECT_EQ(cycle(),
              (QStringList{L("/get?OID4.3.2.1="), L("/get?OID4.1.1="), L("/get?OID4.1.2="),
                           L("/get?OID4.1.3="), L("/get?OID4.1.10="), L("/get?OID4.4.1.5.1.2="),
                           L("/get?OID4.4.1.4.1.2="), L("/get?OID4.1.5="), L("/get?OID4.1.6="),
                           L("/get?OID4.1.4="), L("/get?OID4.1.11="), L("/get?OID1.2="),
                           L("/get?OID2.7.1="), L("/get?OID4.1.9=")}));
    EXPECT_TRUE(logged("Current Period is: 2"));
    EXPECT_TRUE(logged("Setback Cool for Period: 2 is: 79"));
}

// A failed read skips its decoding and pause; a one-shot read that failed stays selected.
TEST_F(AccessCycleTest, FailedReadsAreSkipped) {
    thermostat_only();
    main.chk_Get_Device_Name.set_checked(true);
    tstat.failing = {L("/get?OID1.2=")};
    cycle();
    EXPECT_TRUE(main.chk_Get_Device_Name.checked());
    EXPECT_FALSE(logged("Device Name: Hall"));
    tstat.failing.clear();
    cycle();
    EXPECT_FALSE(main.chk_Get_Device_Name.checked());
    EXPECT_TRUE(logged("Device Name: Hall"));
}

TEST_F(AccessCycleTest, PeriodThatIsNotKnownSkipsTheSetbackReads) {
    struct Case {
        const char* value;
        bool fails;
    };
    for (const Case c : {Case{"0", false}, Case{"-3", false}, Case{"2", true}}) {
        SCOPED_TRACE(c.value);
        thermostat_only();
        main.chk_Get_Current_Period.set_checked(true);
        values.Current_Period = 3;  // from an earlier cycle
        tstat.oids[L("4.1.10")] = L(c.value);
        tstat.failing.clear();
        if (c.fails) tstat.failing.insert(L("/get?OID4.1.10="));
        const QStringList paths = cycle();
        EXPECT_EQ(paths.filter(L("/get?OID4.4.1.")).size(), 0);
        const QString expected = L("ERROR! Current Period is: ") + L(c.fails ? "0" : c.value);
        EXPECT_TRUE(log_lines().contains(expected));
    }
}

TEST_F(AccessCycleTest, ManualHvacModeCommand) {
    thermostat_only();
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        main.OptionHVAC_Mode[index].set_selected(true);
        main.chk_Set_HVAC_Mode.set_checked(true);
        const QStringList paths = cycle();
        EXPECT_EQ(paths, (QStringList{
                             L("/pdp?OID4.1.1=") + QString::number(index + 1) + L("&submit=Submit"),
                             L("/get?OID4.1.9=")}));
        EXPECT_FALSE(main.chk_Set_HVAC_Mode.checked());
    }
    // A refused command stays selected and is sent again.
    main.OptionHVAC_Mode[2].set_selected(true);
    main.chk_Set_HVAC_Mode.set_checked(true);
    tstat.refused = {L("4.1.1")};
    cycle();
    EXPECT_TRUE(main.chk_Set_HVAC_Mode.checked());
    tstat.refused.clear();
    EXPECT_TRUE(cycle().contains(L("/pdp?OID4.1.1=3&submit=Submit")));
    EXPECT_EQ(tstat.oids[L("4.1.1")], L("3"));
}

TEST_F(AccessCycleTest, ManualHvacModeWithNothingSelectedSendsNothing) {
    thermostat_only();
    main.chk_Set_HVAC_Mode.set_checked(true);
    EXPECT_EQ(cycle(), QStringList{L("/get?OID4.1.9=")});
    EXPECT_TRUE(main.chk_Set_HVAC_Mode.checked());
}

TEST_F(AccessCycleTest, ManualFanModeCommand) {
    struct Case {
        int index;
        const char* path;
        const char* log;
    };
    const Case cases[] = {{0, "/pdp?OID4.1.3=1&submit=Submit", "Setting FAN to Auto"},
                          {1, "/pdp?OID4.1.3=2&submit=Submit", "Setting FAN to ON"},
                          {2, "/pdp?OID4.1.3=3&submit=Submit", nullptr}};
    thermostat_only();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        main.Option_Fan[c.index].set_selected(true);
        main.chk_Set_Fan_Mode.set_checked(true);
        const std::int64_t took = timed_cycle();
        EXPECT_EQ(tstat.requests, (QStringList{L(c.path), L("/get?OID4.1.9=")}));
        EXPECT_FALSE(main.chk_Set_Fan_Mode.checked());
        EXPECT_EQ(log_lines().filter(L("Setting FAN")),
                  c.log ? QStringList{L(c.log)} : QStringList{});
        EXPECT_GT(took, 1000);
        EXPECT_LT(took, 2000);
    }
}

// With nothing selected the pause still follows; a refused command keeps the box checked.
TEST_F(AccessCycleTest, ManualFanModePausesInEveryCase) {
    thermostat_only();
    main.chk_Set_Fan_Mode.set_checked(true);
    std::int64_t took = timed_cycle();
    EXPECT_EQ(tstat.requests, QStringList{L("/get?OID4.1.9=")});
    EXPECT_TRUE(main.chk_Set_Fan_Mode.checked());
    EXPECT_GT(took, 1000);
    EXPECT_LT(took, 2000);

    main.Option_Fan[1].set_selected(true);
    tstat.refused = {L("4.1.3")};
    took = timed_cycle();
    EXPECT_TRUE(main.chk_Set_Fan_Mode.checked());
    EXPECT_FALSE(logged("Setting FAN to ON"));
    EXPECT_GT(took, 6000);  // the transport's retry pause, then the item's own
}

// While an event is engaged only the inside temperature, the fan mode and the fan state are
// read, and the manual commands wait.
TEST_F(AccessCycleTest, EngagedEventSkipsTheIdleOnlyItems) {
    for (CheckBox* b : read_boxes()) b->set_checked(true);
    main.Option_Fan[0].set_selected(true);
    main.chk_Set_Fan_Mode.set_checked(true);
    main.OptionHVAC_Mode[0].set_selected(true);
    main.chk_Set_HVAC_Mode.set_checked(true);
    dr.state.DR_Active = true;
    main.lbl_HVAC_Mode.set_text(L("HVAC Mode: - Cool"));
    http.clear_requests();
    EXPECT_EQ(cycle(),
              (QStringList{L("/get?OID4.3.2.1="), L("/get?OID4.1.3="), L("/get?OID4.1.4=")}));
    EXPECT_EQ(http.count(L("http://domain/dmd_resp.htm")), 0);
    EXPECT_EQ(main.lbl_HVAC_Mode.text(), L("HVAC Mode: - Cool"));  // the panel is not cleared
    EXPECT_TRUE(main.chk_Set_Fan_Mode.checked());
    EXPECT_TRUE(main.chk_Set_HVAC_Mode.checked());
    EXPECT_FALSE(main.cmd_Access_TSTAT.enabled());
    EXPECT_FALSE(main.Cmd_Exit.enabled());
}

// A second entry while a cycle runs, by a click or a tick, returns at once.
TEST_F(AccessCycleTest, SecondEntryWhileACycleRunsDoesNothing) {
    bool clicked = true;
    loop.post(1500, [&] {
        clicked = main.cmd_Access_TSTAT.click();
        dr.cmd_Access_TSTAT_Click();
    });
    cycle();
    EXPECT_FALSE(clicked);
    EXPECT_EQ(http.count(L("http://meter/rtdata.htm")), 1);
    EXPECT_EQ(http.count(L("http://tstat/get?OID4.1.9=")), 1);
    EXPECT_TRUE(main.cmd_Access_TSTAT.click());  // and runs again once it is over
    EXPECT_EQ(http.count(L("http://meter/rtdata.htm")), 2);
}

// The button runs the cycle and, on a visible window, sends the focus to the focus box.
TEST_F(AccessCycleTest, ButtonRunsTheCycle) {
    main.set_visible(false);
    main.set_focus(main.cmd_Access_TSTAT);
    EXPECT_TRUE(main.cmd_Access_TSTAT.click());
    EXPECT_EQ(http.count(L("http://meter/rtdata.htm")), 1);
    EXPECT_EQ(main.focus(), &main.cmd_Access_TSTAT);
    main.set_visible(true);
    EXPECT_TRUE(main.cmd_Access_TSTAT.click());
    EXPECT_EQ(http.count(L("http://meter/rtdata.htm")), 2);
    EXPECT_EQ(main.focus(), &main.txt_focus);
}

// A threshold that is no number ends the cycle where it is converted; the buttons come back.
TEST_F(AccessCycleTest, NonNumericThresholdEndsTheCycle) {
    for (const char* threshold : {"", "abc", "12kW"}) {
        SCOPED_TRACE(threshold);
        http.clear_requests();
        setup.chk_Disregard_Meter_kW.set_checked(false);
        setup.txt_kW_Threshold.set_text(L(threshold));
        cycle();
        EXPECT_EQ(http.urls(), QStringList{L("http://meter/rtdata.htm")});
        EXPECT_TRUE(main.cmd_Access_TSTAT.enabled());
        EXPECT_TRUE(main.Cmd_Exit.enabled());
        EXPECT_FALSE(dr.Access_Cycle_Busy);

        // With the meter disregarded it is converted in the DR step, whatever the domain says.
        domain_body = L("YES");
        setup.chk_Disregard_Meter_kW.set_checked(true);
        setup.chk_Enable_DR.set_checked(true);
        setup.chk_Disable_TSTAT_HTTP.set_checked(false);
        const QStringList paths = cycle();
        EXPECT_EQ(paths.last(), L("/get?OID4.1.6="));
        EXPECT_FALSE(logged("DR Engaged via Domain"));
        EXPECT_EQ(phase(), Phase::Idle);
        EXPECT_TRUE(main.cmd_Access_TSTAT.enabled());
        EXPECT_TRUE(main.Cmd_Exit.enabled());
        EXPECT_FALSE(dr.Access_Cycle_Busy);

        // Without automation nothing converts it.
        setup.chk_Enable_DR.set_checked(false);
        EXPECT_EQ(cycle().last(), L("/get?OID4.1.9="));
        domain_body = L("NO");
        dr.state.Domain_DR_Signal = false;
    }
}

// An unexpected failure during an event ends the cycle, gives the buttons back and leaves the
// event as it stands.
TEST_F(AccessCycleTest, FailureDuringAnEventGivesTheButtonsBack) {
    enable_dr("50");
    cycle_next_minute();
    ASSERT_EQ(phase(), Phase::Curtailment);
    ASSERT_FALSE(main.Cmd_Exit.enabled());
    setup.txt_ByPass_Temperature.set_text(L("hot"));
    const DR_Event_State before = dr.state;
    // Ends in the running step: the fan state read after it is not made.
    EXPECT_EQ(cycle_next_minute(), (QStringList{L("/get?OID4.3.2.1="), L("/get?OID4.1.3="),
                                                L("/get?OID4.1.6="), L("/get?OID4.1.1=")}));
    EXPECT_EQ(phase(), Phase::Curtailment);
    EXPECT_EQ(dr.state.DR_Countdown, before.DR_Countdown);
    EXPECT_FALSE(dr.state.Abort_Requested);
    EXPECT_TRUE(main.cmd_Access_TSTAT.enabled());
    EXPECT_TRUE(main.Cmd_Exit.enabled());
    EXPECT_FALSE(dr.Access_Cycle_Busy);
}

TEST_F(AccessCycleTest, MeterReadings) {
    struct Case {
        const char* body;
        const char* threshold;
        bool over_before;
        bool over_after;
        const char* log;
        const char* status;
    };
    const Case cases[] = {
        {"<XML><I_KW_DEL>25</I_KW_DEL></XML>", "90", false, true,
         "Meter kW matches or exceeds Demand Threshold!", "Current kW: 90 Threshold kW: 90"},
        {"<XML><I_KW_DEL>25</I_KW_DEL></XML>", "90.5", true, false,
         "Meter kW does NOT exceed Demand Threshold", "Current kW: 90 Threshold kW: 90.5"},
        {"no block", "50", true, true, "Error: Meter Access!", "Current kW: -1 Threshold kW: 50"},
        {"no block", "50", false, false, "Error: Meter Access!", "Current kW: -1 Threshold kW: 50"},
        // A demand below zero counts as a failed read, even below a threshold below zero.
        {"<XML><I_KW_DEL>-10</I_KW_DEL></XML>", "-50", false, false, "Error: Meter Access!",
         "Current kW: -36 Threshold kW: -50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        meter_body = L(c.body);
        setup.txt_kW_Threshold.set_text(L(c.threshold));
        dr.state.kW_Over_Threshold = c.over_before;
        main.txt_Status.set_text(QString());
        cycle();
        EXPECT_EQ(dr.state.kW_Over_Threshold, c.over_after);
        EXPECT_TRUE(logged(c.log));
        EXPECT_EQ(main.txt_Status.text(), L(c.status));
    }
}

TEST_F(AccessCycleTest, MeterFailureIsShownInTheStatusLine) {
    meter_body = L("no block");
    bool shown_during = false;
    http.handler = [&, inner = http.handler](const QString& url) {
        if (url == L("http://domain/dmd_resp.htm"))
            shown_during = main.txt_Status.text() == L("ERROR! VEXAM kW Access Error!");
        return inner(url);
    };
    cycle();
    EXPECT_TRUE(shown_during);
}

TEST_F(AccessCycleTest, DisregardedMeter) {
    setup.chk_Disregard_Meter_kW.set_checked(true);
    dr.state.kW_Over_Threshold = true;
    main.txt_Status.set_text(L("before"));
    std::int16_t kw_during = 0;
    http.during_get = [&] { kw_during = meter.Present_kW; };
    cycle();
    EXPECT_EQ(http.count(L("http://meter/rtdata.htm")), 0);
    EXPECT_EQ(kw_during, -1);
    EXPECT_EQ(meter.Present_kW, -1);
    EXPECT_TRUE(dr.state.kW_Over_Threshold);
    EXPECT_EQ(main.txt_Status.text(), L("before"));
}

TEST_F(AccessCycleTest, DomainAnswers) {
    setup.chk_Disregard_Meter_kW.set_checked(true);
    struct Case {
        const char* body;
        bool before;
        bool after;
        const char* log;
    };
    const Case cases[] = {
        {"YES", false, true, "Domain: DR should be engaged!"},
        {"NO", true, false, "Domain: DR should NOT be engaged."},
        {"maybe", true, true, "Domain: Access Error!"},
        {"maybe", false, false, "Domain: Access Error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        domain_body = L(c.body);
        dr.state.Domain_DR_Signal = c.before;
        main.txt_Automation.set_text(QString());
        cycle();
        EXPECT_EQ(dr.state.Domain_DR_Signal, c.after);
        EXPECT_TRUE(logged(c.log));
        EXPECT_EQ(main.txt_Automation.text(),
                  c.after && !c.before ? L("DR Signal Received from Domain!") : QString());
    }
}

TEST_F(AccessCycleTest, DomainIsNotAskedWhenDisregardedOrWhileAbortIsChecked) {
    setup.chk_Disregard_Meter_kW.set_checked(true);
    domain_body = L("YES");
    setup.chk_Disregard_Domain.set_checked(true);
    cycle();
    setup.chk_Disregard_Domain.set_checked(false);
    setup.chk_Abort_DR.set_checked(true);
    bool abort_shown = false;
    http.during_get = [&] {
        abort_shown = abort_shown || main.txt_Status.text() == L("Checkbox 'Abort DR' is enabled!");
    };
    cycle();
    EXPECT_TRUE(abort_shown);
    EXPECT_EQ(http.count(L("http://domain/dmd_resp.htm")), 0);
    EXPECT_FALSE(dr.state.Domain_DR_Signal);
}

// With periodic access off the automation keeps the value decided while it was on.
TEST_F(AccessCycleTest, AutomationKeepsItsValueWhilePeriodicAccessIsOff) {
    setup.chk_Enable_DR.set_checked(true);
    cycle();  // periodic access off from the start: no automation
    EXPECT_FALSE(dr.state.DR_Automation);

    setup.chk_Disable_TSTAT_HTTP.set_checked(false);
    cycle();
    EXPECT_TRUE(dr.state.DR_Automation);
    setup.chk_Disable_TSTAT_HTTP.set_checked(true);
    setup.chk_Enable_DR.set_checked(false);
    setup.txt_kW_Threshold.set_text(L("0"));
    cycle();
    EXPECT_TRUE(dr.state.DR_Automation);
    EXPECT_EQ(phase(), Phase::Curtailment);
    // The engagement switches periodic access back on.
    EXPECT_FALSE(setup.chk_Disable_TSTAT_HTTP.checked());
    EXPECT_TRUE(main.Tstat_Access_Timer.enabled());
}

}  // namespace
}  // namespace dra::test
