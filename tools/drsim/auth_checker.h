#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>

namespace drsim {

struct HttpRequest;

// HTTP authentication of one device: checks a request's Authorization header and writes the
// challenges of a 401.
class AuthChecker {
public:
    enum class Scheme { Basic, Digest, DigestNoQop, Any, DigestSha256 };

    AuthChecker(const QString& user, const QString& password, Scheme scheme, QByteArray realm);

    static bool parse_scheme(const QString& text, Scheme& out);
    static QString scheme_name(Scheme scheme);

    bool check(const HttpRequest& request) const;
    // The WWW-Authenticate values of a refusal; each Digest challenge carries a fresh nonce.
    QList<QByteArray> challenges();
    Scheme scheme() const { return m_scheme; }

private:
    bool check_basic(const QByteArray& credentials) const;
    bool check_digest(const QByteArray& params, const HttpRequest& request) const;

    QByteArray m_user;
    QByteArray m_password;
    Scheme m_scheme;
    QByteArray m_realm;
    QByteArray m_opaque;
    std::deque<QByteArray> m_nonces;  // the recent ones still accepted
};

}  // namespace drsim
