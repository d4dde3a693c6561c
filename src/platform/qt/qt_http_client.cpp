#include "platform/qt/qt_http_client.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QPair>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace dra {

namespace {

constexpr qint64 kMaxHeaderBytes = 64 * 1024;

struct Target {
    QString host;
    quint16 port = 80;
    QByteArray authority;  // the Host header, as written in the URL
    QByteArray path;       // the request target, as written in the URL
};

struct Failure {
    int number = 0;
    QString description;
};

// Splits "http://HOST[:PORT]PATH" without touching the path's bytes.
bool split_url(const QString& url, Target& out, Failure& why) {
    why = {QtHttpClient::kInvalidUrl, QStringLiteral("Invalid URL")};
    const QString scheme = QStringLiteral("http://");
    if (!url.startsWith(scheme, Qt::CaseInsensitive)) return false;
    // A control character would let the URL write its own header lines.
    for (const QChar c : url) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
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
    if (authority.isEmpty() || authority.contains(u'@') || authority.contains(u' ')) return false;

    QString host = authority;
    QString port;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) return false;
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':')) return false;
            port = after.mid(1);
        }
    } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
        host = authority.left(colon);
        port = authority.mid(colon + 1);
    }
    if (host.isEmpty()) return false;
    out.port = 80;
    if (!port.isEmpty()) {
        bool ok = false;
        const uint number = port.toUInt(&ok);
        if (!ok || number == 0 || number > 65535) return false;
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
    return true;
}

// Reads one reply from the bytes as they come.
class ReplyParser {
public:
    explicit ReplyParser(qint64 max_body) : m_max_body(max_body) {}

    void feed(const QByteArray& bytes) {
        m_seen_bytes = m_seen_bytes || !bytes.isEmpty();
        m_buffer += bytes;
        run();
    }
    // The peer closed the connection.
    void finish() {
        if (m_state == State::UntilClose) {
            m_state = State::Done;
        } else if (m_state != State::Done && m_state != State::Failed) {
            if (m_seen_bytes)
                fail(QtHttpClient::kIncomplete,
                     QStringLiteral("The connection closed before the reply was complete"));
            else
                fail(QtHttpClient::kConnectionReset,
                     QStringLiteral("The connection was closed or reset before a reply"));
        }
    }

    bool headers_done() const { return m_headers_done; }
    bool done() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    const Failure& failure() const { return m_failure; }
    int code() const { return m_code; }
    const QByteArray& status_text() const { return m_status_text; }
    const QList<QByteArray>& pieces() const { return m_pieces; }
    QList<QByteArray> header_values(const QByteArray& name) const {
        QList<QByteArray> values;
        for (const auto& header : m_headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) values.append(header.second);
        }
        return values;
    }

