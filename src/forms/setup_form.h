#pragma once

#include "platform/form.h"

namespace dra {

// The setup window frm_Setup as a model. Its fields are the run-time settings: every part reads
// the field it needs when it needs it.
class SetupForm : public Form {
public:
    SetupForm();

    Frame Frame_Demand_Config;
    CheckBox chk_Enable_DR, chk_Disable_TSTAT_HTTP, chk_Abort_DR, chk_Disregard_Meter_kW,
        chk_Disregard_Domain;
    Label lbl_Domain;
    TextBox txt_Domain;
    Label lbl_Periodicity;
    TextBox txt_Access_Periodicity;
    SpinControl UpDown_Access_Periodicity;
    Label lbl_Threshold;
    TextBox txt_kW_Threshold;
    Label lbl_Compressor_Off_Time;
    TextBox txt_Compressor_OFF_Duration;
    SpinControl UpDownCompressor_OFF;
    Label lbl_Compressor_On_Time;
    TextBox txt_Compressor_ON_Duration;
    SpinControl UpDownCompressor_ON;
    Label lbl_ByPass;
    TextBox txt_ByPass_Temperature;
    SpinControl UpDown_Bypass;
    Label lbl_Cooling_setpoint;
    TextBox txt_Cooling_Setpoint;
    SpinControl UpDown_Cooling_Setpoint;

    Frame Frame2;
    Label Label1;
    TextBox txt_VEXA_IPAddress;
    Label Label2;
    TextBox txt_VEXA_UserName;
    Label Label3;
    TextBox txt_VEXA_Password;

    Frame Frame1;
    Label lbl_IP_Address;
    TextBox txt_Tstat_IPAddress;
    Label lbl_UserName;
    TextBox txt_Tstat_UserName;
    Label lbl_VEXA_Password;
    TextBox txt_Tstat_Password;

    Button cmd_Save, cmd_Close;
    // An addition below Save and Close: opens the OpenADR window. Left out of the trace.
    Button cmd_OpenADR;
    // Additions: the folder the settings and the history live in, and the XDG autostart entry.
    // Left out of the trace.
    Label lbl_Program_Folder;
    CheckBox chk_Start_At_Login;
    // An addition: opens the MQTT window. Left out of the trace.
    Button cmd_MQTT;
    // An addition: the occupants' side of an event, section [COMFORT]; an empty box is the
    // key's default. Left out of the trace.
    Frame Frame_Comfort;
    Label lbl_Override_Hold;
    TextBox txt_Override_Hold_Min;
    Label lbl_Precool_Degrees;
    TextBox txt_Precool_Degrees;
    Label lbl_Precool_Min;
    TextBox txt_Precool_Min;
    Label lbl_Precool_Floor;
    TextBox txt_Precool_Floor;
};

}  // namespace dra
