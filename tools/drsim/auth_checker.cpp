/*
 * Decides whether a request's Authorization header matches the configured user and password, and
 * builds the challenges for a refusal. A Digest exchange takes two steps: challenges() issues a
 * nonce and remembers it, then check() accepts an answer only if it uses a nonce still remembered
 * and carries the hash recomputed from the stored credentials. Basic needs no earlier challenge.
 * The scheme given at construction decides which forms are offered and accepted.
 */
#include "auth_checker.h"

#include "http_server.h"

#include <QCryptographicHash>
#include <QMap>
#include <QRandomGenerator>

#include <algorithm>

namespace drsim {

namespace {

// When a 65th nonce is issued the oldest is forgotten, and an answer built on that one is refused.
constexpr size_t kNoncesKept = 64;

// Gives two lower-case hex digits per byte, so 16 bytes make a 32-character nonce.
QByteArray random_hex(int bytes) {
    QByteArray raw(bytes, '\0');
    for (char& c : raw) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return raw.toHex();
}

QByteArray md5_hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QByteArray sha256_hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Compares without stopping at the first difference, so timing tells nothing about a secret.
bool same(const QByteArray& a, const QByteArray& b) {
    // Equal sizes are also what keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differing bits collect in diff, which stays 0 only if each pair of bytes is equal.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// name=value and name="value" pairs of a Digest Authorization header.
QMap<QByteArray, QByteArray> digest_params(const QByteArray& text) {
    // For example, qop=auth, nonce="a,b" gives qop -> auth and nonce -> a,b: a comma inside quotes
    // does not end the value. Names are stored in lower case, so lookups must use lower case.
    QMap<QByteArray, QByteArray> params;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == ',')) ++i;
        const qsizetype name_start = i;
        while (i < n && text[i] != '=' && text[i] != ',') ++i;
        const QByteArray name = text.mid(name_start, i - name_start).trimmed().toLower();
        // A name without '=' is dropped. The scan stands at a comma or at the end, so the outer
        // loop moves on from there.
        if (i >= n || text[i] != '=') continue;
        ++i;
        QByteArray value;
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n && text[i] != '"') {
                // A backslash makes the next byte literal, so an escaped quote does not end the
                // value.
                if (text[i] == '\\' && i + 1 < n) ++i;
                value += text[i++];
            }
            // Steps over the closing quote. If it is absent, i becomes n + 1, which still ends the
            // outer loop.
            ++i;
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != ',') ++i;
            value = text.mid(start, i - start).trimmed();
        }
        // insert() replaces, so the last of several equal names counts.
        if (!name.isEmpty()) params.insert(name, value);
    }
    return params;
}

}  // namespace

AuthChecker::AuthChecker(const QString& user, const QString& password, Scheme scheme,
                         QByteArray realm)
    : m_user(user.toUtf8()),
      m_password(password.toUtf8()),
      m_scheme(scheme),
      m_realm(std::move(realm)),
      m_opaque(random_hex(8)) {}

// The match is exact and case-sensitive; on false, out keeps its former value.
bool AuthChecker::parse_scheme(const QString& text, Scheme& out) {
    if (text == QLatin1String("basic"))
        out = Scheme::Basic;
    else if (text == QLatin1String("digest"))
        out = Scheme::Digest;
    else if (text == QLatin1String("digest-noqop"))
        out = Scheme::DigestNoQop;
    else if (text == QLatin1String("digest-sha256"))
        out = Scheme::DigestSha256;
    else if (text == QLatin1String("any"))
        out = Scheme::Any;
    else
        return false;
    return true;
}

QString AuthChecker::scheme_name(Scheme scheme) {
    switch (scheme) {
        case Scheme::Basic:
            return QStringLiteral("basic");
        case Scheme::Digest:
            return QStringLiteral("digest");
        case Scheme::DigestNoQop:
            return QStringLiteral("digest-noqop");
        case Scheme::Any:
            return QStringLiteral("any");
        case Scheme::DigestSha256:
            return QStringLiteral("digest-sha256");
    }
    return {};
}

