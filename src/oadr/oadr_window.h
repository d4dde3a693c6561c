#pragma once

#include <QString>

namespace dra {

class OadrForm;
class OadrVen;

// Binds the OpenADR window to the VEN: shows the settings when opened, hands them over on Save,
// and follows the registration state and the events.
class OadrWindow {
public:
    OadrWindow(OadrForm& form, OadrVen& ven);

    // The window's button or the tray menu: fills the fields and shows the window.
    void open();
    void cmd_OADR_Save_Click();
    void refresh();

    // One line of the events list: ID | status | start | duration | level | opt.
    static QString event_line(const QString& id, const QString& status, const QString& start,
                              const QString& duration, const QString& level, bool opt_in);

private:
    OadrForm& m_form;
    OadrVen& m_ven;
};

}  // namespace dra
