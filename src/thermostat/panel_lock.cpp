#include "thermostat/panel_lock.h"

#include "forms/main_form.h"
#include "forms/setup_form.h"

namespace dra {

void PanelLock::sub_Lock_Control_Panel() {
    set_all(false);
}

void PanelLock::sub_Unlock_Control_Panel() {
    set_all(true);
}

void PanelLock::set_all(bool enabled) {
    MainForm& m = m_main;
    SetupForm& st = m_setup;
    m.chk_Get_Inside_Temperature.set_enabled(enabled);
    m.chk_Get_HVAC_Mode.set_enabled(enabled);
    m.chk_Get_HVAC_State.set_enabled(enabled);
    m.chk_Get_Fan_Mode.set_enabled(enabled);
    m.chk_Get_Fan_State.set_enabled(enabled);
    m.chk_Current_Cool_Setback.set_enabled(enabled);
    m.chk_Get_Current_Class.set_enabled(enabled);
    m.chk_Get_Current_Period.set_enabled(enabled);
    m.chk_Current_Heat_Setback.set_enabled(enabled);
    m.chk_Get_Device_Name.set_enabled(enabled);
    m.chk_Get_Model.set_enabled(enabled);
    st.chk_Disable_TSTAT_HTTP.set_enabled(enabled);
    m.chk_Set_HVAC_Mode.set_enabled(enabled);
    for (int i = 0; i < m.OptionHVAC_Mode.size(); ++i) m.OptionHVAC_Mode[i].set_enabled(enabled);
    m.chk_Set_Fan_Mode.set_enabled(enabled);
    for (int i = 0; i < m.Option_Fan.size(); ++i) m.Option_Fan[i].set_enabled(enabled);
    st.chk_Disregard_Meter_kW.set_enabled(enabled);
    st.chk_Disregard_Domain.set_enabled(enabled);
    st.txt_Domain.set_enabled(enabled);
    st.cmd_Save.set_enabled(enabled);
    st.chk_Enable_DR.set_enabled(enabled);
}

}  // namespace dra
