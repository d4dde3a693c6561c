#include "request_parser.h"

#include <utility>

namespace drsim {

namespace {

RequestParse bad(HttpResponse answer, const QByteArray& why) {
    RequestParse p;
    p.status = RequestParse::Status::Bad;
    p.answer = std::move(answer);
    p.why = why;
    return p;
}

RequestParse bad_request(const QByteArray& why) {
    return bad(HttpResponse::text(400, "Bad Request", "Bad Request"), why);
}

}  // namespace

RequestParse parse_request(const QByteArray& data, qsizetype max_head) {
    const qsizetype end = data.indexOf("\r\n\r\n");
    const qsizetype head_size = end < 0 ? data.size() : end + 4;
    if (head_size > max_head)
        return bad(HttpResponse::text(431, "Request Header Fields Too Large", {}),
                   "request head too long");
    if (end < 0) return {};

    RequestParse p;
    const QList<QByteArray> lines = data.left(end + 2).split('\n');
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1."))
        return bad_request("not a request line");
    p.request.method = parts[0];
    p.request.target = parts[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return bad_request("a header line without a name");
        p.request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    p.status = RequestParse::Status::Ok;
    return p;
}

}  // namespace drsim
