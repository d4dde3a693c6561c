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
    int status_code = 0;   // the reply's HTTP status code, when ok
    int error_number = 0;  // when !ok
    QString error_description;
};

// The program's one HTTP client. get() blocks until the whole reply has arrived (every piece
// delivered through data_arrival) or the attempt failed, lets pending events run while it waits,
// and ends within a bounded time. The URL goes on the wire exactly as given.
class HttpClient {
public:
    // The numbers of a failed attempt, the same for every client (the real one and the fakes),
    // reported through request_error and HttpResult. They follow the Windows socket and
    // internet error numbers that the devices' documentation uses.
    enum Error {
        kBusy = 10036,             // a get is already running (a nested call)
        kTooLarge = 10040,         // the reply (header, body or chunk framing) is over its cap
        kNetwork = 10050,          // any other socket failure
        kConnectionReset = 10054,  // the peer reset or closed the connection before a reply
        kConnectionRefused = 10061,
        kHostNotFound = 11001,
        kTimedOut = 12002,  // the attempt's total time limit passed
        kInvalidUrl = 12005,
        kAuthFailed = 12015,  // the credentials were refused, or the challenge cannot be answered
        kCancelled = 12017,   // the application is quitting
        kIncomplete = 12030,  // the connection closed in the middle of the reply
        kMalformed = 12152,   // not a valid HTTP reply
    };

    virtual ~HttpClient() = default;
    // Resets the client for a new request; false when it cannot be prepared.
    virtual bool prepare() { return true; }
    // Empty user and password mean no credentials.
    virtual HttpResult get(const QString& url, const QString& user, const QString& password,
                           const HttpEvents& events) = 0;
};

}  // namespace dra
