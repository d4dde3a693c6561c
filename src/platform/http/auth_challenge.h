#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QList>
#include <QMap>

namespace dra::http {

// One challenge of a WWW-Authenticate field: a scheme and its parameters.
struct Challenge {
    QByteArray name;                      // the scheme as sent
    QByteArray scheme;                    // the scheme in lower case
    QMap<QByteArray, QByteArray> params;  // names in lower case, values unquoted
};

// Reads the challenges of the WWW-Authenticate values of one reply, in order: a scheme, then
// name=value or name="value" parameters (or a token68 such as base64), separated by commas.
Result<QList<Challenge>> parse_challenges(const QList<QByteArray>& values);

}  // namespace dra::http
