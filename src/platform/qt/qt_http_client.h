#pragma once

#include "platform/http/reply_parser.h"
#include "platform/http_client.h"

#include <QByteArray>
#include <QString>

namespace dra {

// HttpClient on a non-blocking system socket, so the request line carries the path exactly as the
// program joined it (QNetworkAccessManager would normalise and percent-encode it) and a request
// costs little more than the exchange itself. While it waits it runs a local Qt event loop, so
// timers and clicks go on. The reply is read by the core's parser (platform/http/); only the
// socket loop lives here.
class QtHttpClient : public HttpClient {
public:
    static constexpr int kDefaultTimeLimitMs = 10000;
    static constexpr qint64 kDefaultMaxBodyBytes = http::ReplyLimits::kDefaultMaxBodyBytes;

    explicit QtHttpClient(int time_limit_ms = kDefaultTimeLimitMs,
                          qint64 max_body_bytes = kDefaultMaxBodyBytes);

    bool prepare() override;
    HttpResult get(const QString& url, const QString& user, const QString& password,
                   const HttpEvents& events) override;

private:
    int m_time_limit_ms;
    http::ReplyLimits m_limits;
    bool m_in_get = false;
};

}  // namespace dra
