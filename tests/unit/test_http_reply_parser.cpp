#include "platform/http/reply_parser.h"
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <string>

namespace dra::http {
namespace {

constexpr int kOk = 0;

struct Outcome {
    ParseStatus status = ParseStatus::Incomplete;
    int error = 0;
    int code = 0;
    QByteArray body;
    QString reason;
};

// Feeds the bytes in pieces of the given size (0: all at once), then reports the peer's close
// when asked to.
Outcome parse(const QByteArray& bytes, qsizetype piece, bool close, ReplyLimits limits) {
    ReplyState state(limits);
    ParseResult r;
    if (piece == 0) {
        r = feed_reply(state, bytes);
    } else {
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            r = feed_reply(state, QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at)));
    }
    if (close) r = finish_reply(state);
    return {r.status, r.error, state.code, state.body, r.reason};
}

struct Case {
    const char* name;
    QByteArray bytes;
    bool close;  // the peer closes after the bytes
    ParseStatus status;
    int error;  // for Bad
    QByteArray body;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const ReplyLimits kSmall{256, 100};

QByteArray chunks(int count, int size) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'c') + "\r\n";
    return out;
}

QByteArray head(const QByteArray& fields) {
    return "HTTP/1.1 200 OK\r\n" + fields + "\r\n";
}

const QByteArray kChunked = head("Transfer-Encoding: chunked\r\n");

using S = ParseStatus;

