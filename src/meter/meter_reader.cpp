#include "meter/meter_reader.h"

#include "config/connection_settings.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "meter/xml_document.h"
#include "platform/text.h"
#include "transport/http_transport.h"

namespace dra {

namespace {}  // namespace

QString fnc_Extract_XML(const QString& Reply) {
    const QString open = s("<XML");
    const QString close = s("</XML>");
    const qsizetype start = Reply.indexOf(open);
    if (start < 0) return QString();
    const qsizetype close_at = Reply.indexOf(close);
    if (close_at < 0) return QString();
    const qsizetype stop = close_at + close.size();
    // A closing tag ahead of the opening one leaves no block.
    if (stop - start <= 0) return QString();
    return Reply.mid(start, stop - start);
}

QString fnc_Get_XML_Node_Text(const XmlDocument& Doc, const QString& NodeName) {
    const auto text = Doc.first_element_text(NodeName);
    return text ? *text : s("N/A");
}

MeterReader::MeterReader(HttpTransport& transport, const ConnectionSettings& connection,
                         MainForm& main, SetupForm& setup, EventLoop& loop)
    : m_transport(transport),
      m_connection(connection),
      m_main(main),
      m_setup(setup),
      m_loop(loop) {}

std::optional<std::int16_t> MeterReader::fnc_Get_Meter_kW() {
    try {
        const Result<HttpReply> reply = m_transport.sub_Send_HTTP_Request(
            m_connection.Meter_IPAddress, m_connection.Meter_UserName, m_connection.Meter_Password,
            s("/rtdata.htm"));
        // The transport has logged the failure already. An error page is no reading either, and
        // the caller reports it as it reports a failed request.
        if (!reply || !reply.value().is_2xx()) return std::nullopt;
        if (reply.value().body.isEmpty()) return std::nullopt;

        const QString block = fnc_Extract_XML(reply.value().body);
        XmlDocument doc;
        doc.loadXML(block);
        if (doc.parse_error() != 0) return std::nullopt;

        const QString text = fnc_Get_XML_Node_Text(doc, s("I_KW_DEL"));
        // The raw value is kept before scaling, so an overflow of the product leaves it behind.
        Present_kW = cint(text);
        Present_kW = cint((3600.0 / 1000.0) * Present_kW);

        m_main.txt_Status.set_text(s("Current kW: ") + QString::number(Present_kW) +
                                   s(" Threshold kW: ") + m_setup.txt_kW_Threshold.text());
        return Present_kW;
    } catch (const RuntimeError&) {
        m_main.txt_Status.set_text(s("ERROR! VEXAM Access Error!"));
        return std::nullopt;
    }
}

}  // namespace dra
