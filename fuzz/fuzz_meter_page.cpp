// Arbitrary text as the meter's reply, through the whole reading: block cut, XML load, element
// text and the demand arithmetic. Never a crash, a hang or an exception escaping.
#include "config/connection_settings.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "meter/meter_reader.h"
#include "meter/xml_document.h"
#include "platform/http_client.h"
#include "platform/virtual_event_loop.h"
#include "reporting/execute_wait.h"
#include "transport/http_transport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

class PageClient : public dra::HttpClient {
public:
    QString body;
    dra::HttpResult get(const QString&, const QString&, const QString&,
                        const dra::HttpEvents& events) override {
        events.reply_status(QStringLiteral("OK"));
        events.data_arrival(body);
        dra::HttpResult r;
        r.ok = true;
        r.status_code = 200;  // the meter reads a 2xx page only
        return r;
    }
};

struct Rig {
    dra::VirtualEventLoop loop;
    dra::MainForm main{loop};
    dra::SetupForm setup;
    dra::ExecuteWait wait{loop};
    PageClient client;
    dra::HttpTransport transport{client, main.List1, wait};
    dra::ConnectionSettings connection;
    dra::MeterReader reader{transport, connection, main, setup, loop};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    const QString reply =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The whole reply as a document too, so prologs and document types are reached.
    dra::XmlDocument whole;
    whole.loadXML(reply);
    const QString whole_text = dra::fnc_Get_XML_Node_Text(whole, QStringLiteral("I_KW_DEL"));
    if (whole.parse_error() != 0 && whole_text != QStringLiteral("N/A")) std::abort();

    const QString block = dra::fnc_Extract_XML(reply);
    if (!block.isEmpty() &&
        (!block.startsWith(QStringLiteral("<XML")) || !block.endsWith(QStringLiteral("</XML>"))))
        std::abort();

    rig.client.body = reply;
    rig.reader.Present_kW = -1;
    const std::optional<std::int16_t> kw = rig.reader.fnc_Get_Meter_kW();
    if (kw && *kw != rig.reader.Present_kW) std::abort();
    rig.main.List1.clear();
    return 0;
}
