#pragma once

#include "fault.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>

#include <deque>
#include <functional>

class QTcpSocket;

namespace drsim {

class AuthChecker;

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // as sent: path and query
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
    QByteArray path() const;
    // The query's name=value pairs in order, undecoded.
    QList<QPair<QByteArray, QByteArray>> query() const;
};

struct HttpResponse {
    int code = 200;
    QByteArray reason = "OK";
    QByteArray content_type = "text/plain";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse text(int code, const QByteArray& reason, const QByteArray& body);
    static HttpResponse json(const QByteArray& body);
};

struct RequestRecord {
    qint64 at_ms;       // since the simulator started, real time
    QByteArray line;    // the request line
    bool authorized;    // whether it passed authentication (true where none is asked)
    Fault::Kind fault;  // the fault it met
};

// A small HTTP/1.1 server on loopback for one simulated device: every reply closes its
// connection, faults are applied per request, authentication when an AuthChecker is given.
class HttpServer : public QObject {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpServer(QByteArray name, Handler handler, const QElapsedTimer& clock);
    ~HttpServer() override;

    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    const QByteArray& name() const { return m_name; }

    void set_auth(AuthChecker* auth) { m_auth = auth; }
    FaultSwitch& faults() { return m_faults; }
    void set_verbose(bool on) { m_verbose = on; }

    const std::deque<RequestRecord>& requests() const { return m_requests; }
    qint64 request_count() const { return m_count; }
    void clear_requests() { m_requests.clear(); }

private:
    void on_ready_read(QTcpSocket* socket);
    void serve(QTcpSocket* socket, const HttpRequest& request, const Fault& fault);
    void record(const HttpRequest& request, bool authorized, Fault::Kind fault);

    QByteArray m_name;
    Handler m_handler;
    const QElapsedTimer& m_clock;
    QTcpServer m_server;
    AuthChecker* m_auth = nullptr;
    FaultSwitch m_faults;
    bool m_verbose = false;
    std::deque<RequestRecord> m_requests;
    qint64 m_count = 0;
};

// Sends a reply and closes the connection.
void write_response(QTcpSocket* socket, const HttpResponse& response);
// Ends the connection with a TCP reset instead of an orderly close.
void reset_connection(QTcpSocket* socket);

}  // namespace drsim
