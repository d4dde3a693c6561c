#include "platform/http/auth_answer.h"

#include <QCryptographicHash>

namespace dra::http {

namespace {

QByteArray md5_hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QByteArray quoted(const QByteArray& value) {
    QByteArray out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

QByteArray basic_credentials(const QString& user, const QString& password) {
    return (user.toUtf8() + ':' + password.toUtf8()).toBase64();
}

Result<QByteArray> answer_challenges(const QList<Challenge>& challenges,
                                     const AuthRequest& request) {
    const QByteArray u = request.user.toUtf8();
    const QByteArray p = request.password.toUtf8();
    const QByteArray& uri = request.uri;
    for (const Challenge& c : challenges) {
        if (c.scheme != "digest") continue;
        const QByteArray algorithm = c.params.value("algorithm", "MD5");
        if (algorithm.compare("MD5", Qt::CaseInsensitive) != 0 || !c.params.contains("nonce"))
            continue;
        const QByteArray realm = c.params.value("realm");
        const QByteArray nonce = c.params.value("nonce");
        const QByteArray ha1 = md5_hex(u + ':' + realm + ':' + p);
        const QByteArray ha2 = md5_hex(request.method + ':' + uri);
        QByteArray header = "Digest username=" + quoted(u) + ", realm=" + quoted(realm) +
                            ", nonce=" + quoted(nonce) + ", uri=" + quoted(uri);
        bool qop_auth = false;
        if (c.params.contains("qop")) {
            for (const QByteArray& option : c.params.value("qop").split(',')) {
                if (option.trimmed().compare("auth", Qt::CaseInsensitive) == 0) qop_auth = true;
            }
            if (!qop_auth) continue;  // only auth-int offered
        }
        if (qop_auth) {
            const QByteArray nc = "00000001";
            const QByteArray& cnonce = request.cnonce;
            const QByteArray response =
                md5_hex(ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ":auth:" + ha2);
            header += ", qop=auth, nc=" + nc + ", cnonce=" + quoted(cnonce) +
                      ", response=" + quoted(response);
        } else {
            header += ", response=" + quoted(md5_hex(ha1 + ':' + nonce + ':' + ha2));
        }
        if (c.params.contains("opaque")) header += ", opaque=" + quoted(c.params.value("opaque"));
        if (c.params.contains("algorithm")) header += ", algorithm=" + algorithm;
        return header;
    }
    for (const Challenge& c : challenges) {
        if (c.scheme == "basic")
            return QByteArray("Basic " + basic_credentials(request.user, request.password));
    }
    return fail(QStringLiteral("Authentication scheme not supported"));
}

}  // namespace dra::http
