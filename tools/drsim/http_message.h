#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace drsim {

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // as sent: path and query
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
    QByteArray path() const;
    // The query's name=value pairs in order, undecoded.
    QList<QPair<QByteArray, QByteArray>> query() const;
};

struct HttpResponse {
    int code = 200;
    QByteArray reason = "OK";
    QByteArray content_type = "text/plain";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse text(int code, const QByteArray& reason, const QByteArray& body);
    static HttpResponse json(const QByteArray& body);
};

// The status line and headers of a reply up to the blank line that ends them. Content-Length
// is the whole body's; every reply closes its connection.
QByteArray response_head(const HttpResponse& response);
// The whole reply: head and body.
QByteArray response_bytes(const HttpResponse& response);

}  // namespace drsim
