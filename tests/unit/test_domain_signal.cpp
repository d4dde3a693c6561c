#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "meter/domain_signal.h"
#include "platform/virtual_event_loop.h"
#include "reporting/execute_wait.h"
#include "support/fake_http_client.h"
#include "transport/http_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "support/text_literal.h"

namespace dra {
namespace {

using test::FakeHttpClient;
using test::FakeReply;

using dra::test::L;

const QString kDomainUrl = QStringLiteral("http://dr.example.org:8080/dmd_resp.htm");

class DomainSignalTest : public ::testing::Test {
protected:
    DomainSignalTest() { setup.txt_Domain.set_text(L("dr.example.org:8080/dmd_resp.htm")); }

    DomainAnswer ask(const QString& body) {
        client.script(kDomainUrl, FakeReply::body(body));
        return domain.fnc_Get_Domain_Signal();
    }

    VirtualEventLoop loop;
    MainForm main{loop};
    SetupForm setup;
    ExecuteWait wait{loop};
    FakeHttpClient client{&loop};
    HttpTransport transport{client, main.List1, wait};
    DomainSignal domain{transport, setup, main.List1};
};

TEST_F(DomainSignalTest, AnswerTable) {
    struct Case {
        const char* reply;
        DomainAnswer signal;
    };
    const Case cases[] = {
        {"YES", DomainAnswer::Yes},
        {"NO", DomainAnswer::No},
        {"YES NO", DomainAnswer::No},
        {"NO YES", DomainAnswer::No},
        {"<html><body>DR: YES</body></html>", DomainAnswer::Yes},
        {"yes", DomainAnswer::OtherText},
        {"no", DomainAnswer::OtherText},
        {"Yes No", DomainAnswer::OtherText},
        {"", DomainAnswer::OtherText},
        {"maybe later", DomainAnswer::OtherText},
        {"N O", DomainAnswer::OtherText},
        {"YE S", DomainAnswer::OtherText},
        // NO inside a longer upper-case word still counts, and wins over YES.
        {"YES, ANNOUNCEMENT", DomainAnswer::No},
        {"DR IS NOT WANTED", DomainAnswer::No},
        {"EYESORE", DomainAnswer::Yes},
        // The device simulator's page keeps its own markup in lower case.
        {"<html><head><title>dr signal</title></head><body><p>YES</p></body></html>\r\n",
         DomainAnswer::Yes},
        {"<html><head><title>dr signal</title></head><body><p>NO</p></body></html>\r\n",
         DomainAnswer::No},
        {"<html><head><title>dr signal</title></head><body><p></p></body></html>\r\n",
         DomainAnswer::OtherText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ask(L(c.reply)), c.signal);
    }
    // Only a failed request is logged here; the caller logs the outcome.
    EXPECT_TRUE(main.List1.items().empty());
}

TEST_F(DomainSignalTest, AsksTheWholeAddressWithoutCredentials) {
    EXPECT_EQ(ask(L("YES")), DomainAnswer::Yes);
    ASSERT_EQ(client.requests().size(), 1u);
    EXPECT_EQ(client.requests()[0].url, kDomainUrl);
    EXPECT_TRUE(client.requests()[0].user.isEmpty());
    EXPECT_TRUE(client.requests()[0].password.isEmpty());
}

TEST_F(DomainSignalTest, AddressIsReadAtEveryCall) {
    EXPECT_EQ(ask(L("YES")), DomainAnswer::Yes);
    setup.txt_Domain.set_text(L("other.example/dr"));
    client.script(L("http://other.example/dr"), FakeReply::body(L("NO")));
    EXPECT_EQ(domain.fnc_Get_Domain_Signal(), DomainAnswer::No);
    EXPECT_EQ(client.urls().last(), L("http://other.example/dr"));
}

TEST_F(DomainSignalTest, FailedRequestIsLoggedAndGivesNoSignal) {
    client.script(kDomainUrl, FakeReply::error());
    EXPECT_EQ(domain.fnc_Get_Domain_Signal(), DomainAnswer::Failed);
    ASSERT_FALSE(main.List1.items().empty());
    EXPECT_EQ(main.List1.items().back(), L("Error: Domain Access!"));
    EXPECT_EQ(std::count(main.List1.items().begin(), main.List1.items().end(),
                         L("Error: Domain Access!")),
              1);
}

// The word rules hold for a 2xx page only: any other status is a failed request, so a 404 or
// 401 page that says YES engages nothing and a 503 page with NO in it clears nothing.
TEST_F(DomainSignalTest, PageThatIsNot2xxIsAFailedRequest) {
    struct Case {
        int code;
        const char* text;
        const char* body;
        DomainAnswer signal;
    };
    const Case cases[] = {
        {200, "OK", "YES", DomainAnswer::Yes},
        {201, "Created", "NO", DomainAnswer::No},
        {299, "Odd", "YES", DomainAnswer::Yes},
        {204, "No Content", "", DomainAnswer::OtherText},
        {404, "Not Found", "YES", DomainAnswer::Failed},
        {401, "Unauthorized", "YES", DomainAnswer::Failed},
        {503, "Service Unavailable", "NO", DomainAnswer::Failed},
        {302, "Found", "YES", DomainAnswer::Failed},
        {500, "Internal Server Error", "NO YES", DomainAnswer::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        main.List1.clear();
        FakeReply reply = FakeReply::body(L(c.body), L(c.text));
        reply.status_code = c.code;
        client.script(kDomainUrl, reply);
        EXPECT_EQ(domain.fnc_Get_Domain_Signal(), c.signal);
        const bool failed = c.code < 200 || c.code > 299;
        if (failed)
            EXPECT_EQ(main.List1.items(), std::vector<QString>{L("Error: Domain Access!")});
        else
            EXPECT_TRUE(main.List1.items().empty());
    }
}

TEST_F(DomainSignalTest, BusyTransportIsAFailedRequest) {
    transport.Http_Busy = true;
    EXPECT_EQ(ask(L("YES")), DomainAnswer::Failed);
    EXPECT_TRUE(client.requests().empty());
    ASSERT_EQ(main.List1.items().size(), 1u);
    EXPECT_EQ(main.List1.items()[0], L("Error: Domain Access!"));
}

}  // namespace
}  // namespace dra
