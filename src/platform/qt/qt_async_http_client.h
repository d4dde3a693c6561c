#pragma once

#include "platform/async_http_client.h"

#include <QSslConfiguration>
#include <memory>

class QNetworkAccessManager;

namespace dra {

// AsyncHttpClient on QNetworkAccessManager. https:// speaks TLS 1.2 or later and checks the
// server against the CA file when one is set (else the system's authorities); a client
// certificate goes with every request when CERT and KEY are set. Time limits are wall-clock.
class QtAsyncHttpClient : public AsyncHttpClient {
public:
    QtAsyncHttpClient();
    ~QtAsyncHttpClient() override;

    void post(const AsyncHttpRequest& request, Callback done) override;
    void set_tls(const TlsFiles& files) override;

private:
    QNetworkAccessManager& manager();

    std::unique_ptr<QNetworkAccessManager> m_manager;
    // Made by set_tls only: even a default QSslConfiguration loads the TLS backend and OpenSSL,
    // which a program without OpenADR should not pay for at start-up.
    std::unique_ptr<QSslConfiguration> m_tls;
    QString m_tls_error;  // why the TLS files could not be used; fails every https request
};

}  // namespace dra
