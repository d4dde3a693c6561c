// Arbitrary bytes as what a client sent the simulator: the request parser never crashes, reads
// the head only, and refuses with 400 or 431.
#include "request_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const drsim::RequestParse p = drsim::parse_request(bytes, 512);
    using S = drsim::RequestParse::Status;
    switch (p.status) {
        case S::Incomplete:
            if (bytes.contains("\r\n\r\n") || bytes.size() > 512) std::abort();
            break;
        case S::Bad:
            if (p.answer.code != 400 && p.answer.code != 431) std::abort();
            break;
        case S::Ok: {
            // What follows the head is never part of the request.
            const drsim::RequestParse more =
                drsim::parse_request(bytes + "\r\n\r\nGET / HTTP/1.1", 512);
            if (more.status != S::Ok || more.request.target != p.request.target ||
                more.request.headers != p.request.headers)
                std::abort();
            (void)p.request.query();
            (void)p.request.path();
            break;
        }
    }
    return 0;
}
