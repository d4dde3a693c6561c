#include "reply_fault.h"

namespace drsim {

bool is_connection_fault(Fault::Kind kind) {
    return kind == Fault::Kind::Hang || kind == Fault::Kind::Reset || kind == Fault::Kind::Slow;
}

QByteArray reply_bytes(HttpResponse reply, const Fault& fault) {
    switch (fault.kind) {
        case Fault::Kind::TryAgain:
            reply.code = 200;
            reply.reason = "OK";
            reply.body = "Please try again";
            break;
        case Fault::Kind::Status:
            reply.code = fault.status_code;
            reply.reason = fault.status_text;
            break;
        case Fault::Kind::Broken:
            reply.body.truncate(reply.body.size() / 2);
            break;
        case Fault::Kind::Truncated:
            // The head announces the whole body; the connection closes after half of it.
            return response_head(reply) + reply.body.left(reply.body.size() / 2);
        default:
            break;
    }
    return response_bytes(reply);
}

}  // namespace drsim
