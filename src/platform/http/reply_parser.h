#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace dra::http {

// How much of a reply one connection accepts.
struct ReplyLimits {
    static constexpr qint64 kDefaultMaxHeaderBytes = qint64{64} * 1024;
    static constexpr qint64 kDefaultMaxBodyBytes = qint64{1024} * 1024;

    qint64 max_header_bytes = kDefaultMaxHeaderBytes;  // status lines, header and trailer fields
    qint64 max_body_bytes = kDefaultMaxBodyBytes;      // the body as delivered
};

struct Header {
    QByteArray name;
    QByteArray value;
};

enum class ParseStatus {
    Incomplete,  // more bytes are needed (or the peer's close, for a reply read until close)
    Ok,          // the reply is complete
    Bad,         // not a reply this client accepts; error and reason say why
};

struct ParseResult {
    ParseStatus status = ParseStatus::Incomplete;
    int error = 0;  // an HttpClient error number, when Bad
    QString reason;
};

// Everything one connection knows about the reply it is reading. One per connection: nothing
// about a reply lives anywhere else, so two connections can never mix their bytes.
struct ReplyState {
    enum class Phase {
        Status,
        Headers,
        Length,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        UntilClose,
        Done,
        Failed,
    };

    explicit ReplyState(ReplyLimits limits_ = {}) : limits(limits_) {}

    ReplyLimits limits;
    Phase phase = Phase::Status;
    ParseResult result;  // the outcome so far

    // The reply read so far.
    int code = 0;
    QByteArray status_text;
    QList<Header> headers;      // of the final reply (an interim 1xx reply's are dropped)
    bool headers_done = false;  // the final reply's header is complete
    QByteArray body;

    // Parser bookkeeping.
    QByteArray buffer;           // bytes received and not yet consumed
    qsizetype line_scanned = 0;  // bytes at the buffer's start known to hold no line end
    bool seen_bytes = false;
    qint64 header_bytes = 0;
    qint64 chunk_meta_bytes = 0;
    qint64 remaining = 0;  // of the Content-Length body or of the current chunk
};

// Reads the bytes of one HTTP/1.x reply as they come; every call may be given any number of
// bytes, down to one. Returns Ok once the reply is complete and Bad, with an error number and a
// reason, as soon as it cannot be one; bytes after a complete reply are ignored.
ParseResult feed_reply(ReplyState& state, QByteArrayView bytes);

// The peer closed the connection: completes a reply read until close, fails any other that is
// not complete yet.
ParseResult finish_reply(ReplyState& state);

// The values of every header field of that name (any letter case), in order.
QList<QByteArray> header_values(const ReplyState& state, QByteArrayView name);

}  // namespace dra::http
