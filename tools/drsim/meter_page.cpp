#include "meter_page.h"

#include "thermostat.h"

namespace drsim {

MeterPage::MeterPage(Thermostat& thermostat, double base, double compressor)
    : m_thermostat(thermostat), m_base(base), m_compressor(compressor) {}

QString MeterPage::i_kw_del() {
    if (!m_fixed.isEmpty()) return m_fixed;
    const double value = m_base + (m_thermostat.compressor_on() ? m_compressor : 0);
    return QString::number(value, 'g', 10);
}

HttpResponse MeterPage::handle(const HttpRequest& request) {
    if (request.path() != "/rtdata.htm") return HttpResponse::text(404, "Not Found", "Not Found");
    const QByteArray value = i_kw_del().toHtmlEscaped().toUtf8();
    HttpResponse r;
    r.content_type = "text/html";
    r.body =
        "<html>\r\n<head><title>Real Time Data</title></head>\r\n<body>\r\n"
        "<h1>Real Time Data</h1>\r\n"
        "<XML id=\"rtdata\">\r\n<RTDATA>\r\n"
        "  <METER>drsim</METER>\r\n"
        "  <I_KW_DEL>" +
        value +
        "</I_KW_DEL>\r\n"
        "  <I_KW_REC>0</I_KW_REC>\r\n"
        "  <I_KVAR_DEL>2</I_KVAR_DEL>\r\n"
        "</RTDATA>\r\n</XML>\r\n"
        "</body>\r\n</html>\r\n";
    return r;
}

QJsonObject MeterPage::state() {
    return QJsonObject{
        {QStringLiteral("i_kw_del"), i_kw_del()},
        {QStringLiteral("base"), m_base},
        {QStringLiteral("compressor"), m_compressor},
        {QStringLiteral("fixed"), m_fixed},
    };
}

}  // namespace drsim
