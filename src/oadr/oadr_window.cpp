#include "oadr/oadr_window.h"

#include "oadr/oadr_form.h"
#include "oadr/oadr_time.h"
#include "oadr/oadr_ven.h"
#include "platform/text.h"

#include <vector>

namespace dra {

OadrWindow::OadrWindow(OadrForm& form, OadrVen& ven) : m_form(form), m_ven(ven) {
    m_form.cmd_OADR_Save.on_click = [this] { cmd_OADR_Save_Click(); };
    m_form.cmd_OADR_Close.on_click = [this] { m_form.set_visible(false); };
}

void OadrWindow::open() {
    const OadrSettings& s = m_ven.settings();
    m_form.chk_OADR_Enabled.set_checked(s.enabled);
    m_form.txt_VTN_URL.set_text(s.vtn_url);
    m_form.txt_VEN_Name.set_text(s.ven_name);
    m_form.txt_Poll.set_text(s.poll);
    m_form.txt_Cert.set_text(s.cert);
    m_form.txt_Key.set_text(s.key);
    m_form.txt_CA.set_text(s.ca);
    refresh();
    m_form.set_visible(true);
}

void OadrWindow::cmd_OADR_Save_Click() {
    OadrSettings next = m_ven.settings();
    next.enabled = m_form.chk_OADR_Enabled.checked();
    next.vtn_url = m_form.txt_VTN_URL.text().trimmed();
    next.ven_name = m_form.txt_VEN_Name.text().trimmed();
    next.poll = m_form.txt_Poll.text().trimmed();
    next.cert = m_form.txt_Cert.text().trimmed();
    next.key = m_form.txt_Key.text().trimmed();
    next.ca = m_form.txt_CA.text().trimmed();
    m_ven.apply_settings(next);
    refresh();
}

QString OadrWindow::event_line(const QString& id, const QString& status, const QString& start,
                               const QString& duration, const QString& level, bool opt_in) {
    const QString sep = QStringLiteral(" | ");
    return id + sep + status + sep + start + sep + duration + sep + level + sep +
           (opt_in ? QStringLiteral("opt in") : QStringLiteral("opt out"));
}

void OadrWindow::refresh() {
    m_form.lbl_State.set_text(m_ven.state_text());
    std::vector<QString> lines;
    for (const OadrVen::Event& e : m_ven.events()) {
        const auto level = m_ven.level_now(e);
        const QString level_text = level ? format_number(*level) : QStringLiteral("-");
        lines.push_back(event_line(
            e.info.id, m_ven.local_status(e), general_date(e.info.start.toLocalTime()),
            oadr_duration(e.info.duration_s), level_text, e.opt_in && !e.user_opted_out));
    }
    // Called every second: an unchanged list is left alone, so the view keeps its place.
    if (lines == m_form.List_Events.items()) return;
    m_form.List_Events.clear();
    for (const QString& line : lines) m_form.List_Events.add_item(line);
}

}  // namespace dra
