#pragma once

#include "platform/event_loop.h"
#include "platform/http_client.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace dra::test {

// A scripted reply to one attempt.
struct FakeReply {
    int status_code = 200;
    QString status_text = QStringLiteral("OK");
    QStringList pieces;  // body, delivered piece by piece
    bool fail = false;   // the attempt fails with an error
    int error_number = HttpClient::kConnectionRefused;
    QString error_description = QStringLiteral("Connection refused");
    int delay_ms = 0;   // program time the attempt takes (waits on the event loop)
    bool hang = false;  // never answers: the attempt ends at the client's time limit
    std::vector<std::pair<int, QString>> connect_results;  // raised before the status
    std::vector<std::pair<int, QString>> request_errors;   // raised before the end

    static FakeReply body(const QString& text, const QString& status = QStringLiteral("OK"));
    static FakeReply error(int number = HttpClient::kConnectionRefused,
                           const QString& description = QStringLiteral("Connection refused"));
};

struct FakeRequest {
    QString url;
    QString user;
    QString password;
    qint64 at_ms;  // loop elapsed time, when the loop is virtual
};

// Serves scripted replies by URL (a queue per URL, the last reply repeating), or through a
// handler; records every request. Waits run on the given event loop, so timers keep firing.
class FakeHttpClient : public HttpClient {
public:
    explicit FakeHttpClient(EventLoop* loop = nullptr, int time_limit_ms = 10000);

    // Queues replies for one exact URL; the last one answers every later request too.
    void script(const QString& url, std::vector<FakeReply> replies);
    void script(const QString& url, FakeReply reply) { script(url, std::vector<FakeReply>{reply}); }
    // Answers URLs that have no script; called with the URL and the 0-based count of requests so
    // far.
    std::function<FakeReply(const QString& url)> handler;
    // The reply for anything unscripted without a handler.
    FakeReply fallback = FakeReply::error(kConnectionRefused, QStringLiteral("Connection refused"));
    // Makes prepare() fail.
    bool prepare_fails = false;
    // Runs inside the next get, after the request is recorded (to test re-entry).
    std::function<void()> during_get;

    bool prepare() override;
    HttpResult get(const QString& url, const QString& user, const QString& password,
                   const HttpEvents& events) override;

    const std::vector<FakeRequest>& requests() const { return m_requests; }
    QStringList urls() const;
    int count(const QString& url) const;
    void clear_requests() { m_requests.clear(); }
    int prepare_count() const { return m_prepares; }
    bool in_get() const { return m_in_get; }

private:
    FakeReply next_reply(const QString& url);
    void wait_ms(int ms);
    EventLoop* m_loop;
    int m_time_limit_ms;
    std::map<QString, std::deque<FakeReply>> m_scripts;
    std::vector<FakeRequest> m_requests;
    int m_prepares = 0;
    bool m_in_get = false;
};

}  // namespace dra::test