private:
    enum class State {
        Status,
        Headers,
        Length,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        UntilClose,
        Done,
        Failed
    };

    void fail(int number, const QString& description) {
        m_state = State::Failed;
        m_failure = {number, description};
    }
    void malformed(const QString& what) {
        fail(QtHttpClient::kMalformed, QStringLiteral("Invalid HTTP reply: ") + what);
    }

    // Takes one line (without its CR LF) from the buffer; false when none is complete yet.
    bool take_line(QByteArray& line) {
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) {
            if (m_buffer.size() > kMaxHeaderBytes)
                fail(QtHttpClient::kTooLarge, QStringLiteral("Reply header too large"));
            return false;
        }
        line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        m_header_bytes += end + 1;
        if ((m_state == State::Status || m_state == State::Headers || m_state == State::Trailers) &&
            m_header_bytes > kMaxHeaderBytes) {
            fail(QtHttpClient::kTooLarge, QStringLiteral("Reply header too large"));
            return false;
        }
        return true;
    }

    void add_body(const QByteArray& bytes) {
        if (bytes.isEmpty()) return;
        m_body_bytes += bytes.size();
        if (m_body_bytes > m_max_body) {
            fail(QtHttpClient::kTooLarge,
                 QStringLiteral("Reply body larger than %1 bytes").arg(m_max_body));
            return;
        }
        m_pieces.append(bytes);
    }

    void parse_status(const QByteArray& line) {
        // HTTP/1.x SP code [SP text]
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ') {
            malformed(QStringLiteral("status line"));
            return;
        }
        bool ok = false;
        const int code = line.mid(9, 3).toInt(&ok);
        if (!ok || code < 100 || code > 999 || (line.size() > 12 && line[12] != ' ')) {
            malformed(QStringLiteral("status code"));
            return;
        }
        m_code = code;
        m_status_text = line.mid(13);
        m_headers.clear();
        m_state = State::Headers;
    }

    void parse_header(const QByteArray& line) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            malformed(QStringLiteral("header line"));
            return;
        }
        m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    void start_body() {
        if (m_code < 200) {  // an interim reply: the real one follows
            m_state = State::Status;
            return;
        }
        m_headers_done = true;
        if (m_code == 204 || m_code == 304) {
            m_state = State::Done;
            return;
        }
        const QList<QByteArray> encodings = header_values("Transfer-Encoding");
        if (!encodings.isEmpty()) {
            if (!encodings.last().toLower().trimmed().endsWith("chunked")) {
                m_state = State::UntilClose;
                return;
            }
            m_state = State::ChunkSize;
            return;
        }
        const QList<QByteArray> lengths = header_values("Content-Length");
        if (lengths.isEmpty()) {
            m_state = State::UntilClose;
            return;
        }
        bool ok = false;
        const qint64 length = lengths.first().toLongLong(&ok);
        for (const QByteArray& other : lengths) {
            if (other != lengths.first()) ok = false;
        }
        if (!ok || length < 0 || lengths.first().startsWith('+')) {
            malformed(QStringLiteral("Content-Length"));
            return;
        }
        if (length > m_max_body) {
            fail(QtHttpClient::kTooLarge,
                 QStringLiteral("Reply body larger than %1 bytes").arg(m_max_body));
            return;
        }
        m_remaining = length;
        m_state = length == 0 ? State::Done : State::Length;
    }

    void parse_chunk_size(const QByteArray& line) {
        QByteArray size = line;
        if (const qsizetype semicolon = size.indexOf(';'); semicolon >= 0) size.truncate(semicolon);
        size = size.trimmed();
        bool ok = false;
        const qint64 length = size.size() <= 15 ? size.toLongLong(&ok, 16) : -1;
        if (!ok || length < 0 || size.startsWith('-') || size.startsWith('+')) {
            malformed(QStringLiteral("chunk size"));
            return;
        }
        if (m_body_bytes + length > m_max_body) {
            fail(QtHttpClient::kTooLarge,
                 QStringLiteral("Reply body larger than %1 bytes").arg(m_max_body));
            return;
        }
        m_remaining = length;
        m_state = length == 0 ? State::Trailers : State::ChunkData;
    }

    void take_body_bytes(State next) {
        const qint64 n = qMin<qint64>(m_remaining, m_buffer.size());
        add_body(m_buffer.left(n));
        m_buffer.remove(0, n);
        m_remaining -= n;
        if (m_state != State::Failed && m_remaining == 0) m_state = next;
    }

    void run() {
        QByteArray line;
        for (;;) {
            switch (m_state) {
                case State::Status:
                    if (!take_line(line)) return;
                    if (line.isEmpty() && m_code == 0 && m_header_bytes <= 4)
                        continue;  // a stray blank line before the reply
                    parse_status(line);
                    break;
                case State::Headers:
                    if (!take_line(line)) return;
                    if (line.isEmpty())
                        start_body();
                    else
                        parse_header(line);
                    break;
                case State::Length:
                    if (m_buffer.isEmpty()) return;
                    take_body_bytes(State::Done);
                    break;
                case State::ChunkSize:
                    if (!take_line(line)) return;
                    parse_chunk_size(line);
                    break;
                case State::ChunkData:
                    if (m_buffer.isEmpty()) return;
                    take_body_bytes(State::ChunkEnd);
                    break;
                case State::ChunkEnd:
                    if (!take_line(line)) return;
                    if (!line.isEmpty())
                        malformed(QStringLiteral("chunk end"));
                    else
                        m_state = State::ChunkSize;
                    break;
                case State::Trailers:
                    if (!take_line(line)) return;
                    if (line.isEmpty()) m_state = State::Done;
                    break;
                case State::UntilClose:
                    add_body(m_buffer);
                    m_buffer.clear();
                    return;
                case State::Done:
                case State::Failed:
                    return;
            }
        }
    }

    qint64 m_max_body;
    State m_state = State::Status;
    Failure m_failure;
    QByteArray m_buffer;
    bool m_seen_bytes = false;
    bool m_headers_done = false;
    qint64 m_header_bytes = 0;
    qint64 m_body_bytes = 0;
    qint64 m_remaining = 0;
    int m_code = 0;
    QByteArray m_status_text;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QList<QByteArray> m_pieces;
};

