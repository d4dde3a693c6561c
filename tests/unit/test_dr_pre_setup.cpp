#include "test_dr_fixture.h"

namespace dra::test {
namespace {

class DrPreSetupTest : public DrFixture {
protected:
    const char* const kRecordKeys[10] = {
        "ORIG_FAN_MODE",     "DRD_DATE",      "ORIG_HVAC_MODE", "ORIG_INSIDE_TEMP",
        "ORIG_COOL_SETBACK", "DR_START_TIME", "DR_END_TIME",    "POST_COOL_SETBACK",
        "POST_INSIDE_TEMP",  "POST_FAN_MODE"};
};

// Each refusal shows its box, leaves the panel unlocked and the event idle, and shows the box
// again in the next due cycle.
TEST_F(DrPreSetupTest, RefusalsShowTheirBox) {
    struct Case {
        const char* hvac;
        const char* fan;
        bool refuse_fan_write;
        PreDrRefusal refusal;
        const char* box;
        const char* orig_fan_mode;  // ORIG_FAN_MODE afterwards
        const char* log;            // a line the setup logs, or null
    };
    const Case cases[] = {
        {"1", "1", false, PreDrRefusal::HvacOff,
         "HVAC Mode Error! A/C is in OFF Mode. Demand Response Pre-Setup Failed!", "", nullptr},
        {"2", "1", false, PreDrRefusal::HvacHeat,
         "HVAC Mode Error! HVAC in HEAT Mode. Demand Response Pre-Setup Failed!", "", nullptr},
        {"0", "1", false, PreDrRefusal::NotCool,
         "HVAC Mode Error! A/C is not in COOL Mode. Demand Response Pre-Setup Failed!", "",
         nullptr},
        {"7", "1", false, PreDrRefusal::NotCool,
         "HVAC Mode Error! A/C is not in COOL Mode. Demand Response Pre-Setup Failed!", "",
         nullptr},
        {"3", "0", false, PreDrRefusal::FanModeNotAvailable,
         "FAN Mode Error! FAN Mode not available. Demand Response Pre-Setup Failed!", "0",
         "ERROR FAN MODE: 0"},
        {"4", "4", false, PreDrRefusal::FanModeNotAvailable,
         "FAN Mode Error! FAN Mode not available. Demand Response Pre-Setup Failed!", "4",
         "ERROR FAN MODE: 4"},
        {"3", "1", true, PreDrRefusal::FanNotSetOn,
         "FAN Mode Error! FAN could not be set to 'ON'. Demand Response Pre-Setup Failed!", "1",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        SCOPED_TRACE(c.hvac);
        QFile::remove(ini.Ini_File_Path);
        shown.clear();
        tstat.oids[L("4.1.1")] = L(c.hvac);
        tstat.oids[L("4.1.3")] = L(c.fan);
        tstat.refused.clear();
        if (c.refuse_fan_write) tstat.refused.insert(L("4.1.3"));

        main.List1.clear();
        EXPECT_EQ(refusal_of(dr.fnc_Pre_DR_Setup()), c.refusal);
        if (c.log) {
            EXPECT_TRUE(logged(c.log));
        }
        EXPECT_FALSE(dr.state.Pre_DR_Done);
        EXPECT_TRUE(main.chk_Get_HVAC_Mode.enabled());
        EXPECT_EQ(rovo("ORIG_FAN_MODE"), L(c.orig_fan_mode));
        for (int k = 1; k < 10; ++k) EXPECT_EQ(rovo(kRecordKeys[k]), QString()) << kRecordKeys[k];

        // Through the access cycle: the box, each due cycle again.
        enable_dr("0");
        cycle_next_minute();
        cycle_next_minute();
        EXPECT_EQ(phase(), Phase::Idle);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].first, L(c.box));
        EXPECT_EQ(shown[0].second, MsgIcon::Stop);
        EXPECT_TRUE(main.Cmd_Exit.enabled());
        EXPECT_TRUE(tray.ops.isEmpty());
    }
}

TEST_F(DrPreSetupTest, CoolWithTheFanInAutoSwitchesTheFanOn) {
    EXPECT_EQ(mode_of(dr.fnc_Pre_DR_Setup()), 1);
    EXPECT_EQ(tstat.requests, (QStringList{L("/get?OID4.1.1="), L("/get?OID4.1.3="),
                                           L("/pdp?OID4.1.3=2&submit=Submit"),
                                           L("/get?OID4.3.2.1="), L("/get?OID4.1.6=")}));
    EXPECT_TRUE(logged("PRE_ROVO: Setting FAN to ON"));
    EXPECT_EQ(values.Current_Fan_Mode, 2);  // the command's reply is decoded
    EXPECT_TRUE(dr.state.Pre_DR_Done);
    EXPECT_FALSE(dr.state.Setback_Applied);
    EXPECT_EQ(dr.state.Orig_HVAC_Mode, 3);
    EXPECT_EQ(dr.state.Orig_Fan_Mode, 1);
    EXPECT_EQ(dr.state.Orig_Cool_Setback, 780);
    EXPECT_EQ(rovo("ORIG_FAN_MODE"), L("1"));
    EXPECT_EQ(rovo("DRD_DATE"), general_date(loop.now()));
    EXPECT_EQ(rovo("ORIG_HVAC_MODE"), L("3"));
    EXPECT_EQ(rovo("ORIG_INSIDE_TEMP"), L("76.5"));
    EXPECT_EQ(rovo("ORIG_COOL_SETBACK"), L("780"));
    for (const char* key :
         {"DR_END_TIME", "POST_COOL_SETBACK", "POST_INSIDE_TEMP", "POST_FAN_MODE"})
        EXPECT_EQ(rovo(key), L("-1")) << key;
    // Locked, the setup's switches included.
    EXPECT_FALSE(main.chk_Get_Inside_Temperature.enabled());
    EXPECT_FALSE(main.Option_Fan[2].enabled());
    EXPECT_FALSE(setup.chk_Enable_DR.enabled());
    EXPECT_FALSE(setup.txt_Domain.enabled());
    // Five reads, each followed by its pause.
    EXPECT_GE(loop.elapsed_ms(), 5000);
    EXPECT_LT(loop.elapsed_ms(), 6000);

    // Once prepared, it does nothing until the completion.
    tstat.requests.clear();
    EXPECT_EQ(refusal_of(dr.fnc_Pre_DR_Setup()), PreDrRefusal::Unknown);
    EXPECT_TRUE(tstat.requests.isEmpty());
}

TEST_F(DrPreSetupTest, SuccessResults) {
    struct Case {
        const char* hvac;
        const char* fan;
        bool fan_read_fails;
        std::int16_t result;
        bool fan_command;
    };
    const Case cases[] = {
        {"4", "2", false, 2, false}, {"3", "2", false, 2, false}, {"4", "3", false, 3, true},
        {"3", "1", true, 3, false},  {"4", "1", true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        dr.state.Pre_DR_Done = false;
        tstat.requests.clear();
        tstat.oids[L("4.1.1")] = L(c.hvac);
        tstat.oids[L("4.1.3")] = L(c.fan);
        tstat.failing.clear();
        if (c.fan_read_fails) tstat.failing.insert(L("/get?OID4.1.3="));
        EXPECT_EQ(mode_of(dr.fnc_Pre_DR_Setup()), c.result);
        EXPECT_EQ(tstat.requests.contains(L("/pdp?OID4.1.3=2&submit=Submit")), c.fan_command);
        EXPECT_EQ(dr.state.Orig_Fan_Mode, c.fan_read_fails ? -1 : QString(L(c.fan)).toShort());
        EXPECT_TRUE(dr.state.Pre_DR_Done);
    }
}

// A failed HVAC mode read checks the mode decoded last; a failed temperature read leaves the
// last temperature in the record. (A failed setback read refuses the event:
// test_dr_left_raised.cpp.)
TEST_F(DrPreSetupTest, FailedReadsUseWhatWasDecodedBefore) {
    values.Current_HVAC_Mode = 4;
    values.Inside_Temperature = 77.25f;
    tstat.failing = {L("/get?OID4.1.1="), L("/get?OID4.3.2.1=")};
    EXPECT_EQ(mode_of(dr.fnc_Pre_DR_Setup()), 1);
    EXPECT_EQ(rovo("ORIG_HVAC_MODE"), L("4"));
    EXPECT_EQ(rovo("ORIG_INSIDE_TEMP"), L("77.25"));
    EXPECT_EQ(rovo("ORIG_COOL_SETBACK"), L("780"));
    EXPECT_EQ(dr.state.Orig_Cool_Setback, 780);
}

// A failed HVAC mode read with no mode decoded yet is refused as not COOL.
TEST_F(DrPreSetupTest, NoHvacModeEverDecodedIsRefused) {
    tstat.failing = {L("/get?OID4.1.1=")};
    EXPECT_EQ(refusal_of(dr.fnc_Pre_DR_Setup()), PreDrRefusal::NotCool);
    EXPECT_EQ(dr.state.Orig_HVAC_Mode, 0);
}

// Every refusal with the number people see for it (the history, the MQTT event) and its box.
TEST_F(DrPreSetupTest, EachRefusalHasItsNumberAndBox) {
    struct Case {
        PreDrRefusal refusal;
        std::int16_t code;
        const char* box;
    };
    const Case cases[] = {
        {PreDrRefusal::Unknown, -1, "Unknown Error! Demand Response Pre-Setup Failed!"},
        {PreDrRefusal::NotCool, -2,
         "HVAC Mode Error! A/C is not in COOL Mode. Demand Response Pre-Setup Failed!"},
        {PreDrRefusal::FanModeNotAvailable, -3,
         "FAN Mode Error! FAN Mode not available. Demand Response Pre-Setup Failed!"},
        {PreDrRefusal::FanNotSetOn, -4,
         "FAN Mode Error! FAN could not be set to 'ON'. Demand Response Pre-Setup Failed!"},
        {PreDrRefusal::SetpointUnknown, -6,
         "COOL Setpoint Error! Original COOL Setpoint unknown. Demand Response Pre-Setup "
         "Failed!"},
        {PreDrRefusal::RecordNotSaved, -7,
         "Settings Error! DR record could not be saved. Demand Response Pre-Setup Failed!"},
        {PreDrRefusal::HvacOff, -20,
         "HVAC Mode Error! A/C is in OFF Mode. Demand Response Pre-Setup Failed!"},
        {PreDrRefusal::HvacHeat, -21,
         "HVAC Mode Error! HVAC in HEAT Mode. Demand Response Pre-Setup Failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        EXPECT_EQ(pre_dr_refusal_code(c.refusal), c.code);
        EXPECT_EQ(pre_dr_refusal_text(c.refusal), L(c.box));
        shown.clear();
        dr.sub_Show_Pre_DR_Error(c.refusal);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].first, L(c.box));
        EXPECT_EQ(shown[0].second, MsgIcon::Stop);
    }
}

}  // namespace
}  // namespace dra::test
