#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace dra {

// One POST for a capability that talks to a server of its own (not a device). It never blocks:
// the answer comes later through the callback, on the program's thread, never from inside post().
struct AsyncHttpRequest {
    QString url;
    QByteArray body;
    QString content_type;
    int time_limit_ms = 30000;         // the whole exchange, connection included
    qint64 max_reply_bytes = 1 << 20;  // a longer reply fails as too large
};

struct AsyncHttpReply {
    int status = 0;  // the HTTP status code
    QByteArray body;
};

// Client certificate and the authority the server is checked against (PEM files). All empty:
// no client certificate, the system's authorities.
struct TlsFiles {
    QString cert;
    QString key;
    QString ca;
};

class AsyncHttpClient {
public:
    // A reply of any status is a value; no reply at all (refused, time limit, TLS, too large) is
    // an error with its reason.
    using Callback = std::function<void(const Result<AsyncHttpReply>&)>;

    virtual ~AsyncHttpClient() = default;
    virtual void post(const AsyncHttpRequest& request, Callback done) = 0;
    // Applies to the requests posted afterwards; an unreadable file fails them with its reason.
    virtual void set_tls(const TlsFiles& files) { (void)files; }
};

}  // namespace dra
