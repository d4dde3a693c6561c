/*
 * Picks the parts out of a request's raw bytes and turns a response into the bytes to send. Query
 * names and values stay encoded, so callers decode them.
 */
#include "http_message.h"

namespace drsim {

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& h : headers) {
        // The first match wins. An absent header and an empty one both give an empty result.
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    }
    return {};
}

QByteArray HttpRequest::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QList<QPair<QByteArray, QByteArray>> HttpRequest::query() const {
    QList<QPair<QByteArray, QByteArray>> pairs;
    const qsizetype q = target.indexOf('?');
    if (q < 0) return pairs;
    // For example, ?a=1&b&c=x=y gives (a, 1), (b, empty) and (c, x=y), as only the first '='
    // separates.
    for (const QByteArray& item : target.mid(q + 1).split('&')) {
        // Doubled or trailing & signs leave empty items.
        if (item.isEmpty()) continue;
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            pairs.append({item, QByteArray()});
        else
            pairs.append({item.left(eq), item.mid(eq + 1)});
    }
    return pairs;
}

HttpResponse HttpResponse::text(int code, const QByteArray& reason, const QByteArray& body) {
    HttpResponse r;
    r.code = code;
    r.reason = reason;
    r.body = body;
    return r;
}

HttpResponse HttpResponse::json(const QByteArray& body) {
    HttpResponse r;
    r.content_type = "application/json";
    r.body = body;
    return r;
}

QByteArray response_head(const HttpResponse& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.code) + ' ' + response.reason +
                     "\r\nContent-Type: " + response.content_type +
                     "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
                     "\r\nConnection: close\r\n";
    // Values are written unchanged, so they must hold no line breaks. Equal names get a line each,
    // which a 401 with two challenges needs.
    for (const auto& h : response.headers) out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    return out;
}

QByteArray response_bytes(const HttpResponse& response) {
    return response_head(response) + response.body;
}

}  // namespace drsim
