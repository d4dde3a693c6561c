// The OpenADR client over TLS against a loopback server that asks for a client certificate:
// the test authority signed the server's and the VEN's certificates (tls/, test keys only).

#include "loopback_peer.h"
#include "platform/qt/qt_async_http_client.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <optional>

namespace dra {
namespace {

QString tls_file(const char* name) {
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/tls/") +
           QString::fromLatin1(name);
}

QByteArray read(const char* name) {
    QFile f(tls_file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers every request with 200 "<ok/>" once the handshake, client certificate included, passed.
class TlsPeer {
public:
    TlsPeer() {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        conf.setLocalCertificate(QSslCertificate(read("server.pem")));
        conf.setPrivateKey(QSslKey(read("server.key"), QSsl::Rsa));
        conf.setCaCertificates(QSslCertificate::fromData(read("ca.pem")));
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_server.setSslConfiguration(conf);
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection())) {
                ++handshakes;
                QObject::connect(socket, &QSslSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<ok/>");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url() const {
        return QStringLiteral("https://127.0.0.1:%1/OpenADR2/Simple/2.0b/OadrPoll")
            .arg(m_server.serverPort());
    }
    int handshakes = 0;

private:
    QSslServer m_server;
};

Result<AsyncHttpReply> post(QtAsyncHttpClient& client, const QString& url) {
    std::optional<Result<AsyncHttpReply>> out;
    QEventLoop wait;
    client.post(AsyncHttpRequest{url, QByteArrayLiteral("<x/>"), QStringLiteral("application/xml"),
                                 5000, 1 << 20},
                [&](const Result<AsyncHttpReply>& r) {
                    out = r;
                    wait.quit();
                });
    if (!out) {
        QTimer::singleShot(15000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return out ? *out : Result<AsyncHttpReply>(fail(QStringLiteral("no callback")));
}

TEST(QtAsyncHttps, TheClientCertificateAndTheServersAuthorityAreUsed) {
    test::loopback::ensure_app();
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
    TlsPeer peer;
    QtAsyncHttpClient client;

    client.set_tls(TlsFiles{tls_file("client.pem"), tls_file("client.key"), tls_file("ca.pem")});
    const auto ok = post(client, peer.url());
    ASSERT_TRUE(ok.ok()) << ok.error().reason.toStdString();
    EXPECT_EQ(ok.value().status, 200);
    EXPECT_EQ(ok.value().body, QByteArrayLiteral("<ok/>"));
    EXPECT_EQ(peer.handshakes, 1);

    // A server that the configured authority did not sign is refused.
    QtAsyncHttpClient other;
    other.set_tls(
        TlsFiles{tls_file("client.pem"), tls_file("client.key"), tls_file("other_ca.pem")});
    EXPECT_FALSE(post(other, peer.url()).ok());

    // Without a client certificate the server refuses the handshake.
    QtAsyncHttpClient anonymous;
    anonymous.set_tls(TlsFiles{QString(), QString(), tls_file("ca.pem")});
    EXPECT_FALSE(post(anonymous, peer.url()).ok());
    EXPECT_EQ(peer.handshakes, 1);
}

}  // namespace
}  // namespace dra
