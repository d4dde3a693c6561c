#include "http_server.h"

#include "auth_checker.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <sys/socket.h>

#include <memory>

namespace drsim {

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr size_t kRequestsKept = 500;

bool parse_request(const QByteArray& head, HttpRequest& out) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) return false;
    out.method = parts[0];
    out.target = parts[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return false;
        out.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

}  // namespace

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    }
    return {};
}

QByteArray HttpRequest::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QList<QPair<QByteArray, QByteArray>> HttpRequest::query() const {
    QList<QPair<QByteArray, QByteArray>> pairs;
    const qsizetype q = target.indexOf('?');
    if (q < 0) return pairs;
    for (const QByteArray& item : target.mid(q + 1).split('&')) {
        if (item.isEmpty()) continue;
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            pairs.append({item, QByteArray()});
        else
            pairs.append({item.left(eq), item.mid(eq + 1)});
    }
    return pairs;
}

HttpResponse HttpResponse::text(int code, const QByteArray& reason, const QByteArray& body) {
    HttpResponse r;
    r.code = code;
    r.reason = reason;
    r.body = body;
    return r;
}

HttpResponse HttpResponse::json(const QByteArray& body) {
    HttpResponse r;
    r.content_type = "application/json";
    r.body = body;
    return r;
}

void write_response(QTcpSocket* socket, const HttpResponse& response) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.code) + ' ' + response.reason +
                     "\r\nContent-Type: " + response.content_type +
                     "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
                     "\r\nConnection: close\r\n";
    for (const auto& h : response.headers) out += h.first + ": " + h.second + "\r\n";
    out += "\r\n" + response.body;
    socket->write(out);
    socket->disconnectFromHost();
}

void reset_connection(QTcpSocket* socket) {
    linger hard{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                 sizeof hard);
    socket->abort();
    socket->deleteLater();
}

HttpServer::HttpServer(QByteArray name, Handler handler, const QElapsedTimer& clock)
    : m_name(std::move(name)), m_handler(std::move(handler)), m_clock(clock) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket] { on_ready_read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

void HttpServer::on_ready_read(QTcpSocket* socket) {
    // One request per connection: once it is complete the rest of the input is ignored.
    if (socket->property("drsim_done").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("drsim_buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kMaxRequestHead) {
            socket->setProperty("drsim_done", true);
            write_response(socket, HttpResponse::text(431, "Request Header Fields Too Large", {}));
        } else {
            socket->setProperty("drsim_buffer", buffer);
        }
        return;
    }
    socket->setProperty("drsim_done", true);
    socket->setProperty("drsim_buffer", QByteArray());
    HttpRequest request;
    if (!parse_request(buffer.left(end + 2), request)) {
        write_response(socket, HttpResponse::text(400, "Bad Request", "Bad Request"));
        return;
    }
    ++m_count;
    // Faults of the connection count on the first request of an attempt; faults of the reply on
    // the one that passed authentication, so `count` counts the program's attempts.
    Fault fault = m_faults.current();
    const bool connection_fault = fault.kind == Fault::Kind::Hang ||
                                  fault.kind == Fault::Kind::Reset ||
                                  fault.kind == Fault::Kind::Slow;
    if (connection_fault) m_faults.take();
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
            record(request, false, fault.kind);
            return;  // the connection stays open until the client gives up
        case Fault::Kind::Reset:
            record(request, false, fault.kind);
            reset_connection(socket);
            return;
        case Fault::Kind::Slow: {
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(fault.delay_ms, this, [this, guarded, request, fault] {
                if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                    serve(guarded, request, fault);
            });
            return;
        }
        default:
            serve(socket, request, fault);
    }
}

void HttpServer::serve(QTcpSocket* socket, const HttpRequest& request, const Fault& fault) {
    const bool reply_fault = fault.kind != Fault::Kind::None && fault.kind != Fault::Kind::Hang &&
                             fault.kind != Fault::Kind::Reset && fault.kind != Fault::Kind::Slow;
    const bool refuse =
        fault.kind == Fault::Kind::AuthRefused || (m_auth != nullptr && !m_auth->check(request));
    if (reply_fault && (fault.kind == Fault::Kind::AuthRefused || !refuse)) m_faults.take();
    if (refuse) {
        record(request, false, fault.kind);
        HttpResponse r = HttpResponse::text(401, "Unauthorized", "401 Unauthorized");
        const QList<QByteArray> challenges =
            m_auth ? m_auth->challenges() : QList<QByteArray>{"Basic realm=\"" + m_name + '"'};
        for (const QByteArray& c : challenges) r.headers.append({"WWW-Authenticate", c});
        write_response(socket, r);
        return;
    }
    record(request, true, fault.kind);
    if (request.method != "GET") {
        write_response(socket, HttpResponse::text(405, "Method Not Allowed", "Method Not Allowed"));
        return;
    }
    HttpResponse r = m_handler(request);
    switch (fault.kind) {
        case Fault::Kind::TryAgain:
            r.code = 200;
            r.reason = "OK";
            r.body = "Please try again";
            break;
        case Fault::Kind::Status:
            r.code = fault.status_code;
            r.reason = fault.status_text;
            break;
        case Fault::Kind::Broken:
            r.body.truncate(r.body.size() / 2);
            break;
        case Fault::Kind::Truncated: {
            QByteArray out = "HTTP/1.1 " + QByteArray::number(r.code) + ' ' + r.reason +
                             "\r\nContent-Type: " + r.content_type +
                             "\r\nContent-Length: " + QByteArray::number(r.body.size()) +
                             "\r\nConnection: close\r\n\r\n" + r.body.left(r.body.size() / 2);
            socket->write(out);
            socket->disconnectFromHost();
            return;
        }
        default:
            break;
    }
    write_response(socket, r);
}

void HttpServer::record(const HttpRequest& request, bool authorized, Fault::Kind fault) {
    m_requests.push_back(
        {m_clock.elapsed(), request.method + ' ' + request.target, authorized, fault});
    while (m_requests.size() > kRequestsKept) m_requests.pop_front();
}

}  // namespace drsim
