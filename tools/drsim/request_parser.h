#pragma once

#include "http_message.h"

#include <QByteArray>

namespace drsim {

// The request heads a device accepts; a longer one is refused.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

// What the bytes received so far on a connection hold.
struct RequestParse {
    enum class Status {
        Ok,          // a whole request head; request is filled
        Incomplete,  // no end of the head yet: wait for more bytes
        Bad,         // never a request: answer with code and reason, then close
    };
    Status status = Status::Incomplete;
    HttpRequest request;
    HttpResponse answer;  // Bad: the reply to send before closing
    QByteArray why;       // Bad: what was wrong, for people
};

// Parses a request head ("METHOD TARGET HTTP/1.x", header lines, a blank line) from the start of
// data, a pure function of the bytes. A request body is never read: the devices take GETs only.
RequestParse parse_request(const QByteArray& data, qsizetype max_head = kMaxRequestHead);

}  // namespace drsim