bool AuthChecker::check(const HttpRequest& request) const {
    const QByteArray header = request.header("Authorization");
    const qsizetype space = header.indexOf(' ');
    // A missing header comes back empty and is refused here, as is a scheme name with nothing
    // after it.
    if (space < 0) return false;
    const QByteArray scheme = header.left(space).toLower();
    const QByteArray rest = header.mid(space + 1).trimmed();
    if (scheme == "basic" && (m_scheme == Scheme::Basic || m_scheme == Scheme::Any))
        return check_basic(rest);
    // Any is handled as MD5 Digest with qop; check_digest() tells the variants apart.
    if (scheme == "digest" && m_scheme != Scheme::Basic) return check_digest(rest, request);
    return false;
}

bool AuthChecker::check_basic(const QByteArray& credentials) const {
    return same(QByteArray::fromBase64(credentials), m_user + ':' + m_password);
}

bool AuthChecker::check_digest(const QByteArray& text, const HttpRequest& request) const {
    const QMap<QByteArray, QByteArray> p = digest_params(text);
    const QByteArray nonce = p.value("nonce");
    // The uri must equal the request target byte for byte, query included. A nonce is looked up
    // but not removed, so a client can use one for several requests.
    if (!same(p.value("username"), m_user) || p.value("realm") != m_realm ||
        p.value("uri") != request.target ||
        std::find(m_nonces.begin(), m_nonces.end(), nonce) == m_nonces.end())
        return false;
    const bool sha256 = m_scheme == Scheme::DigestSha256;
    // An absent algorithm counts as MD5, so a SHA-256 answer has to name its own.
    const QByteArray algorithm = p.value("algorithm", "MD5");
    if (algorithm.compare(sha256 ? "SHA-256" : "MD5", Qt::CaseInsensitive) != 0) return false;
    const auto h = sha256 ? sha256_hex : md5_hex;
    // The later hash takes ha1 and ha2 as lower-case hex text, not as raw digest bytes.
    const QByteArray ha1 = h(m_user + ':' + m_realm + ':' + m_password);
    const QByteArray ha2 = h(request.method + ':' + p.value("uri"));
    QByteArray expected;
    if (p.contains("qop")) {
        // The qop form answers the challenge this device sends; the other form is RFC 2069's.
        if (m_scheme == Scheme::DigestNoQop || p.value("qop") != "auth" || !p.contains("nc") ||
            !p.contains("cnonce"))
            return false;
        expected =
            h(ha1 + ':' + nonce + ':' + p.value("nc") + ':' + p.value("cnonce") + ":auth:" + ha2);
    } else {
        if (m_scheme != Scheme::DigestNoQop) return false;
        expected = h(ha1 + ':' + nonce + ':' + ha2);
    }
    // The expected hash is lower-case hex, so a response sent in upper case is lowered first.
    return same(p.value("response").toLower(), expected);
}

QList<QByteArray> AuthChecker::challenges() {
    QList<QByteArray> out;
    if (m_scheme != Scheme::Basic) {
        const QByteArray nonce = random_hex(16);
        m_nonces.push_back(nonce);
        while (m_nonces.size() > kNoncesKept) m_nonces.pop_front();
        QByteArray digest =
            "Digest realm=\"" + m_realm + "\", nonce=\"" + nonce + "\", opaque=\"" + m_opaque +
            "\", algorithm=" + (m_scheme == Scheme::DigestSha256 ? "SHA-256" : "MD5");
        // Without the qop offer a client answers in the older form, the only one check_digest()
        // takes for DigestNoQop.
        if (m_scheme != Scheme::DigestNoQop) digest += ", qop=\"auth\"";
        out.append(digest);
    }
    // Under Any the list holds Digest first, then Basic.
    if (m_scheme == Scheme::Basic || m_scheme == Scheme::Any)
        out.append("Basic realm=\"" + m_realm + "\"");
    return out;
}

}  // namespace drsim
