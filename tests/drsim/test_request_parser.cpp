#include "reply_fault.h"
#include "request_parser.h"

#include <gtest/gtest.h>

namespace drsim {
namespace {

using S = RequestParse::Status;

TEST(RequestParser, ReadsTheRequestLineAndHeaders) {
    const RequestParse p = parse_request(
        "GET /get?OID4.1.6=&x=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\n"
        "Authorization:  Digest username=\"a\", uri=\"/get\"  \r\nX-Empty:\r\n\r\n");
    ASSERT_EQ(p.status, S::Ok) << p.why.toStdString();
    EXPECT_EQ(p.request.method, "GET");
    EXPECT_EQ(p.request.target, "/get?OID4.1.6=&x=1");
    EXPECT_EQ(p.request.path(), "/get");
    ASSERT_EQ(p.request.headers.size(), 3);
    EXPECT_EQ(p.request.header("authorization"), "Digest username=\"a\", uri=\"/get\"");
    EXPECT_EQ(p.request.header("X-Empty"), "");
    const auto query = p.request.query();
    ASSERT_EQ(query.size(), 2);
    EXPECT_EQ(query[0].first, "OID4.1.6");
    EXPECT_EQ(query[0].second, "");
    EXPECT_EQ(query[1].second, "1");
}

struct Case {
    const char* name;
    QByteArray bytes;
    S status;
    int code;  // Bad only
};

TEST(RequestParser, TellsOkIncompleteAndBad) {
    const Case cases[] = {
        {"nothing yet", "", S::Incomplete, 0},
        {"request line only", "GET / HTTP/1.1\r\n", S::Incomplete, 0},
        {"one CR LF short", "GET / HTTP/1.1\r\nHost: x\r\n\r", S::Incomplete, 0},
        {"no headers", "GET / HTTP/1.0\r\n\r\n", S::Ok, 0},
        {"bare LF inside the head", "GET / HTTP/1.1\nHost: x\r\n\r\n", S::Ok, 0},
        {"two words", "GET /\r\n\r\n", S::Bad, 400},
        {"four words", "GET / x HTTP/1.1\r\n\r\n", S::Bad, 400},
        {"not HTTP/1", "GET / HTTP/2\r\n\r\n", S::Bad, 400},
        {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", S::Bad, 400},
        {"header without name", "GET / HTTP/1.1\r\n: x\r\n\r\n", S::Bad, 400},
        {"flood without end", "GET / HTTP/1.1\r\n" + QByteArray(kMaxRequestHead, 'a'), S::Bad, 431},
        {"flood with its end",
         "GET / HTTP/1.1\r\nX: " + QByteArray(kMaxRequestHead, 'a') + "\r\n\r\n", S::Bad, 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestParse p = parse_request(c.bytes);
        EXPECT_EQ(p.status, c.status);
        if (c.status == S::Bad) {
            EXPECT_EQ(p.answer.code, c.code);
            EXPECT_FALSE(p.why.isEmpty());
        }
    }
}

TEST(RequestParser, AHeadJustUnderTheCapIsTakenAndOneByteMoreIsNot) {
    const QByteArray start = "GET / HTTP/1.1\r\nX: ";
    const QByteArray end = "\r\n\r\n";
    const QByteArray fits = start + QByteArray(64 - start.size() - end.size(), 'a') + end;
    ASSERT_EQ(fits.size(), 64);
    EXPECT_EQ(parse_request(fits, 64).status, S::Ok);
    EXPECT_EQ(parse_request(start + 'a' + fits.mid(start.size()), 64).status, S::Bad);
}

HttpResponse page() {
    return HttpResponse::text(200, "OK", "OID4.1.6=780&");
}

TEST(ReplyFaults, EachFaultChangesTheReplyAsDocumented) {
    const QByteArray whole = response_bytes(page());
    EXPECT_EQ(whole,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n"
              "Connection: close\r\n\r\nOID4.1.6=780&");
    EXPECT_EQ(reply_bytes(page(), Fault{}), whole);

    Fault f;
    f.kind = Fault::Kind::TryAgain;
    EXPECT_TRUE(
        reply_bytes(page(), f).endsWith("Content-Length: 16\r\nConnection: close\r\n\r\n"
                                        "Please try again"));
    f.kind = Fault::Kind::Status;
    f.status_code = 503;
    f.status_text = "Service Unavailable";
    EXPECT_TRUE(reply_bytes(page(), f).startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    EXPECT_TRUE(reply_bytes(page(), f).endsWith("\r\n\r\nOID4.1.6=780&"));
    f.kind = Fault::Kind::Broken;
    EXPECT_TRUE(
        reply_bytes(page(), f).endsWith("Content-Length: 6\r\nConnection: close\r\n\r\nOID4.1"));
}

TEST(ReplyFaults, ATruncatedReplyHasTheNormalHeadAndHalfTheBody) {
    HttpResponse r = page();
    r.headers.append(qMakePair(QByteArray("X-Device"), QByteArray("tstat")));
    Fault f;
    f.kind = Fault::Kind::Truncated;
    EXPECT_EQ(reply_bytes(r, f), response_head(r) + "OID4.1");
    EXPECT_TRUE(response_head(r).contains("Content-Length: 13\r\n"));
    EXPECT_TRUE(response_head(r).endsWith("X-Device: tstat\r\n\r\n"));
}

TEST(ReplyFaults, OnlySlowHangAndResetAreFaultsOfTheConnection) {
    using K = Fault::Kind;
    for (K k : {K::Slow, K::Hang, K::Reset}) EXPECT_TRUE(is_connection_fault(k));
    for (K k : {K::None, K::AuthRefused, K::TryAgain, K::Status, K::Broken, K::Truncated})
        EXPECT_FALSE(is_connection_fault(k));
}

}  // namespace
}  // namespace drsim
