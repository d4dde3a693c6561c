#include "config/connection_settings.h"
#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/message_boxes.h"
#include "platform/text.h"
#include "platform/virtual_event_loop.h"
#include "reporting/execute_wait.h"
#include "support/fake_http_client.h"
#include "thermostat/cool_setpoint.h"
#include "thermostat/reply_decoder.h"
#include "thermostat/tstat_values.h"
#include "transport/http_transport.h"

#include <gtest/gtest.h>
#include <optional>
#include "support/text_literal.h"

namespace dra {
namespace {

using test::FakeReply;

using dra::test::L;

const QString kWriteUrl780 = QStringLiteral("http://10.0.0.9/pdp?OID4.1.6=780&submit=Submit");
const QString kReadUrl = QStringLiteral("http://10.0.0.9/get?OID4.1.6=");

// Why the command failed; none when the setpoint is confirmed.
std::optional<CoolSetpointFailure> failure(const Result<void, CoolSetpointFailure>& r) {
    if (r) return std::nullopt;
    return r.error();
}

class CoolSetpointTest : public ::testing::Test {
protected:
    CoolSetpointTest() {
        connection.Tstat_IPAddress = L("10.0.0.9");
        connection.Tstat_UserName = L("admin");
        connection.Tstat_Password = L("pw");
    }

    VirtualEventLoop loop;
    MainForm form{loop};
    SetupForm setup;
    ExecuteWait wait{loop};
    test::FakeHttpClient client{&loop};
    HttpTransport transport{client, form.List1, wait};
    TstatValues values;
    ReplyDecoder decoder{form, transport, values, loop};
    ConnectionSettings connection;
    RecordedMessageBoxes boxes;
    CoolSetpoint setpoint{setup, transport, decoder, connection, values, wait, boxes};

