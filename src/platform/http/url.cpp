#include "platform/http/url.h"

namespace dra::http {

namespace {

Error invalid() {
    return fail(QStringLiteral("Invalid URL"));
}

// The length of the scheme and "://" at the start of text (RFC 3986: a letter, then letters,
// digits, "+", "-" or "."), or 0 when it has none.
qsizetype scheme_length(const QString& text) {
    const qsizetype end = text.indexOf(QStringLiteral("://"));
    if (end <= 0) return 0;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && (i == 0 || !other)) return 0;
    }
    return end + 3;
}

}  // namespace

Result<QString> address_without_scheme(const QString& address) {
    const qsizetype length = scheme_length(address);
    if (length == 0) return address;
    if (address.left(length).compare(QStringLiteral("http://"), Qt::CaseInsensitive) == 0)
        return address.mid(length);
    return fail(QStringLiteral("Unsupported scheme in the address ") + address +
                QStringLiteral(": only http:// can be used"));
}

Result<Target> split_url(const QString& url) {
    const QString scheme = QStringLiteral("http://");
    if (!url.startsWith(scheme, Qt::CaseInsensitive)) return invalid();
    // A control character would let the URL write its own header lines.
    for (const QChar c : url) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return invalid();
    }
    const QString rest = url.mid(scheme.size());
    qsizetype cut = rest.size();
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == u'/' || rest[i] == u'?') {
            cut = i;
            break;
        }
    }
    const QString authority = rest.left(cut);
    const QString path = rest.mid(cut);
    if (authority.isEmpty() || authority.contains(u'@') || authority.contains(u' '))
        return invalid();

    Target out;
    QString host = authority;
    QString port;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) return invalid();
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':')) return invalid();
            port = after.mid(1);
        }
    } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
        host = authority.left(colon);
        port = authority.mid(colon + 1);
    }
    if (host.isEmpty()) return invalid();
    if (!port.isEmpty()) {
        // Digits only: the number conversion would also take a sign or other scripts' digits.
        for (const QChar c : port) {
            if (c < u'0' || c > u'9') return invalid();
        }
        bool ok = false;
        const uint number = port.toUInt(&ok);
        if (!ok || number == 0 || number > 65535) return invalid();
        out.port = static_cast<quint16>(number);
    }
    out.host = host;
    out.authority = authority.toUtf8();
    if (path.isEmpty())
        out.path = QByteArrayLiteral("/");
    else if (path.startsWith(u'?'))
        out.path = QByteArrayLiteral("/") + path.toUtf8();
    else
        out.path = path.toUtf8();
    return out;
}

}  // namespace dra::http