const Case kCases[] = {
    // Framings that are read.
    {"length", head("Content-Length: 5\r\n") + "hello", false, S::Ok, kOk, "hello"},
    {"length then extra bytes", head("Content-Length: 2\r\n") + "NOPE", false, S::Ok, kOk, "NO"},
    {"length waits for the rest", head("Content-Length: 5\r\n") + "hel", false, S::Incomplete, kOk,
     "hel"},
    {"equal duplicate length", head("Content-Length: 3\r\ncontent-length: 3\r\n") + "abc", false,
     S::Ok, kOk, "abc"},
    {"chunked with extension and trailer",
     kChunked + "4;name=value\r\nOID4\r\n7\r\n.1.1=3&\r\n0\r\nX-T: 1\r\n\r\n", false, S::Ok, kOk,
     "OID4.1.1=3&"},
    {"chunk size with leading zeros and upper case", kChunked + "000A\r\n0123456789\r\n0\r\n\r\n",
     false, S::Ok, kOk, "0123456789"},
    {"chunked wins over a length",
     head("Content-Length: 1\r\nTransfer-Encoding: chunked\r\n") + "2\r\nab\r\n0\r\n\r\n", false,
     S::Ok, kOk, "ab"},
    {"until close", "HTTP/1.0 200 OK\r\n\r\n<XML></XML>", true, S::Ok, kOk, "<XML></XML>"},
    {"until close waits for the close", "HTTP/1.0 200 OK\r\n\r\n<XML>", false, S::Incomplete, kOk,
     "<XML>"},
    {"other transfer coding is read until close", head("Transfer-Encoding: gzip\r\n") + "zz", true,
     S::Ok, kOk, "zz"},
    {"interim reply first", "HTTP/1.1 100 Continue\r\n\r\n" + head("Content-Length: 2\r\n") + "NO",
     false, S::Ok, kOk, "NO"},
    {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, S::Ok, kOk, ""},
    {"stray blank line first", "\r\n" + head("Content-Length: 1\r\n") + "x", false, S::Ok, kOk,
     "x"},
    {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 1\n\nx", false, S::Ok, kOk, "x"},

    // Content-Length that cannot be trusted.
    {"conflicting lengths", head("Content-Length: 3\r\nContent-Length: 4\r\n") + "abcd", false,
     S::Bad, HttpClient::kMalformed, ""},
    {"length with a sign", head("Content-Length: +3\r\n") + "abc", false, S::Bad,
     HttpClient::kMalformed, ""},
    {"negative length", head("Content-Length: -1\r\n"), false, S::Bad, HttpClient::kMalformed, ""},
    {"length with letters", head("Content-Length: 1x\r\n") + "1", false, S::Bad,
     HttpClient::kMalformed, ""},
    {"empty length", head("Content-Length:\r\n"), false, S::Bad, HttpClient::kMalformed, ""},
    {"length list", head("Content-Length: 3, 4\r\n") + "abcd", false, S::Bad,
     HttpClient::kMalformed, ""},

    // Malformed chunk sizes.
    {"chunk size with trailing blanks", kChunked + "2 \t\r\nab\r\n0\r\n\r\n", false, S::Ok, kOk,
     "ab"},
    {"chunk size with a control character",
     kChunked + "\x10"
                "1\r\nx\r\n0\r\n\r\n",
     false, S::Bad, HttpClient::kMalformed, ""},
    {"chunk size not hex", kChunked + "g\r\nx\r\n0\r\n\r\n", false, S::Bad, HttpClient::kMalformed,
     ""},
    {"negative chunk size", kChunked + "-1\r\nx\r\n", false, S::Bad, HttpClient::kMalformed, ""},
    {"chunk size with a sign", kChunked + "+1\r\nx\r\n", false, S::Bad, HttpClient::kMalformed, ""},
    {"empty chunk size", kChunked + "\r\nx\r\n", false, S::Bad, HttpClient::kMalformed, ""},
    {"chunk size with 0x", kChunked + "0x1\r\nx\r\n0\r\n\r\n", false, S::Bad,
     HttpClient::kMalformed, ""},
    {"two chunk sizes", kChunked + "1 2\r\nx\r\n", false, S::Bad, HttpClient::kMalformed, ""},
    {"chunk size past 64 bits", kChunked + "10000000000000000\r\nx\r\n", false, S::Bad,
     HttpClient::kMalformed, ""},
    {"chunk without its line end", kChunked + "3\r\nabcX\r\n0\r\n\r\n", false, S::Bad,
     HttpClient::kMalformed, ""},

    // Status lines and header fields that are not HTTP/1.x.
    {"not http", "hello there\r\n\r\n", false, S::Bad, HttpClient::kMalformed, ""},
    {"http/2 status line", "HTTP/2 200 OK\r\n\r\n", false, S::Bad, HttpClient::kMalformed, ""},
    {"short status code", "HTTP/1.1 20 OK\r\n\r\n", false, S::Bad, HttpClient::kMalformed, ""},
    {"status code with letters", "HTTP/1.1 2x0 OK\r\n\r\n", false, S::Bad, HttpClient::kMalformed,
     ""},
    {"header without colon", head("Content-Length 5\r\n") + "hello", false, S::Bad,
     HttpClient::kMalformed, ""},
    {"header without name", head(": 5\r\n") + "hello", false, S::Bad, HttpClient::kMalformed, ""},

    // Header floods and bodies over the caps (256-byte header, 100-byte body).
    {"header flood", head(QByteArray("X: y\r\n").repeated(60)), false, S::Bad,
     HttpClient::kTooLarge, ""},
    {"one endless header line", "HTTP/1.1 200 OK\r\nX: " + QByteArray(300, 'y'), false, S::Bad,
     HttpClient::kTooLarge, ""},
    {"interim replies without end", QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(12), false,
     S::Bad, HttpClient::kTooLarge, ""},
    {"trailer flood", kChunked + "1\r\nx\r\n0\r\n" + QByteArray("X: y\r\n").repeated(60), false,
     S::Bad, HttpClient::kTooLarge, ""},
    {"length at the cap", head("Content-Length: 100\r\n") + QByteArray(100, 'b'), false, S::Ok, kOk,
     QByteArray(100, 'b')},
    {"length over the cap", head("Content-Length: 101\r\n") + QByteArray(101, 'b'), false, S::Bad,
     HttpClient::kTooLarge, ""},
    {"chunks at the cap", kChunked + chunks(4, 25) + "0\r\n\r\n", false, S::Ok, kOk,
     QByteArray(100, 'c')},
    {"chunks over the cap", kChunked + chunks(4, 25) + "1\r\nc\r\n0\r\n\r\n", false, S::Bad,
     HttpClient::kTooLarge, ""},
    {"until close over the cap", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(101, 'u'), true, S::Bad,
     HttpClient::kTooLarge, ""},

    // The peer's close in the middle.
    {"nothing before the close", "", true, S::Bad, HttpClient::kConnectionReset, ""},
    {"close in the header", "HTTP/1.1 200 OK\r\nContent-", true, S::Bad, HttpClient::kIncomplete,
     ""},
    {"close in the body", head("Content-Length: 50\r\n") + "OID4", true, S::Bad,
     HttpClient::kIncomplete, ""},
    {"close in a chunk", kChunked + "5\r\nab", true, S::Bad, HttpClient::kIncomplete, ""},
    {"close before the last chunk", kChunked + "2\r\nab\r\n", true, S::Bad, HttpClient::kIncomplete,
     ""},
};

class ReplyParserTable : public ::testing::TestWithParam<Case> {};

// Every reply gives the same outcome whether it comes at once, byte by byte or in odd pieces.
TEST_P(ReplyParserTable, SameOutcomeInAnyPieces) {
    const Case& c = GetParam();
    for (const qsizetype piece : {qsizetype{0}, qsizetype{1}, qsizetype{7}}) {
        SCOPED_TRACE(piece);
        const Outcome o = parse(c.bytes, piece, c.close, kSmall);
        EXPECT_EQ(o.status, c.status) << o.reason.toStdString();
        if (c.status == S::Bad) {
            EXPECT_EQ(o.error, c.error) << o.reason.toStdString();
            EXPECT_FALSE(o.reason.isEmpty());
        } else {
            EXPECT_EQ(o.body, c.body);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyParserTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             std::string name;
                             for (const char ch : std::string(p.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(ReplyParser, StatusAndHeadersOfTheFinalReply) {
    ReplyState state;
    const QByteArray bytes =
        "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"a\"\r\n"
        "www-authenticate: Digest nonce=\"n\"\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(feed_reply(state, bytes).status, ParseStatus::Ok);
    EXPECT_EQ(state.code, 401);
    EXPECT_EQ(state.status_text, QByteArray("Unauthorized"));
    EXPECT_TRUE(state.headers_done);
    EXPECT_TRUE(header_values(state, "X-Interim").isEmpty());
    EXPECT_EQ(header_values(state, "WWW-AUTHENTICATE"),
              (QList<QByteArray>{"Basic realm=\"a\"", "Digest nonce=\"n\""}));
}

TEST(ReplyParser, NothingMoreIsReadOnceBad) {
    ReplyState state(kSmall);
    EXPECT_EQ(feed_reply(state, "HTTP/1.1 2x0 OK\r\n").status, ParseStatus::Bad);
    const ParseResult again = feed_reply(state, "\r\nHTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(again.status, ParseStatus::Bad);
    EXPECT_EQ(again.error, HttpClient::kMalformed);
    EXPECT_EQ(finish_reply(state).status, ParseStatus::Bad);
}

// Chunk-size lines and chunk ends are framing of the body: they count against the body cap, so
// a body of many small chunks is not refused as a header too large.
TEST(ReplyParser, ChunkFramingCountsAgainstTheBodyCap) {
    struct FramingCase {
        const char* name;
        QByteArray chunked;  // after the header
        ParseStatus status;
        int error;
    };
    const ReplyLimits limits{256, 1000};
    const FramingCase cases[] = {
        // 100 one-byte chunks: 500 bytes of framing, twice the header cap.
        {"many small chunks", chunks(100, 1) + "0\r\n\r\n", ParseStatus::Ok, kOk},
        // 250 one-byte chunks: 1,250 bytes of framing, over the body cap.
        {"framing over the body cap", chunks(250, 1) + "0\r\n\r\n", ParseStatus::Bad,
         HttpClient::kTooLarge},
        {"one endless chunk extension", "1;" + QByteArray(1200, 'e'), ParseStatus::Bad,
         HttpClient::kTooLarge},
        {"long extension within the body cap", "1;" + QByteArray(600, 'e') + "\r\nx\r\n0\r\n\r\n",
         ParseStatus::Ok, kOk},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const qsizetype piece : {qsizetype{0}, qsizetype{1}, qsizetype{64}}) {
            const Outcome o = parse(kChunked + c.chunked, piece, false, limits);
            EXPECT_EQ(o.status, c.status) << o.reason.toStdString();
            EXPECT_EQ(o.error, c.error) << o.reason.toStdString();
        }
    }
}

}  // namespace
}  // namespace dra::http
