#pragma once

#include "platform/async_http_client.h"
#include "platform/event_loop.h"

#include <functional>
#include <vector>

namespace dra::test {

// What the fake server does with one POST.
struct FakeAsyncAnswer {
    int status = 200;
    QByteArray body;
    bool refuse = false;  // no connection: the attempt fails at once
    bool hang = false;    // no answer: the attempt fails at the request's time limit
    int delay_ms = 10;    // program time until the answer

    static FakeAsyncAnswer ok(const QByteArray& xml) { return FakeAsyncAnswer{200, xml}; }
    static FakeAsyncAnswer refused() { return FakeAsyncAnswer{0, {}, true}; }
};

// An in-process server behind AsyncHttpClient: a handler answers each request, the answer is
// delivered later on the event loop (virtual in tests), and every request is recorded.
class FakeAsyncHttpClient : public AsyncHttpClient {
public:
    explicit FakeAsyncHttpClient(EventLoop& loop) : m_loop(loop) {}

    std::function<FakeAsyncAnswer(const AsyncHttpRequest&)> handler;

    void post(const AsyncHttpRequest& request, Callback done) override;
    void set_tls(const TlsFiles& files) override { tls = files; }

    std::vector<AsyncHttpRequest> requests;
    TlsFiles tls;
    int in_flight() const { return m_in_flight; }

private:
    EventLoop& m_loop;
    int m_in_flight = 0;
};

}  // namespace dra::test
