#include "forms/setup_form.h"

#include "platform/text.h"

#include <utility>

namespace dra {

namespace {
const TextBoxStyle kReadOnly{true, false, 0};
const TextBoxStyle kUserName{false, false, 20};
const TextBoxStyle kPassword{false, true, 20};
}  // namespace

SetupForm::SetupForm()
    : Form(s("frm_Setup"), s("Setup"), 7860, 7200),
      Frame_Demand_Config(*this, s("Frame_Demand_Config"), s("Demand Reduction Operation ")),
      chk_Enable_DR(*this, s("chk_Enable_DR"), s("Enable Demand Response"), false),
      chk_Disable_TSTAT_HTTP(*this, s("chk_Disable_TSTAT_HTTP"), s("Disable Periodic Access"),
                             true),
      chk_Abort_DR(*this, s("chk_Abort_DR"), s("Abort Demand Response"), false),
      chk_Disregard_Meter_kW(*this, s("chk_Disregard_Meter_kW"), s("Disregard Meter kW"), false),
      chk_Disregard_Domain(*this, s("chk_Disregard_Domain"), s("Disregard Domain"), false),
      lbl_Domain(*this, s("lbl_Domain"), s("Domain:")),
      txt_Domain(*this, s("txt_Domain"), s("localhost/dmd_resp.htm")),
      lbl_Periodicity(*this, s("lbl_Periodicity"), s("Access Time (mins):")),
      txt_Access_Periodicity(*this, s("txt_Access_Periodicity"), s("1"), kReadOnly),
      UpDown_Access_Periodicity(*this, s("UpDown_Access_Periodicity"), 1, 1, 1, 100),
      lbl_Threshold(*this, s("lbl_Threshold"), s("kW Threshold:")),
      txt_kW_Threshold(*this, s("txt_kW_Threshold"), s("1")),
      lbl_Compressor_Off_Time(*this, s("lbl_Compressor_Off_Time"),
                              s("Compressor 'Off' Duration (mins):")),
      txt_Compressor_OFF_Duration(*this, s("txt_Compressor_OFF_Duration"), s("5"), kReadOnly),
      UpDownCompressor_OFF(*this, s("UpDownCompressor_OFF"), 5, 5, 5, 60),
      lbl_Compressor_On_Time(*this, s("lbl_Compressor_On_Time"),
                             s("Compressor 'On' Duration (mins):")),
      txt_Compressor_ON_Duration(*this, s("txt_Compressor_ON_Duration"), s("3"), kReadOnly),
      UpDownCompressor_ON(*this, s("UpDownCompressor_ON"), 3, 3, 3, 60),
      lbl_ByPass(*this, s("lbl_ByPass"), s("Emergency By Pass Temperature:")),
      txt_ByPass_Temperature(*this, s("txt_ByPass_Temperature"), s("90"), kReadOnly),
      UpDown_Bypass(*this, s("UpDown_Bypass"), 90, 1, 80, 110),
      lbl_Cooling_setpoint(*this, s("lbl_Cooling_setpoint"), s("Cooling Setpoint")),
      txt_Cooling_Setpoint(*this, s("txt_Cooling_Setpoint"), s("82"), TextBoxStyle{true, false, 2}),
      UpDown_Cooling_Setpoint(*this, s("UpDown_Cooling_Setpoint"), 82, 1, 70, 94),
      Frame2(*this, s("Frame2"), s("Meter Connection ")),
      Label1(*this, s("Label1"), s("IP Address  http://")),
      txt_VEXA_IPAddress(*this, s("txt_VEXA_IPAddress"), QString(), TextBoxStyle{},
                         s("Enter IP Address of Meter")),
      Label2(*this, s("Label2"), s("User Name")),
      txt_VEXA_UserName(*this, s("txt_VEXA_UserName"), QString(), kUserName,
                        s("Enter Meter's User Name")),
      Label3(*this, s("Label3"), s("Password")),
      txt_VEXA_Password(*this, s("txt_VEXA_Password"), QString(), kPassword,
                        s("Enter Meter's Password")),
      Frame1(*this, s("Frame1"), s("Thermostat Connection ")),
      lbl_IP_Address(*this, s("lbl_IP_Address"), s("IP Address  http://")),
      txt_Tstat_IPAddress(*this, s("txt_Tstat_IPAddress"), QString(), TextBoxStyle{},
                          s("Enter IP Address of Meter")),
      lbl_UserName(*this, s("lbl_UserName"), s("User Name")),
      txt_Tstat_UserName(*this, s("txt_Tstat_UserName"), QString(), kUserName,
                         s("Enter Meter's User Name")),
      lbl_VEXA_Password(*this, s("lbl_VEXA_Password"), s("Password")),
      txt_Tstat_Password(*this, s("txt_Tstat_Password"), QString(), kPassword,
                         s("Enter Meter's Password")),
      cmd_Save(*this, s("cmd_Save"), s("Save")),
      cmd_Close(*this, s("cmd_Close"), s("Close")),
      cmd_OpenADR(*this, s("cmd_OpenADR"), s("OpenADR...")),
      lbl_Program_Folder(*this, s("lbl_Program_Folder"), QString()),
      chk_Start_At_Login(*this, s("chk_Start_At_Login"), s("Start when I log in"), false),
      cmd_MQTT(*this, s("cmd_MQTT"), s("MQTT...")),
      Frame_Comfort(*this, s("Frame_Comfort"), s("Comfort ")),
      lbl_Override_Hold(*this, s("lbl_Override_Hold"), s("Hold (mins):")),
      txt_Override_Hold_Min(*this, s("txt_Override_Hold_Min"), QString(),
                            TextBoxStyle{false, false, 5},
                            s("Minutes without DR after an occupant override (default 240)")),
      lbl_Precool_Degrees(*this, s("lbl_Precool_Degrees"), s("Precool by (F):")),
      txt_Precool_Degrees(
          *this, s("txt_Precool_Degrees"), QString(), TextBoxStyle{false, false, 2},
          s("Degrees the cooling setpoint goes down before an OpenADR event (0: off)")),
      lbl_Precool_Min(*this, s("lbl_Precool_Min"), s("Precool (mins):")),
      txt_Precool_Min(*this, s("txt_Precool_Min"), QString(), TextBoxStyle{false, false, 3},
                      s("Minutes of precooling before an OpenADR event's start (0: off)")),
      lbl_Precool_Floor(*this, s("lbl_Precool_Floor"), s("Floor (F):")),
      txt_Precool_Floor(*this, s("txt_Precool_Floor"), QString(), TextBoxStyle{false, false, 2},
                        s("Lowest cooling setpoint precooling sets (default 72)")) {
    Frame_Demand_Config.place(120, 120, 7500, 3480);
    chk_Enable_DR.place(300, 420, 3400, 255);
    chk_Disable_TSTAT_HTTP.place(300, 720, 3400, 255);
    chk_Abort_DR.place(300, 1020, 3400, 255);
    chk_Disregard_Meter_kW.place(3900, 420, 3500, 255);
    chk_Disregard_Domain.place(3900, 720, 3500, 255);
    lbl_Domain.place(3900, 1035, 900, 255);
    txt_Domain.place(4800, 1005, 2640, 285);

    struct Row {
        Label* label;
        TextBox* text;
        SpinControl* spin;
    };
    const Row rows[] = {
        {&lbl_Periodicity, &txt_Access_Periodicity, &UpDown_Access_Periodicity},
        {&lbl_Threshold, &txt_kW_Threshold, nullptr},
        {&lbl_Compressor_Off_Time, &txt_Compressor_OFF_Duration, &UpDownCompressor_OFF},
        {&lbl_Compressor_On_Time, &txt_Compressor_ON_Duration, &UpDownCompressor_ON},
        {&lbl_ByPass, &txt_ByPass_Temperature, &UpDown_Bypass},
        {&lbl_Cooling_setpoint, &txt_Cooling_Setpoint, &UpDown_Cooling_Setpoint},
    };
    for (int i = 0; i < 6; ++i) {
        const int top = 1440 + i * 345;
        rows[i].label->place(300, top + 30, 3600, 255);
        rows[i].text->place(4000, top, 900, 285);
        if (rows[i].spin) rows[i].spin->place(4900, top, 255, 285);
    }

    Frame2.place(120, 3720, 3700, 1800);
    Label1.place(240, 4020, 1700, 255);
    txt_VEXA_IPAddress.place(1950, 3990, 1750, 285);
    Label2.place(240, 4410, 1700, 255);
    txt_VEXA_UserName.place(1950, 4380, 1750, 285);
    Label3.place(240, 4800, 1700, 255);
    txt_VEXA_Password.place(1950, 4770, 1750, 285);

    Frame1.place(3920, 3720, 3700, 1800);
    lbl_IP_Address.place(4040, 4020, 1700, 255);
    txt_Tstat_IPAddress.place(5750, 3990, 1750, 285);
    lbl_UserName.place(4040, 4410, 1700, 255);
    txt_Tstat_UserName.place(5750, 4380, 1750, 285);
    lbl_VEXA_Password.place(4040, 4800, 1700, 255);
    txt_Tstat_Password.place(5750, 4770, 1750, 285);

    cmd_Save.place(4500, 5760, 1455, 420);
    cmd_Close.place(6165, 5760, 1455, 420);
    cmd_OpenADR.place(6165, 6300, 1455, 420);
    cmd_OpenADR.mark_addition();
    chk_Start_At_Login.place(240, 5820, 3900, 255);
    chk_Start_At_Login.mark_addition();
    lbl_Program_Folder.place(240, 6300, 5800, 480);
    lbl_Program_Folder.mark_addition();
    // The free corner right of the spin controls: the folder line fills the bottom row.
    cmd_MQTT.place(6165, 3030, 1455, 420);
    cmd_MQTT.mark_addition();

    // Right of the spin controls, above the MQTT button.
    Frame_Comfort.place(5300, 1380, 2240, 1600);
    Frame_Comfort.mark_addition();
    const std::pair<Label*, TextBox*> comfort[] = {{&lbl_Override_Hold, &txt_Override_Hold_Min},
                                                   {&lbl_Precool_Degrees, &txt_Precool_Degrees},
                                                   {&lbl_Precool_Min, &txt_Precool_Min},
                                                   {&lbl_Precool_Floor, &txt_Precool_Floor}};
    for (int i = 0; i < 4; ++i) {
        const int top = 1650 + i * 320;
        comfort[i].first->place(5400, top + 30, 1500, 255);
        comfort[i].second->place(6920, top, 540, 285);
        comfort[i].first->mark_addition();
        comfort[i].second->mark_addition();
        QString name = comfort[i].first->text();
        name.chop(1);  // the colon
        comfort[i].second->set_accessible_name(name);
    }
}

}  // namespace dra
