/*
 * Runs one simulated device as an HTTP server on the local machine. Incoming bytes gather in a
 * Connection until parse_request() finds a complete or bad head; on_request() then counts the
 * request and applies hang, reset or delay, and serve() checks authentication, records the outcome
 * and sends the handler's reply, altered by a reply fault. Qt signals and timers drive all of
 * this, so an event loop must be running.
 */
#include "http_server.h"

#include "auth_checker.h"
#include "reply_fault.h"
#include "request_parser.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <sys/socket.h>

namespace drsim {

namespace {
// Older records are dropped beyond this number, while m_count keeps counting.
constexpr size_t kRequestsKept = 500;
}  // namespace

// What the server knows of one connection. It lives as long as the socket's read handler.
struct HttpServer::Connection {
    // Not owned: the socket belongs to the server object and deletes itself once disconnected.
    QTcpSocket* socket = nullptr;
    QByteArray received;    // bytes of the request head so far
    bool answered = false;  // one request per connection: later input is read and dropped
};

void send_and_close(QTcpSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    // write() may only queue the bytes; disconnectFromHost() closes after they have gone out.
    socket->disconnectFromHost();
}

void reset_connection(QTcpSocket* socket) {
    // Lingering switched on with a time of 0 makes the close send a reset instead of the normal
    // end of connection. It has to be set before abort(), which closes the descriptor.
    linger hard{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                 sizeof hard);
    socket->abort();
    // Deletion is deferred because this runs inside the socket's own readyRead handler. A second
    // deleteLater() from the disconnected signal does no harm.
    socket->deleteLater();
}

HttpServer::HttpServer(QByteArray name, Handler handler, const QElapsedTimer& clock)
    : m_name(std::move(name)), m_handler(std::move(handler)), m_clock(clock) {
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) accept(socket);
    });
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

void HttpServer::accept(QTcpSocket* socket) {
    socket->setParent(this);
    // The connection's state goes with the socket's handler, which goes with the socket.
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    connect(socket, &QTcpSocket::readyRead, socket,
            [this, connection] { on_ready_read(*connection); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void HttpServer::on_ready_read(Connection& c) {
    if (c.answered) {
        c.socket->readAll();
        return;
    }
    // A head can arrive in pieces, so the whole buffer is parsed again after each one.
    c.received += c.socket->readAll();
    const RequestParse parse = parse_request(c.received);
    switch (parse.status) {
        case RequestParse::Status::Incomplete:
            return;
        case RequestParse::Status::Bad:
            // A bad request is answered but neither counted nor recorded.
            c.answered = true;
            c.received.clear();
            if (m_verbose) QTextStream(stderr) << m_name << ": refused, " << parse.why << Qt::endl;
            send_and_close(c.socket, response_bytes(parse.answer));
            return;
        case RequestParse::Status::Ok:
            // Set before on_request(), since a delayed or hanging request leaves the socket open
            // and more input must not start a second one.
            c.answered = true;
            c.received.clear();
            on_request(c, parse.request);
            return;
    }
}

void HttpServer::on_request(Connection& c, const HttpRequest& request) {
    ++m_count;
    // Faults of the connection count on the first request of an attempt; faults of the reply on
    // the one that passed authentication, so `count` counts the program's attempts.
    const Fault fault = m_faults.current();
    if (is_connection_fault(fault.kind)) m_faults.take();
    if (m_verbose) {  // never the headers: they may carry credentials
        QTextStream(stderr) << m_name << ": " << request.method << ' ' << request.target
                            << (fault.kind == Fault::Kind::None
                                    ? QString()
                                    : QStringLiteral(" [fault ") + Fault::kind_name(fault.kind) +
                                          u']')
                            << Qt::endl;
    }
    switch (fault.kind) {
        case Fault::Kind::Hang:
            // Recorded as not authorized because the credentials were never examined.
            record(request, false, fault.kind);
            return;  // the connection stays open until the client gives up
        case Fault::Kind::Reset:
            record(request, false, fault.kind);
            reset_connection(c.socket);
            return;
        case Fault::Kind::Slow: {
            // The client may leave during the delay and the socket be deleted; the QPointer then
            // turns null. The request and fault are captured by copy because the originals end
            // with this call.
            QPointer<QTcpSocket> guarded(c.socket);
            QTimer::singleShot(fault.delay_ms, this, [this, guarded, request, fault] {
                if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                    serve(guarded, request, fault);
            });
            return;
        }
        default:
            serve(c.socket, request, fault);
    }
}

void HttpServer::serve(QTcpSocket* socket, const HttpRequest& request, const Fault& fault) {
    const bool reply_fault = fault.kind != Fault::Kind::None && !is_connection_fault(fault.kind);
    // Without a checker each request passes, unless the auth fault refuses it.
    const bool refuse =
        fault.kind == Fault::Kind::AuthRefused || (m_auth != nullptr && !m_auth->check(request));
    // With try-again and a count of 1, a first request without credentials gets its 401 and leaves
    // the count alone; the repeat with valid credentials uses it up. The auth fault refuses both,
    // so it counts each request.
    if (reply_fault && (fault.kind == Fault::Kind::AuthRefused || !refuse)) m_faults.take();
    if (refuse) {
        record(request, false, fault.kind);
        HttpResponse r = HttpResponse::text(401, "Unauthorized", "401 Unauthorized");
        // Without a checker only the auth fault leads here, and the device name serves as the
        // realm.
        const QList<QByteArray> challenges =
            m_auth ? m_auth->challenges() : QList<QByteArray>{"Basic realm=\"" + m_name + '"'};
        for (const QByteArray& ch : challenges) r.headers.append({"WWW-Authenticate", ch});
        send_and_close(socket, response_bytes(r));
        return;
    }
    record(request, true, fault.kind);
    // Checked after authentication, so a 405 is recorded as authorized and has already used up a
    // count of a reply fault.
    if (request.method != "GET") {
        send_and_close(socket, response_bytes(HttpResponse::text(405, "Method Not Allowed",
                                                                 "Method Not Allowed")));
        return;
    }
    // The handler runs only now, so a slow reply shows the device's values after the delay.
    send_and_close(socket, reply_bytes(m_handler(request), fault));
}

void HttpServer::record(const HttpRequest& request, bool authorized, Fault::Kind fault) {
    // The time is that of this call: for a slow request, when the delay has passed and not when it
    // arrived.
    m_requests.push_back(
        {m_clock.elapsed(), request.method + ' ' + request.target, authorized, fault});
    while (m_requests.size() > kRequestsKept) m_requests.pop_front();
}

}  // namespace drsim
