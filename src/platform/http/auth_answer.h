#pragma once

#include "platform/http/auth_challenge.h"
#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace dra::http {

// What an Authorization value answers: the request and the credentials.
struct AuthRequest {
    QByteArray method;
    QByteArray uri;  // the request target, as sent
    QString user;
    QString password;
    QByteArray cnonce;  // the client nonce of a Digest answer with qop (random, from the caller)
};

// The Authorization value that answers one of the challenges, or an error when none can be
// answered.
Result<QByteArray> answer_challenges(const QList<Challenge>& challenges,
                                     const AuthRequest& request);

// The Basic encoding of the credentials ("user:password" in base64), as it goes on the wire.
QByteArray basic_credentials(const QString& user, const QString& password);

}  // namespace dra::http
