// The HTTP reply parser on bytes as a hostile peer sends them. Besides not crashing, it holds
// the parser to its word: the caps are kept, an outcome never changes once reached, and the
// bytes give the same outcome whether they come at once or in pieces.
#include "platform/http/reply_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace dra::http;

struct Outcome {
    ParseResult result;
    QByteArray body;
    int code = 0;
};

Outcome parse(QByteArrayView bytes, qsizetype piece, bool close, const ReplyLimits& limits) {
    ReplyState state(limits);
    ParseResult r;
    ParseStatus reached = ParseStatus::Incomplete;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        r = feed_reply(state, bytes.sliced(at, qMin(piece, bytes.size() - at)));
        if (reached != ParseStatus::Incomplete && r.status != reached) std::abort();
        reached = r.status;
        if (state.body.size() > limits.max_body_bytes) std::abort();
        if (state.header_bytes > limits.max_header_bytes) std::abort();
        if (state.chunk_meta_bytes > limits.max_body_bytes) std::abort();
    }
    if (close) {
        r = finish_reply(state);
        if (r.status == ParseStatus::Incomplete) std::abort();
        if (reached != ParseStatus::Incomplete && r.status != reached) std::abort();
    }
    if (r.status == ParseStatus::Bad && (r.error == 0 || r.reason.isEmpty())) std::abort();
    if (r.status == ParseStatus::Ok && !state.headers_done) std::abort();
    return {r, state.body, state.code};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // First byte: the piece size (1 to 64), whether the peer closes, and small or default caps.
    const std::uint8_t control = data[0];
    const qsizetype piece = 1 + (control & 0x3F);
    const bool close = control & 0x40;
    const ReplyLimits limits = (control & 0x80) ? ReplyLimits{} : ReplyLimits{512, 2048};
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1),
                               static_cast<qsizetype>(size - 1));

    const Outcome whole = parse(bytes, qMax<qsizetype>(1, bytes.size()), close, limits);
    const Outcome pieces = parse(bytes, piece, close, limits);
    if (whole.result.status != pieces.result.status || whole.result.error != pieces.result.error ||
        whole.code != pieces.code)
        std::abort();
    if (whole.result.status != ParseStatus::Bad && whole.body != pieces.body) std::abort();
    return 0;
}
