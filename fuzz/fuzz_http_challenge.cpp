// The WWW-Authenticate parser and the answer built from it, on challenges as a hostile peer
// writes them. Whatever the challenge, the answer is one clean header value: no control
// character (it would write header lines of the peer's choosing), and never Basic to a peer
// that offers Digest.
#include "platform/http/auth_answer.h"
#include "platform/http/auth_challenge.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dra::http;
    using dra::Result;
    // One WWW-Authenticate field per line.
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<QByteArray> values = input.split('\n');

    const Result<QList<Challenge>> challenges = parse_challenges(values);
    if (!challenges) {
        if (challenges.error().reason.isEmpty()) std::abort();
        return 0;
    }
    bool digest = false;
    for (const Challenge& c : challenges.value()) {
        if (c.scheme != c.name.toLower()) std::abort();
        digest = digest || c.scheme == "digest";
    }
    const Result<QByteArray> answer = answer_challenges(
        challenges.value(),
        {"GET", "/get?OID4.1.1=", QStringLiteral("admin"), QStringLiteral("s3cr:t"), "0a4f113b"});
    if (!answer) {
        if (answer.error().reason.isEmpty()) std::abort();
        return 0;
    }
    for (const char c : answer.value()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) std::abort();
    }
    if (digest && !answer.value().startsWith("Digest ")) std::abort();
    return 0;
}
