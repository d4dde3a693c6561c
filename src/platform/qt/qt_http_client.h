#pragma once

#include "platform/http_client.h"

#include <QByteArray>
#include <QString>

namespace dra {

// HttpClient on a raw QTcpSocket, so the request line carries the path exactly as the program
// joined it (QNetworkAccessManager would normalise and percent-encode it). While it waits it runs
// a local Qt event loop, so timers and clicks go on.
class QtHttpClient : public HttpClient {
public:
    // Error numbers reported through request_error and HttpResult.
    enum Error {
        kBusy = 10036,             // a get is already running (a nested call)
        kTooLarge = 10040,         // the reply body is over the size cap
        kConnectionReset = 10054,  // the peer reset or closed the connection before a reply
        kConnectionRefused = 10061,
        kHostNotFound = 11001,
        kNetwork = 10050,   // any other socket failure
        kTimedOut = 12002,  // the attempt's total time limit passed
        kInvalidUrl = 12005,
        kCancelled = 12017,   // the application is quitting
        kAuthFailed = 12015,  // the credentials were refused
        kIncomplete = 12030,  // the connection closed in the middle of the reply
        kMalformed = 12152,   // not a valid HTTP reply
    };

    static constexpr int kDefaultTimeLimitMs = 10000;
    static constexpr qint64 kDefaultMaxBodyBytes = 1024 * 1024;

    explicit QtHttpClient(int time_limit_ms = kDefaultTimeLimitMs,
                          qint64 max_body_bytes = kDefaultMaxBodyBytes);

    bool prepare() override;
    HttpResult get(const QString& url, const QString& user, const QString& password,
                   const HttpEvents& events) override;

private:
    int m_time_limit_ms;
    qint64 m_max_body_bytes;
    bool m_in_get = false;
};

}  // namespace dra
