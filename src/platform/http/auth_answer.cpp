#include "platform/http/auth_answer.h"

#include <QCryptographicHash>
#include <QStringList>

#include <optional>

namespace dra::http {

namespace {

// One Digest algorithm this client answers (RFC 7616 and RFC 2617).
struct DigestAlgorithm {
    QCryptographicHash::Algorithm hash;
    bool session;  // "-sess": the first hash also covers the nonces
    int strength;  // the strongest offered is answered
};

std::optional<DigestAlgorithm> digest_algorithm(const QByteArray& name) {
    const QByteArray n = name.toUpper();
    if (n == "MD5") return DigestAlgorithm{QCryptographicHash::Md5, false, 1};
    if (n == "MD5-SESS") return DigestAlgorithm{QCryptographicHash::Md5, true, 1};
    if (n == "SHA-256") return DigestAlgorithm{QCryptographicHash::Sha256, false, 2};
    if (n == "SHA-256-SESS") return DigestAlgorithm{QCryptographicHash::Sha256, true, 2};
    return std::nullopt;
}

QByteArray quoted(const QByteArray& value) {
    QByteArray out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

bool offers_qop_auth(const Challenge& c) {
    for (const QByteArray& option : c.params.value("qop").split(',')) {
        if (option.trimmed().compare("auth", Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The algorithm of a Digest challenge this client can answer, or nothing.
std::optional<DigestAlgorithm> answerable(const Challenge& c) {
    if (c.scheme != "digest" || !c.params.contains("nonce")) return std::nullopt;
    const std::optional<DigestAlgorithm> algorithm =
        digest_algorithm(c.params.value("algorithm", "MD5"));
    if (!algorithm) return std::nullopt;
    const bool has_qop = c.params.contains("qop");
    if (has_qop && !offers_qop_auth(c)) return std::nullopt;  // only auth-int offered
    if (algorithm->session && !has_qop) return std::nullopt;  // the cnonce has nowhere to go
    return algorithm;
}

// A parameter as it may stand in an error text: short, printable.
QString shown(const QByteArray& value) {
    QString text = QString::fromLatin1(value.left(40));
    if (value.size() > 40) text += QStringLiteral("...");
    return text;
}

// What a challenge offers, for the text of a failure: "Digest algorithm=SHA-512", "Negotiate".
QString described(const Challenge& c) {
    QString text = shown(c.name);
    if (c.scheme != "digest") return text;
    if (!c.params.contains("nonce")) return text + QStringLiteral(" without a nonce");
    if (c.params.contains("algorithm"))
        text += QStringLiteral(" algorithm=") + shown(c.params.value("algorithm"));
    if (c.params.contains("qop") && !offers_qop_auth(c))
        text += QStringLiteral(" qop=") + shown(c.params.value("qop"));
    return text;
}

Error not_supported(const QList<Challenge>& offered) {
    if (offered.isEmpty())
        return fail(QStringLiteral("Authentication scheme not supported: no challenge offered"));
    QStringList names;
    for (const Challenge& c : offered) names << described(c);
    return fail(QStringLiteral("Authentication scheme not supported: ") +
                names.join(QStringLiteral(", ")));
}

bool has_control_character(const QByteArray& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

Result<QByteArray> digest_answer(const Challenge& c, const DigestAlgorithm& algorithm,
                                 const AuthRequest& request) {
    const QByteArray u = request.user.toUtf8();
    const QByteArray p = request.password.toUtf8();
    if (has_control_character(u))
        return fail(
            QStringLiteral("Authentication not possible: the user name holds a control character"));
    const auto h = [&](const QByteArray& data) {
        return QCryptographicHash::hash(data, algorithm.hash).toHex();
    };
    const QByteArray realm = c.params.value("realm");
    const QByteArray nonce = c.params.value("nonce");
    const QByteArray& cnonce = request.cnonce;
    const bool qop_auth = c.params.contains("qop");
    const bool userhash = c.params.value("userhash").compare("true", Qt::CaseInsensitive) == 0;

    QByteArray ha1 = h(u + ':' + realm + ':' + p);
    if (algorithm.session) ha1 = h(ha1 + ':' + nonce + ':' + cnonce);
    const QByteArray ha2 = h(request.method + ':' + request.uri);

    QByteArray header = "Digest username=" + quoted(userhash ? h(u + ':' + realm) : u) +
                        ", realm=" + quoted(realm) + ", nonce=" + quoted(nonce) +
                        ", uri=" + quoted(request.uri);
    if (qop_auth) {
        const QByteArray nc = "00000001";
        const QByteArray response = h(ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ":auth:" + ha2);
        header += ", qop=auth, nc=" + nc + ", cnonce=" + quoted(cnonce) +
                  ", response=" + quoted(response);
    } else {
        header += ", response=" + quoted(h(ha1 + ':' + nonce + ':' + ha2));
    }
    if (c.params.contains("opaque")) header += ", opaque=" + quoted(c.params.value("opaque"));
    if (c.params.contains("algorithm")) header += ", algorithm=" + c.params.value("algorithm");
    if (userhash) header += ", userhash=true";
    return header;
}

}  // namespace

QByteArray basic_credentials(const QString& user, const QString& password) {
    return (user.toUtf8() + ':' + password.toUtf8()).toBase64();
}

Result<QByteArray> answer_challenges(const QList<Challenge>& challenges,
                                     const AuthRequest& request) {
    const Challenge* best = nullptr;
    std::optional<DigestAlgorithm> best_algorithm;
    QList<Challenge> digests;
    for (const Challenge& c : challenges) {
        if (c.scheme != "digest") continue;
        digests.append(c);
        const std::optional<DigestAlgorithm> algorithm = answerable(c);
        if (algorithm && (!best_algorithm || algorithm->strength > best_algorithm->strength)) {
            best = &c;
            best_algorithm = algorithm;
        }
    }
    if (best) return digest_answer(*best, *best_algorithm, request);
    // A peer that offers Digest gets Digest or nothing: Basic would send the password itself.
    if (!digests.isEmpty()) return not_supported(digests);
    for (const Challenge& c : challenges) {
        if (c.scheme == "basic")
            return QByteArray("Basic " + basic_credentials(request.user, request.password));
    }
    return not_supported(challenges);
}

}  // namespace dra::http
