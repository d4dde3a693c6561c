#include "fake_http_client.h"

#include "platform/virtual_event_loop.h"

namespace dra::test {

FakeReply FakeReply::body(const QString& text, const QString& status) {
    FakeReply r;
    r.status_text = status;
    r.pieces = QStringList{text};
    return r;
}

FakeReply FakeReply::error(int number, const QString& description) {
    FakeReply r;
    r.fail = true;
    r.error_number = number;
    r.error_description = description;
    return r;
}

FakeHttpClient::FakeHttpClient(EventLoop* loop, int time_limit_ms)
    : m_loop(loop), m_time_limit_ms(time_limit_ms) {}

void FakeHttpClient::script(const QString& url, std::vector<FakeReply> replies) {
    auto& q = m_scripts[url];
    q.clear();
    for (auto& r : replies) q.push_back(std::move(r));
}

bool FakeHttpClient::prepare() {
    ++m_prepares;
    return !prepare_fails;
}

FakeReply FakeHttpClient::next_reply(const QString& url) {
    auto it = m_scripts.find(url);
    if (it != m_scripts.end() && !it->second.empty()) {
        FakeReply r = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        return r;
    }
    if (handler) return handler(url);
    return fallback;
}

void FakeHttpClient::wait_ms(int ms) {
    if (!m_loop || ms <= 0) return;
    const std::uint32_t start = m_loop->tick_count();
    while (true) {
        const std::uint32_t elapsed = m_loop->tick_count() - start;
        if (elapsed >= static_cast<std::uint32_t>(ms)) break;
        m_loop->wait_next(ms - static_cast<int>(elapsed));
    }
}

HttpResult FakeHttpClient::get(const QString& url, const QString& user, const QString& password,
                               const HttpEvents& events) {
    qint64 at = 0;
    if (auto* v = dynamic_cast<VirtualEventLoop*>(m_loop)) at = v->elapsed_ms();
    m_requests.push_back({url, user, password, at});
    m_in_get = true;
    if (during_get) {
        auto fn = std::move(during_get);
        during_get = nullptr;
        fn();
    }
    const FakeReply r = next_reply(url);
    HttpResult result;
    if (r.hang) {
        wait_ms(m_time_limit_ms);
        result.ok = false;
        // The same number and words as the real client's time limit.
        result.error_number = kTimedOut;
        result.error_description = QStringLiteral("The request timed out");
        if (events.request_error) events.request_error(kTimedOut, result.error_description);
        m_in_get = false;
        return result;
    }
    wait_ms(r.delay_ms);
    for (const auto& [code, desc] : r.connect_results)
        if (events.connect_result) events.connect_result(code, desc);
    for (const auto& [code, desc] : r.request_errors)
        if (events.request_error) events.request_error(code, desc);
    if (r.fail) {
        result.ok = false;
        result.error_number = r.error_number;
        result.error_description = r.error_description;
    } else {
        result.status_code = r.status_code;
        if (events.reply_status) events.reply_status(r.status_text);
        for (const QString& piece : r.pieces)
            if (events.data_arrival) events.data_arrival(piece);
        result.ok = true;
    }
    m_in_get = false;
    return result;
}

QStringList FakeHttpClient::urls() const {
    QStringList out;
    for (const auto& r : m_requests) out << r.url;
    return out;
}

int FakeHttpClient::count(const QString& url) const {
    int n = 0;
    for (const auto& r : m_requests) n += r.url == url ? 1 : 0;
    return n;
}

}  // namespace dra::test