struct Challenge {
    QByteArray scheme;                    // lower case
    QMap<QByteArray, QByteArray> params;  // names in lower case
};

// Reads the challenges of WWW-Authenticate values: scheme, then name=value or name="value"
// pairs separated by commas; a bare token after a comma starts the next challenge.
QList<Challenge> parse_challenges(const QList<QByteArray>& values) {
    QList<Challenge> challenges;
    for (const QByteArray& value : values) {
        qsizetype i = 0;
        const qsizetype n = value.size();
        auto skip_spaces = [&] {
            while (i < n && (value[i] == ' ' || value[i] == '\t')) ++i;
        };
        auto token = [&] {
            const qsizetype start = i;
            while (i < n && value[i] != ' ' && value[i] != '\t' && value[i] != ',' &&
                   value[i] != '=')
                ++i;
            return value.mid(start, i - start);
        };
        while (i < n) {
            skip_spaces();
            if (i < n && value[i] == ',') {
                ++i;
                continue;
            }
            const QByteArray name = token();
            if (name.isEmpty()) {
                ++i;
                continue;
            }
            skip_spaces();
            if (i < n && value[i] == '=' && !challenges.isEmpty()) {
                ++i;
                skip_spaces();
                QByteArray param;
                if (i < n && value[i] == '"') {
                    ++i;
                    while (i < n && value[i] != '"') {
                        if (value[i] == '\\' && i + 1 < n) ++i;
                        param += value[i];
                        ++i;
                    }
                    ++i;
                } else {
                    param = token();
                    while (i < n && value[i] == '=') {  // the padding of a base64 value
                        param += '=';
                        ++i;
                    }
                }
                challenges.last().params.insert(name.toLower(), param);
            } else {
                challenges.append({name.toLower(), {}});
            }
        }
    }
    return challenges;
}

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

// The Authorization value that answers one of the challenges, or empty when none is usable.
QByteArray answer_challenge(const QList<Challenge>& challenges, const QByteArray& method,
                            const QByteArray& uri, const QString& user, const QString& password) {
    const QByteArray u = user.toUtf8();
    const QByteArray p = password.toUtf8();
    for (const Challenge& c : challenges) {
        if (c.scheme != "digest") continue;
        const QByteArray algorithm = c.params.value("algorithm", "MD5");
        if (algorithm.compare("MD5", Qt::CaseInsensitive) != 0 || !c.params.contains("nonce"))
            continue;
        const QByteArray realm = c.params.value("realm");
        const QByteArray nonce = c.params.value("nonce");
        const QByteArray ha1 = md5_hex(u + ':' + realm + ':' + p);
        const QByteArray ha2 = md5_hex(method + ':' + uri);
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
            const QByteArray cnonce =
                QByteArray::number(QRandomGenerator::system()->generate64(), 16);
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
        if (c.scheme == "basic") return "Basic " + (u + ':' + p).toBase64();
    }
    return {};
}