    std::vector<QString> log() const { return form.List1.items(); }
};

TEST_F(CoolSetpointTest, ValidationClampsAndConvertsToTenths) {
    struct Case {
        const char* text;
        std::int16_t result;
        const char* text_after;
    };
    const Case cases[] = {
        {"30", 450, "45"},   {"100", 950, "95"},  {"45", 450, "45"},     {"95", 950, "95"},
        {"44.9", 450, "45"}, {"95.1", 950, "95"}, {"72.5", 725, "72.5"}, {"78.25", 782, "78.25"},
        {"78", 780, "78"},   {"-1e9", 450, "45"}, {" 80 ", 800, " 80 "},
    };
    for (const Case& c : cases) {
        setup.txt_Cooling_Setpoint.set_text(L(c.text));
        EXPECT_EQ(setpoint.fnc_Validate_Cool_Setpoint(), c.result) << c.text;
        EXPECT_EQ(setup.txt_Cooling_Setpoint.text(), L(c.text_after)) << c.text;
    }
    EXPECT_EQ(boxes.count, 0);
}

TEST_F(CoolSetpointTest, ValidationOfNoNumberShowsTheBox) {
    for (const char* text : {"", "abc", "7O"}) {
        setup.txt_Cooling_Setpoint.set_text(L(text));
        const int shown = boxes.count;
        EXPECT_EQ(setpoint.fnc_Validate_Cool_Setpoint(), 0) << text;
        EXPECT_EQ(boxes.count, shown + 1);
        EXPECT_EQ(boxes.last_text, L("Error! Invalid Cooling Set Point: ") + L(text));
        EXPECT_EQ(boxes.last_caption, L("Demand Response Application"));
        EXPECT_EQ(setup.txt_Cooling_Setpoint.text(), L(text));
    }
}

TEST_F(CoolSetpointTest, WrittenAndConfirmed) {
    client.script(kWriteUrl780, FakeReply::body(L("OID4.1.6=780&")));
    client.script(kReadUrl, FakeReply::body(L("OID4.1.6=780&")));
    EXPECT_TRUE(setpoint.fnc_Set_Cool_Setpoint(780).ok());
    ASSERT_EQ(client.urls(), (QStringList{kWriteUrl780, kReadUrl}));
    for (const auto& r : client.requests()) {
        EXPECT_EQ(r.user, L("admin"));
        EXPECT_EQ(r.password, L("pw"));
    }
    EXPECT_GE(client.requests()[1].at_ms - client.requests()[0].at_ms, 1000);
    const std::vector<QString> expected{L("Setback Cool is: 78"), L("Confirming Cooling Setpoint"),
                                        L("Setback Cool is: 78"),
                                        L("New Cooling Setpoint - SUCCESS!")};
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(values.Current_Cool_Setback, 780);
    EXPECT_EQ(boxes.count, 0);
}

TEST_F(CoolSetpointTest, ReadBackDiffers) {
    client.script(kWriteUrl780, FakeReply::body(L("OID4.1.6=780&")));
    client.script(kReadUrl, FakeReply::body(L("OID4.1.6=750&")));
    EXPECT_EQ(failure(setpoint.fnc_Set_Cool_Setpoint(780)), CoolSetpointFailure::ReadBackDiffers);
    EXPECT_EQ(log().back(), L("Cooling Setpoint - ERROR: Cooling Setpoint: 780 Orig: 750"));
    EXPECT_EQ(values.Current_Cool_Setback, 750);
}

TEST_F(CoolSetpointTest, WriteFails) {
    client.script(kReadUrl, FakeReply::body(L("OID4.1.6=780&")));
    client.script(kWriteUrl780, FakeReply::error());
    EXPECT_EQ(failure(setpoint.fnc_Set_Cool_Setpoint(780)), CoolSetpointFailure::WriteFailed);
    EXPECT_EQ(client.count(kReadUrl), 0);
    ASSERT_EQ(log().size(), 3u);  // the transport's own lines only
    EXPECT_TRUE(log()[2].startsWith(L("Re-try Error! Accessing: ")));
}

TEST_F(CoolSetpointTest, ReadBackFails) {
    client.script(kWriteUrl780, FakeReply::body(L("OID4.1.6=780&")));
    client.script(kReadUrl, FakeReply::error());
    EXPECT_EQ(failure(setpoint.fnc_Set_Cool_Setpoint(780)), CoolSetpointFailure::ReadBackFailed);
    EXPECT_EQ(log()[1], L("Confirming Cooling Setpoint"));
    EXPECT_TRUE(log().back().startsWith(L("Re-try Error! Accessing: ")));
}

// A read-back that carries no number leaves the value decoded from the write's reply.
TEST_F(CoolSetpointTest, ReadBackNotNumericComparesTheWritesReply) {
    client.script(kWriteUrl780, FakeReply::body(L("OID4.1.6=780&")));
    client.script(kReadUrl, FakeReply::body(L("OID4.1.6=abc&")));
    EXPECT_TRUE(setpoint.fnc_Set_Cool_Setpoint(780).ok());
    EXPECT_EQ(log()[2], L("Invalid Setback Cool recd...abc"));

    values.Current_Cool_Setback = 700;
    client.script(kWriteUrl780, FakeReply::body(L("OID4.1.6=780&"), L("Unauthorized")));
    EXPECT_EQ(failure(setpoint.fnc_Set_Cool_Setpoint(780)), CoolSetpointFailure::ReadBackDiffers);
    EXPECT_EQ(log().back(), L("Cooling Setpoint - ERROR: Cooling Setpoint: 780 Orig: 700"));
}

TEST_F(CoolSetpointTest, NegativeSetpointIsWrittenPlainly) {
    client.fallback = FakeReply::body(L("OID4.1.6=-5&"));
    EXPECT_TRUE(setpoint.fnc_Set_Cool_Setpoint(-5).ok());
    EXPECT_EQ(client.urls().front(), L("http://10.0.0.9/pdp?OID4.1.6=-5&submit=Submit"));
}

// Something that fails while the command waits ends it at its error handler.
TEST_F(CoolSetpointTest, TrappedFailureShowsTheBox) {
    client.fallback = FakeReply::body(L("OID4.1.6=780&"));
    loop.post(500, [] { throw RuntimeError("Overflow"); });
    EXPECT_EQ(failure(setpoint.fnc_Set_Cool_Setpoint(780)), CoolSetpointFailure::Trapped);
    EXPECT_EQ(boxes.count, 1);
    EXPECT_EQ(boxes.last_text, L("Error! In Setting Cooling Setpoint in Tstat"));
    EXPECT_EQ(boxes.last_caption, L("Demand Response Application"));
    EXPECT_EQ(client.count(kReadUrl), 0);
}

}  // namespace
}  // namespace dra
