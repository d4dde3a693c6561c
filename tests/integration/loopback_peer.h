#pragma once

// A scripted HTTP peer on loopback for the Qt client's integration tests.

#include <sys/socket.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

namespace dra::test::loopback {

inline void ensure_app() {
    static int argc = 1;
    static char name[] = "integration_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

struct Request {
    QByteArray head;  // everything up to and including the blank line
    QByteArray line() const { return head.left(head.indexOf("\r\n")); }
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& l : head.split('\n')) {
            const QByteArray t = l.trimmed();
            if (t.toLower().startsWith(name.toLower() + ':'))
                return t.mid(name.size() + 1).trimmed();
        }
        return {};
    }
};

// A scripted HTTP peer on loopback, served from the test's own thread while the client waits.
class Peer : public QObject {
public:
    using Handler = std::function<void(QTcpSocket* socket, const Request& request, int index)>;

    explicit Peer(Handler handler) : m_handler(std::move(handler)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    Request request{buffer->left(end + 4)};
                    buffer->clear();
                    requests.push_back(request);
                    m_handler(socket, request, static_cast<int>(requests.size()) - 1);
                });
            }
        });
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    quint16 port() const { return m_server.serverPort(); }

    std::vector<Request> requests;

private:
    Handler m_handler;
    QTcpServer m_server;
};

inline void reply(QTcpSocket* socket, const QByteArray& bytes, bool close = true) {
    socket->write(bytes);
    if (close) socket->disconnectFromHost();
}

inline QByteArray ok_reply(const QByteArray& body, const QByteArray& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

inline void reset(QTcpSocket* socket) {
    linger hard{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                 sizeof hard);
    socket->abort();
}

}  // namespace dra::test::loopback