Failure socket_failure(QAbstractSocket::SocketError error, const QTcpSocket& socket,
                       const QString& host) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return {QtHttpClient::kConnectionRefused, QStringLiteral("Connection refused")};
        case QAbstractSocket::HostNotFoundError:
            return {QtHttpClient::kHostNotFound, QStringLiteral("Host not found: ") + host};
        case QAbstractSocket::SocketTimeoutError:
            return {QtHttpClient::kTimedOut, QStringLiteral("The request timed out")};
        default:
            break;
    }
    if (socket.errorString().contains(QStringLiteral("reset"), Qt::CaseInsensitive))
        return {QtHttpClient::kConnectionReset, QStringLiteral("Connection reset by peer")};
    return {QtHttpClient::kNetwork, socket.errorString()};
}

// One connection to the peer, waited on through a local event loop so that the program's own
// events keep running. Signals only wake the loop; the state is read after each wake, so a
// handler that runs meanwhile cannot re-enter the reading.
class Connection {
public:
    explicit Connection(const QDeadlineTimer& deadline) : m_deadline(deadline) {
        // The devices sit on the local network; a proxy would see the credentials and the paths.
        m_socket.setProxy(QNetworkProxy::NoProxy);
        m_wake.setSingleShot(true);
        m_wake.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_wake, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_loop, &QEventLoop::quit);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_loop, &QEventLoop::quit);
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_loop, &QEventLoop::quit);
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_loop,
                         [this](QAbstractSocket::SocketError error) {
                             if (!m_error_seen) {
                                 m_error_seen = true;
                                 m_error = error;
                             }
                             m_loop.quit();
                         });
    }
    ~Connection() { m_socket.abort(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // False with the reason when the connection could not be made in time.
    bool open(const Target& target, Failure& why) {
        m_socket.connectToHost(target.host, target.port);
        wait_until(
            [&] { return m_socket.state() == QAbstractSocket::ConnectedState || m_error_seen; });
        if (m_socket.state() == QAbstractSocket::ConnectedState) return true;
        why = m_cancelled    ? cancelled()
              : m_error_seen ? socket_failure(m_error, m_socket, target.host)
                             : Failure{QtHttpClient::kTimedOut,
                                       QStringLiteral("The request timed out while connecting")};
        return false;
    }

    void send(const QByteArray& request) { m_socket.write(request); }

    // Feeds what arrives to the parser until stop() holds, the peer closes, or time runs out.
    // False when time ran out or the socket failed.
    bool read(ReplyParser& parser, const std::function<bool()>& stop, Failure& why) {
        for (;;) {
            if (m_socket.bytesAvailable() > 0) parser.feed(m_socket.readAll());
            if (stop() || parser.done() || parser.failed()) return true;
            if (m_error_seen || m_socket.state() != QAbstractSocket::ConnectedState) {
                if (m_socket.bytesAvailable() > 0) continue;
                if (m_error_seen && m_error != QAbstractSocket::RemoteHostClosedError) {
                    why = socket_failure(m_error, m_socket, QString());
                    return false;
                }
                parser.finish();
                return true;
            }
            if (m_deadline.hasExpired()) {
                why = {QtHttpClient::kTimedOut, QStringLiteral("The request timed out")};
                return false;
            }
            if (m_cancelled) {
                why = cancelled();
                return false;
            }
            wait_once();
        }
    }

private:
    static Failure cancelled() {
        return {QtHttpClient::kCancelled,
                QStringLiteral("The request was cancelled: the application is quitting")};
    }

    template <typename Ready>
    void wait_until(Ready ready) {
        while (!ready() && !m_deadline.hasExpired() && !m_cancelled) wait_once();
    }

    void wait_once() {
        const qint64 left = m_deadline.remainingTime();
        if (left == 0) return;
        m_wake.start(static_cast<int>(qBound<qint64>(qint64{1}, left, qint64{24 * 3600 * 1000})));
        // Once the application has been told to quit, every exec() returns at once; waiting on
        // would spin the processor until the deadline.
        if (m_loop.exec() < 0) m_cancelled = true;
        m_wake.stop();
    }

    QDeadlineTimer m_deadline;
    QEventLoop m_loop;
    QTimer m_wake;
    QTcpSocket m_socket;
    bool m_error_seen = false;
    bool m_cancelled = false;
    QAbstractSocket::SocketError m_error = QAbstractSocket::UnknownSocketError;
};

QByteArray build_request(const Target& target, const QByteArray& authorization) {
    QByteArray request = "GET " + target.path + " HTTP/1.1\r\nHost: " + target.authority +
                         "\r\nAccept: */*\r\nConnection: close\r\n";
    if (!authorization.isEmpty()) request += "Authorization: " + authorization + "\r\n";
    return request + "\r\n";
}

}  // namespace

