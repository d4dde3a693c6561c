#pragma once

#include <QString>
#include <functional>

namespace dra {

// What the client raises while a get runs, on the program's thread, before get() returns.
struct HttpEvents {
    std::function<void(int code, const QString& description)> connect_result;
    std::function<void(const QString& status_text)> reply_status;
    std::function<void(int code, const QString& description)> request_error;
    std::function<void(const QString& piece)> data_arrival;
};

struct HttpResult {
    bool ok = false;       // a reply was received in full
    int error_number = 0;  // when !ok
    QString error_description;
};

// The program's one HTTP client. get() blocks until the whole reply has arrived (every piece
// delivered through data_arrival) or the attempt failed, lets pending events run while it waits,
// and ends within a bounded time. The URL goes on the wire exactly as given.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Resets the client for a new request; false when it cannot be prepared.
    virtual bool prepare() { return true; }
    // Empty user and password mean no credentials.
    virtual HttpResult get(const QString& url, const QString& user, const QString& password,
                           const HttpEvents& events) = 0;
};

}  // namespace dra
