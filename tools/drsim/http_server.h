#pragma once

#include "fault.h"
#include "http_message.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>

#include <deque>
#include <functional>
#include <memory>

class QTcpSocket;

namespace drsim {

class AuthChecker;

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
    struct Connection;

    void accept(QTcpSocket* socket);
    void on_ready_read(Connection& c);
    void on_request(Connection& c, const HttpRequest& request);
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

// Sends bytes and closes the connection once they are written.
void send_and_close(QTcpSocket* socket, const QByteArray& bytes);
// Ends the connection with a TCP reset instead of an orderly close.
void reset_connection(QTcpSocket* socket);

}  // namespace drsim
