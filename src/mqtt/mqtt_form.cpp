#include "mqtt/mqtt_form.h"

#include "platform/text.h"

namespace dra {

MqttForm::MqttForm()
    : Form(s("frm_MQTT"), s("MQTT"), 7860, 7020),
      chk_MQTT_Enabled(*this, s("chk_MQTT_Enabled"), s("Enable MQTT"), false),
      lbl_Broker(*this, s("lbl_Broker"), s("Broker:")),
      txt_Broker(*this, s("txt_Broker"), QString(), TextBoxStyle{}, s("host:port")),
      chk_MQTT_TLS(*this, s("chk_MQTT_TLS"), s("TLS"), false),
      lbl_MQTT_CA(*this, s("lbl_MQTT_CA"), s("Broker authority (CA):")),
      txt_MQTT_CA(*this, s("txt_MQTT_CA"), QString(), TextBoxStyle{}, s("PEM file")),
      lbl_MQTT_Cert(*this, s("lbl_MQTT_Cert"), s("Client certificate:")),
      txt_MQTT_Cert(*this, s("txt_MQTT_Cert"), QString(), TextBoxStyle{}, s("PEM file")),
      lbl_MQTT_Key(*this, s("lbl_MQTT_Key"), s("Client key:")),
      txt_MQTT_Key(*this, s("txt_MQTT_Key"), QString(), TextBoxStyle{}, s("PEM file")),
      lbl_MQTT_User(*this, s("lbl_MQTT_User"), s("User name:")),
      txt_MQTT_User(*this, s("txt_MQTT_User"), QString()),
      lbl_MQTT_Pass(*this, s("lbl_MQTT_Pass"), s("Password:")),
      txt_MQTT_Pass(*this, s("txt_MQTT_Pass"), QString(), TextBoxStyle{false, true, 0}),
      lbl_Site_ID(*this, s("lbl_Site_ID"), s("Site ID:")),
      txt_Site_ID(*this, s("txt_Site_ID"), QString(), TextBoxStyle{},
                  s("Empty: the thermostat's device name")),
      lbl_Topic_Prefix(*this, s("lbl_Topic_Prefix"), s("Topic prefix:")),
      txt_Topic_Prefix(*this, s("txt_Topic_Prefix"), QString(), TextBoxStyle{},
                       s("Empty: drclient")),
      lbl_Groups(*this, s("lbl_Groups"), s("Groups:")),
      txt_Groups(*this, s("txt_Groups"), QString(), TextBoxStyle{}, s("north, schools")),
      chk_HA_Discovery(*this, s("chk_HA_Discovery"), s("Home Assistant discovery"), false),
      lbl_HA_Prefix(*this, s("lbl_HA_Prefix"), s("Discovery prefix:")),
      txt_HA_Prefix(*this, s("txt_HA_Prefix"), QString(), TextBoxStyle{},
                    s("Empty: homeassistant")),
      lbl_MQTT_State(*this, s("lbl_MQTT_State"), s("off")),
      lbl_MQTT_Error(*this, s("lbl_MQTT_Error"), QString()),
      cmd_MQTT_Save(*this, s("cmd_MQTT_Save"), s("Save")),
      cmd_MQTT_Close(*this, s("cmd_MQTT_Close"), s("Close")) {
    set_visible(false);
    chk_MQTT_Enabled.place(240, 180, 3000, 255);
    chk_MQTT_TLS.place(4000, 180, 3000, 255);
    struct Row {
        Label* label;
        TextBox* text;
        const char* name;  // what a screen reader says for the box
    };
    const Row rows[] = {{&lbl_Broker, &txt_Broker, "MQTT broker address"},
                        {&lbl_MQTT_CA, &txt_MQTT_CA, "Broker authority (CA) file"},
                        {&lbl_MQTT_Cert, &txt_MQTT_Cert, "Client certificate file"},
                        {&lbl_MQTT_Key, &txt_MQTT_Key, "Client key file"},
                        {&lbl_MQTT_User, &txt_MQTT_User, "MQTT user name"},
                        {&lbl_MQTT_Pass, &txt_MQTT_Pass, "MQTT password"},
                        {&lbl_Site_ID, &txt_Site_ID, "Site ID"},
                        {&lbl_Topic_Prefix, &txt_Topic_Prefix, "Topic prefix"},
                        {&lbl_Groups, &txt_Groups, "Groups of this site"}};
    int top = 540;
    for (const Row& r : rows) {
        r.label->place(240, top + 30, 1900, 255);
        r.text->place(2200, top, 5400, 285);
        r.text->set_accessible_name(s(r.name));
        top += 360;
    }
    chk_HA_Discovery.place(240, top + 30, 3000, 255);
    lbl_HA_Prefix.place(3400, top + 30, 1700, 255);
    txt_HA_Prefix.place(5100, top, 2500, 285);
    txt_HA_Prefix.set_accessible_name(s("Home Assistant discovery prefix"));
    top += 480;
    lbl_MQTT_State.place(240, top, 7360, 255);
    lbl_MQTT_Error.place(240, top + 330, 7360, 255);
    cmd_MQTT_Save.place(4500, top + 780, 1455, 420);
    cmd_MQTT_Close.place(6165, top + 780, 1455, 420);
}

}  // namespace dra
