#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/virtual_event_loop.h"
#include "thermostat/panel_lock.h"

#include <gtest/gtest.h>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

// Records every change of any property, in order.
class ChangeRecorder : public ControlListener {
public:
    void property_changed(const Control& c, Prop p, const QVariant& v) override {
        changes.push_back(c.path() + QLatin1Char(' ') + QString::fromLatin1(prop_name(p)) +
                          QLatin1Char('=') + v.toString());
    }
    void list_item_added(const Control&, const QString&) override {}
    void list_cleared(const Control&) override {}
    std::vector<QString> changes;
};

const char* const kOrder[] = {
    "frmVEXA_TStat.chk_Get_Inside_Temperature",
    "frmVEXA_TStat.chk_Get_HVAC_Mode",
    "frmVEXA_TStat.chk_Get_HVAC_State",
    "frmVEXA_TStat.chk_Get_Fan_Mode",
    "frmVEXA_TStat.chk_Get_Fan_State",
    "frmVEXA_TStat.chk_Current_Cool_Setback",
    "frmVEXA_TStat.chk_Get_Current_Class",
    "frmVEXA_TStat.chk_Get_Current_Period",
    "frmVEXA_TStat.chk_Current_Heat_Setback",
    "frmVEXA_TStat.chk_Get_Device_Name",
    "frmVEXA_TStat.chk_Get_Model",
    "frm_Setup.chk_Disable_TSTAT_HTTP",
    "frmVEXA_TStat.chk_Set_HVAC_Mode",
    "frmVEXA_TStat.OptionHVAC_Mode[0]",
    "frmVEXA_TStat.OptionHVAC_Mode[1]",
    "frmVEXA_TStat.OptionHVAC_Mode[2]",
    "frmVEXA_TStat.OptionHVAC_Mode[3]",
    "frmVEXA_TStat.chk_Set_Fan_Mode",
    "frmVEXA_TStat.Option_Fan[0]",
    "frmVEXA_TStat.Option_Fan[1]",
    "frmVEXA_TStat.Option_Fan[2]",
    "frm_Setup.chk_Disregard_Meter_kW",
    "frm_Setup.chk_Disregard_Domain",
    "frm_Setup.txt_Domain",
    "frm_Setup.cmd_Save",
    "frm_Setup.chk_Enable_DR",
};

std::vector<QString> expected_changes(const char* value) {
    std::vector<QString> out;
    for (const char* path : kOrder) out.push_back(L(path) + L(" enabled=") + L(value));
    return out;
}

class PanelLockTest : public ::testing::Test {
protected:
    PanelLockTest() {
        main.add_listener(&recorder);
        setup.add_listener(&recorder);
    }
    ~PanelLockTest() override {
        main.remove_listener(&recorder);
        setup.remove_listener(&recorder);
    }
    VirtualEventLoop loop;
    MainForm main{loop};
    SetupForm setup;
    PanelLock lock{main, setup};
    ChangeRecorder recorder;
};

TEST_F(PanelLockTest, LockAndUnlockTouchTheSameControlsInOrder) {
    lock.sub_Lock_Control_Panel();
    EXPECT_EQ(recorder.changes, expected_changes("false"));
    recorder.changes.clear();
    lock.sub_Unlock_Control_Panel();
    EXPECT_EQ(recorder.changes, expected_changes("true"));
}

TEST_F(PanelLockTest, TwiceIsOnce) {
    lock.sub_Lock_Control_Panel();
    recorder.changes.clear();
    lock.sub_Lock_Control_Panel();
    EXPECT_TRUE(recorder.changes.empty());
    for (const char* path : kOrder) {
        const QString p = L(path);
        Form& f = p.startsWith(L("frm_Setup.")) ? static_cast<Form&>(setup) : main;
        bool found = false;
        for (Control* c : f.controls())
            if (c->path() == p) {
                found = true;
                EXPECT_FALSE(c->enabled()) << path;
            }
        EXPECT_TRUE(found) << path;
    }
}

TEST_F(PanelLockTest, ValuesStayAndOtherFieldsStayEditable) {
    main.chk_Get_Model.set_checked(false);
    main.OptionHVAC_Mode[2].set_selected(true);
    setup.txt_Domain.set_text(L("dom.example/dr.htm"));
    recorder.changes.clear();
    lock.sub_Lock_Control_Panel();
    EXPECT_EQ(recorder.changes.size(), std::size(kOrder));  // enabled flags only
    EXPECT_FALSE(main.chk_Get_Model.checked());
    EXPECT_EQ(main.OptionHVAC_Mode.selected_index(), 2);
    EXPECT_EQ(setup.txt_Domain.text(), L("dom.example/dr.htm"));
    EXPECT_FALSE(setup.txt_Domain.type_text(L("x")));
    EXPECT_TRUE(setup.txt_kW_Threshold.enabled());
    EXPECT_TRUE(setup.txt_Cooling_Setpoint.enabled());
    EXPECT_TRUE(setup.chk_Abort_DR.enabled());
    EXPECT_TRUE(main.cmd_Access_TSTAT.enabled());
}

TEST_F(PanelLockTest, UnlockEnablesWhatWasDisabledBefore) {
    setup.cmd_Save.set_enabled(false);
    main.Option_Fan[1].set_enabled(false);
    lock.sub_Lock_Control_Panel();
    lock.sub_Unlock_Control_Panel();
    EXPECT_TRUE(setup.cmd_Save.enabled());
    EXPECT_TRUE(main.Option_Fan[1].enabled());
}

}  // namespace
}  // namespace dra
