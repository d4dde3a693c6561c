#include "platform/http/url.h"

#include <gtest/gtest.h>

#include "support/text_literal.h"

namespace dra::http {
namespace {

using dra::test::L;

TEST(SplitUrl, HostPortAndPathAsWritten) {
    struct Case {
        const char* url;
        const char* host;
        quint16 port;
        const char* authority;
        const char* path;
    };
    const Case cases[] = {
        {"http://10.0.0.5/get?OID4.1.1=", "10.0.0.5", 80, "10.0.0.5", "/get?OID4.1.1="},
        {"http://127.0.0.1:8080/pdp?OID4.1.6=780&submit=Submit", "127.0.0.1", 8080,
         "127.0.0.1:8080", "/pdp?OID4.1.6=780&submit=Submit"},
        {"HTTP://meter/rtdata.htm", "meter", 80, "meter", "/rtdata.htm"},
        {"http://dr.example.org", "dr.example.org", 80, "dr.example.org", "/"},
        {"http://host?x=1", "host", 80, "host", "/?x=1"},
        {"http://[::1]:81/a", "::1", 81, "[::1]:81", "/a"},
        {"http://[fe80::1]/", "fe80::1", 80, "[fe80::1]", "/"},
        // Nothing in the path is encoded or normalised.
        {"http://h/a%2Fb/../c?x=%zz&y=<>", "h", 80, "h", "/a%2Fb/../c?x=%zz&y=<>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Result<Target> r = split_url(L(c.url));
        ASSERT_TRUE(r.ok()) << r.error().reason.toStdString();
        EXPECT_EQ(r.value().host, L(c.host));
        EXPECT_EQ(r.value().port, c.port);
        EXPECT_EQ(r.value().authority, QByteArray(c.authority));
        EXPECT_EQ(r.value().path, QByteArray(c.path));
    }
}

TEST(SplitUrl, RefusesWhatIsNoPlainHttpUrl) {
    for (const char* bad :
         {"", "http://", "http://:80/x", "ftp://127.0.0.1/", "https://127.0.0.1/",
          "127.0.0.1/get?OID4.1.1=", "http://127.0.0.1:99999/", "http://127.0.0.1:0/",
          "http://127.0.0.1:x/", "http://127.0.0.1:+80/", "http://127.0.0.1:８０/",
          "http://user:pw@host/", "http://a b/", "http://[::1/", "http://[::1]x/",
          "http://h/get?OID1.2=\r\nX-Injected: 1", "http://h/\x7f"}) {
        SCOPED_TRACE(bad);
        const Result<Target> r = split_url(L(bad));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().reason, L("Invalid URL"));
    }
}

TEST(AddressWithoutScheme, TakesOffHttpAndRefusesOthers) {
    struct Case {
        const char* address;
        const char* kept;  // nullptr: refused
    };
    const Case cases[] = {
        {"10.0.0.5", "10.0.0.5"},
        {"127.0.0.1:8080", "127.0.0.1:8080"},
        {"http://127.0.0.1:8080", "127.0.0.1:8080"},
        {"HTTP://dr.example.org/dmd_resp.htm", "dr.example.org/dmd_resp.htm"},
        {"Http://", ""},
        {"", ""},
        {"host/page?next=http://other", "host/page?next=http://other"},
        {"host:8080//x", "host:8080//x"},
        {"://host", "://host"},  // no scheme name: no scheme, the client refuses the URL
        {"https://127.0.0.1:8443", nullptr},
        {"HTTPS://meter", nullptr},
        {"ftp://10.0.0.5", nullptr},
        {"svn+ssh://h", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const Result<QString> r = address_without_scheme(L(c.address));
        ASSERT_EQ(r.ok(), c.kept != nullptr);
        if (c.kept) {
            EXPECT_EQ(r.value(), L(c.kept));
        } else {
            EXPECT_TRUE(r.error().reason.contains(L(c.address)));
            EXPECT_TRUE(r.error().reason.contains(L("only http://")));
        }
    }
}

}  // namespace
}  // namespace dra::http
