#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

namespace dra::http {

// Where one request goes, cut out of its URL.
struct Target {
    QString host;
    quint16 port = 80;
    QByteArray authority;  // the Host header, as written in the URL
    QByteArray path;       // the request target, as written in the URL
};

// Splits "http://HOST[:PORT]PATH" without touching the path's bytes: the devices expect the
// request line exactly as the program joined it. An empty path becomes "/".
Result<Target> split_url(const QString& url);

// An address as typed in the settings, ready to stand after "http://": a typed "http://" (any
// letter case) is taken off, and an address with any other scheme ("https://", "ftp://") is
// refused, since this client speaks plain HTTP only.
Result<QString> address_without_scheme(const QString& address);

}  // namespace dra::http
