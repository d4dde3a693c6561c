#include "support/fake_async_http_client.h"

namespace dra::test {

void FakeAsyncHttpClient::post(const AsyncHttpRequest& request, Callback done) {
    requests.push_back(request);
    const FakeAsyncAnswer a = handler ? handler(request) : FakeAsyncAnswer::refused();
    ++m_in_flight;
    auto finish = [this, done = std::move(done)](const Result<AsyncHttpReply>& r) {
        --m_in_flight;
        done(r);
    };
    if (a.refuse) {
        m_loop.post(0, [finish] { finish(fail(QStringLiteral("Connection refused"))); });
    } else if (a.hang) {
        m_loop.post(request.time_limit_ms,
                    [finish] { finish(fail(QStringLiteral("no answer within the time limit"))); });
    } else if (a.body.size() > request.max_reply_bytes) {
        m_loop.post(a.delay_ms, [finish, cap = request.max_reply_bytes] {
            finish(fail(QStringLiteral("reply larger than ") + QString::number(cap) +
                        QStringLiteral(" bytes")));
        });
    } else {
        m_loop.post(a.delay_ms, [finish, a] { finish(AsyncHttpReply{a.status, a.body}); });
    }
}

}  // namespace dra::test
