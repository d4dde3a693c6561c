#include "platform/qt/qt_http_client.h"

#include "platform/http/auth_answer.h"
#include "platform/http/auth_challenge.h"
#include "platform/http/reply_parser.h"
#include "platform/http/url.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace dra {

namespace {

// The body goes to the program in pieces of this size at most.
constexpr qsizetype kPieceBytes = qsizetype{16} * 1024;

struct Failure {
    int number = 0;
    QString description;
};

bool finished(const http::ReplyState& reply) {
    return reply.phase == http::ReplyState::Phase::Done ||
           reply.phase == http::ReplyState::Phase::Failed;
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
    bool open(const http::Target& target, Failure& why) {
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

    // Feeds what arrives to the reply until stop() holds, the reply is complete or bad, the peer
    // closes, or time runs out. False when time ran out or the socket failed.
    bool read(http::ReplyState& reply, const std::function<bool()>& stop, Failure& why) {
        for (;;) {
            if (m_socket.bytesAvailable() > 0) http::feed_reply(reply, m_socket.readAll());
            if (stop() || finished(reply)) return true;
            if (m_error_seen || m_socket.state() != QAbstractSocket::ConnectedState) {
                if (m_socket.bytesAvailable() > 0) continue;
                if (m_error_seen && m_error != QAbstractSocket::RemoteHostClosedError) {
                    why = socket_failure(m_error, m_socket, QString());
                    return false;
                }
                http::finish_reply(reply);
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
        m_wake.start(static_cast<int>(qBound<qint64>(qint64{1}, left, qint64{24} * 3600 * 1000)));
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

QByteArray new_cnonce() {
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

QByteArray build_request(const http::Target& target, const QByteArray& authorization) {
    QByteArray request = "GET " + target.path + " HTTP/1.1\r\nHost: " + target.authority +
                         "\r\nAccept: */*\r\nConnection: close\r\n";
    if (!authorization.isEmpty()) request += "Authorization: " + authorization + "\r\n";
    return request + "\r\n";
}

}  // namespace

QtHttpClient::QtHttpClient(int time_limit_ms, qint64 max_body_bytes)
    : m_time_limit_ms(time_limit_ms) {
    m_limits.max_body_bytes = max_body_bytes;
}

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

    const Result<http::Target> split = http::split_url(url);
    if (!split) return failed({kInvalidUrl, split.error().reason});
    const http::Target& target = split.value();

    const QDeadlineTimer deadline(m_time_limit_ms, Qt::PreciseTimer);
    const bool have_credentials = !user.isEmpty() || !password.isEmpty();
    QByteArray authorization;
    bool connect_reported = false;
    Failure why;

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
        http::ReplyState reply(m_limits);
        const auto answerable_401 = [&] {
            return reply.headers_done && reply.code == 401 && have_credentials;
        };
        const auto bad = [&] { return Failure{reply.result.error, reply.result.reason}; };
        if (!connection.read(reply, answerable_401, why)) return failed(why);
        if (reply.phase == http::ReplyState::Phase::Failed) return failed(bad());

        if (answerable_401()) {
            if (round > 0)
                return failed(
                    {kAuthFailed,
                     QStringLiteral("Authentication failed: the credentials were refused")});
            const Result<QList<http::Challenge>> challenges =
                http::parse_challenges(http::header_values(reply, "WWW-Authenticate"));
            const Result<QByteArray> answer =
                challenges ? http::answer_challenges(challenges.value(), {"GET", target.path, user,
                                                                          password, new_cnonce()})
                           : Result<QByteArray>(challenges.error());
            // A challenge that cannot be answered fails the attempt: delivering the refusal as
            // a reply would pass it off as the device's answer.
            if (!answer) return failed({kAuthFailed, answer.error().reason});
            authorization = answer.value();
            continue;
        }

        // The body goes out only once the reply is complete, so a failed attempt leaves nothing
        // half-delivered behind it.
        result.status_code = reply.code;
        if (events.reply_status) events.reply_status(QString::fromLatin1(reply.status_text));
        if (events.data_arrival) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            for (qsizetype at = 0; at < reply.body.size(); at += kPieceBytes) {
                const QString text =
                    decoder.decode(QByteArrayView(reply.body)
                                       .sliced(at, qMin(kPieceBytes, reply.body.size() - at)));
                if (!text.isEmpty()) events.data_arrival(text);
            }
        }
        result.ok = true;
        return result;
    }
    return failed({kAuthFailed, QStringLiteral("Authentication failed")});
}

}  // namespace dra
