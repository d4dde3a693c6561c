// The meter's reply status: a page that is not a 2xx reply is no reading, whatever it holds.
#include "config/connection_settings.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "meter/meter_reader.h"
#include "platform/virtual_event_loop.h"
#include "reporting/execute_wait.h"
#include "support/fake_http_client.h"
#include "transport/http_transport.h"

#include <gtest/gtest.h>
#include <optional>
#include "support/text_literal.h"

namespace dra {
namespace {

using test::FakeHttpClient;
using test::FakeReply;

using dra::test::L;

const QString kPage = QStringLiteral("<html><XML><I_KW_DEL>25</I_KW_DEL></XML></html>");

TEST(MeterReplyStatus, OnlyA2xxPageIsAReading) {
    struct Case {
        int code;
        const char* text;
        std::optional<std::int16_t> result;  // none: no reading
    };
    const Case cases[] = {
        {200, "OK", 90},
        {203, "Non-Authoritative", 90},
        {299, "Odd", 90},
        {401, "Unauthorized", std::nullopt},
        {404, "Not Found", std::nullopt},
        {500, "Internal Server Error", std::nullopt},
        {503, "Unavailable", std::nullopt},
        {302, "Found", std::nullopt},
        {199, "Odd", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        VirtualEventLoop loop;
        MainForm main{loop};
        SetupForm setup;
        ExecuteWait wait{loop};
        FakeHttpClient client{&loop};
        HttpTransport transport{client, main.List1, wait};
        ConnectionSettings connection;
        connection.Meter_IPAddress = L("10.1.2.3");
        MeterReader reader{transport, connection, main, setup, loop};
        main.txt_Status.set_text(L("before"));
        reader.Present_kW = -1;

        FakeReply reply = FakeReply::body(kPage, L(c.text));
        reply.status_code = c.code;
        client.script(L("http://10.1.2.3/rtdata.htm"), reply);
        EXPECT_EQ(reader.fnc_Get_Meter_kW(), c.result);
        if (!c.result) {
            // As for a failed request: the caller reports it; status and reading stay.
            EXPECT_EQ(main.txt_Status.text(), L("before"));
            EXPECT_EQ(reader.Present_kW, -1);
        }
        EXPECT_EQ(client.requests().size(), 1u);  // a reply is no failed attempt: no retry
    }
}

}  // namespace
}  // namespace dra