QtHttpClient::QtHttpClient(int time_limit_ms, qint64 max_body_bytes)
    : m_time_limit_ms(time_limit_ms), m_max_body_bytes(max_body_bytes) {}

bool QtHttpClient::prepare() {
    return true;
}

HttpResult QtHttpClient::get(const QString& url, const QString& user, const QString& password,
                             const HttpEvents& events) {
    HttpResult result;
    auto failed = [&](const Failure& why) {
        result.ok = false;
        result.error_number = why.number;
        result.error_description = why.description;
        if (events.request_error) events.request_error(why.number, why.description);
        return result;
    };
    if (m_in_get) {
        // A handler that ran while we wait asked for another request; the one in flight owns the
        // client. No events: they would land in the running request's handlers.
        result.error_number = kBusy;
        result.error_description = QStringLiteral("A request is already in progress");
        return result;
    }
    m_in_get = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{m_in_get};

    Target target;
    Failure why;
    if (!split_url(url, target, why)) return failed(why);

    const QDeadlineTimer deadline(m_time_limit_ms, Qt::PreciseTimer);
    const bool have_credentials = !user.isEmpty() || !password.isEmpty();
    QByteArray authorization;
    bool connect_reported = false;

    for (int round = 0; round < 2; ++round) {
        Connection connection(deadline);
        const bool connected = connection.open(target, why);
        if (!connect_reported && events.connect_result) {
            connect_reported = true;
            if (connected)
                events.connect_result(0, QStringLiteral("Connected"));
            else
                events.connect_result(why.number, why.description);
        }
        if (!connected) return failed(why);

        connection.send(build_request(target, authorization));
        ReplyParser parser(m_max_body_bytes);
        const auto answerable_401 = [&] {
            return parser.headers_done() && parser.code() == 401 && have_credentials;
        };
        if (!connection.read(parser, answerable_401, why)) return failed(why);
        if (parser.failed()) return failed(parser.failure());

        if (answerable_401()) {
            if (round > 0)
                return failed(
                    {kAuthFailed,
                     QStringLiteral("Authentication failed: the credentials were refused")});
            authorization =
                answer_challenge(parse_challenges(parser.header_values("WWW-Authenticate")), "GET",
                                 target.path, user, password);
            if (!authorization.isEmpty()) continue;
            // An unknown scheme: the program's parser sees the refusal as it was sent.
            if (!connection.read(
                    parser, [] { return false; }, why))
                return failed(why);
            if (parser.failed()) return failed(parser.failure());
        }

        // The body goes out only once the reply is complete, so a failed attempt leaves nothing
        // half-delivered behind it.
        if (events.reply_status) events.reply_status(QString::fromLatin1(parser.status_text()));
        if (events.data_arrival) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            for (const QByteArray& piece : parser.pieces()) {
                const QString text = decoder.decode(piece);
                if (!text.isEmpty()) events.data_arrival(text);
            }
        }
        result.ok = true;
        return result;
    }
    return failed({kAuthFailed, QStringLiteral("Authentication failed")});
}

}  // namespace dra
