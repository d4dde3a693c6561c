#include "oadr/oadr_form.h"

#include "platform/text.h"

namespace dra {

OadrForm::OadrForm()
    : Form(s("frm_OpenADR"), s("OpenADR"), 7860, 6600),
      chk_OADR_Enabled(*this, s("chk_OADR_Enabled"), s("Enable OpenADR"), false),
      lbl_VTN_URL(*this, s("lbl_VTN_URL"), s("VTN URL:")),
      txt_VTN_URL(*this, s("txt_VTN_URL"), QString(), TextBoxStyle{},
                  s("http://host:port/OpenADR2/Simple/2.0b")),
      lbl_VEN_Name(*this, s("lbl_VEN_Name"), s("VEN name:")),
      txt_VEN_Name(*this, s("txt_VEN_Name"), QString()),
      lbl_Poll(*this, s("lbl_Poll"), s("Poll (s):")),
      txt_Poll(*this, s("txt_Poll"), QString(), TextBoxStyle{}, s("Empty: as the VTN asks")),
      lbl_Cert(*this, s("lbl_Cert"), s("Client certificate:")),
      txt_Cert(*this, s("txt_Cert"), QString(), TextBoxStyle{}, s("PEM file")),
      lbl_Key(*this, s("lbl_Key"), s("Client key:")),
      txt_Key(*this, s("txt_Key"), QString(), TextBoxStyle{}, s("PEM file")),
      lbl_CA(*this, s("lbl_CA"), s("VTN authority (CA):")),
      txt_CA(*this, s("txt_CA"), QString(), TextBoxStyle{}, s("PEM file")),
      lbl_State(*this, s("lbl_State"), s("not registered")),
      lbl_Events(*this, s("lbl_Events"), s("Events: ID | status | start | duration | level | opt")),
      List_Events(*this, s("List_Events")),
      cmd_OADR_Save(*this, s("cmd_OADR_Save"), s("Save")),
      cmd_OADR_Close(*this, s("cmd_OADR_Close"), s("Close")) {
    set_visible(false);
    chk_OADR_Enabled.place(240, 180, 3000, 255);
    struct Row {
        Label* label;
        TextBox* text;
    };
    const Row rows[] = {{&lbl_VTN_URL, &txt_VTN_URL}, {&lbl_VEN_Name, &txt_VEN_Name},
                        {&lbl_Poll, &txt_Poll},       {&lbl_Cert, &txt_Cert},
                        {&lbl_Key, &txt_Key},         {&lbl_CA, &txt_CA}};
    for (int i = 0; i < 6; ++i) {
        const int top = 540 + i * 360;
        rows[i].label->place(240, top + 30, 1900, 255);
        rows[i].text->place(2200, top, 5400, 285);
    }
    lbl_State.place(240, 2760, 7360, 255);
    lbl_Events.place(240, 3120, 7360, 255);
    List_Events.place(240, 3420, 7360, 1980);
    cmd_OADR_Save.place(4500, 5580, 1455, 420);
    cmd_OADR_Close.place(6165, 5580, 1455, 420);
}

}  // namespace dra
