#include "thermostat/http_transport.h"

#include "platform/control.h"
#include "platform/http_client.h"
#include "platform/text.h"
#include "shell/execute_wait.h"

namespace dra {

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

const QString kMaskedPassword = QStringLiteral("********");

// The retry pause of step 13, in seconds.
constexpr std::int32_t kRetryPauseSeconds = 5;

// Clears Http_Busy at every way out of the request, an exception included.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyScope() { m_busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_busy;
};

}  // namespace

HttpTransport::HttpTransport(HttpClient& client, ListBox& run_log, ExecuteWait& wait)
    : m_client(client), m_log(run_log), m_wait(wait) {}

QString HttpTransport::scrub(const QString& text) const {
    // A client's error text may echo the request's credentials; the log never shows a password.
    if (m_password.isEmpty() || !text.contains(m_password)) return text;
    QString out = text;
    out.replace(m_password, kMaskedPassword);
    return out;
}

void HttpTransport::sub_Send_HTTP_Request(QString Address, QString UserName, QString Password,
                                          QString Path, bool& Failed) {
    // Step 1: the parameters are copies already.
    Failed = true;
    // Step 2: a nested request fails at once and touches nothing.
    if (Http_Busy) return;

    try {
        // Step 3.
        BusyScope busy(Http_Busy);
        Reply_OK = false;
        HTTP_Reply.clear();
        m_password = Password;

        // Step 4 (calls 509, 506, 503); a failure is the path of step 16, which logs nothing.
        if (!m_client.prepare()) {
            m_password.clear();
            return;
        }
        // Steps 5 and 6: empty credentials are passed as empty strings, which carry none.
        // Step 7.
        HTTP_Reply.clear();

        HttpEvents events;
        events.connect_result = [this](int code, const QString& desc) {
            HTTP_TSTAT_Connect_Result(code, desc);
        };
        events.reply_status = [this](const QString& text) { HTTP_TSTAT_Reply_Status(text); };
        events.request_error = [this](int code, const QString& desc) {
            HTTP_TSTAT_Request_Error(code, desc);
        };
        events.data_arrival = [this](const QString& piece) { HTTP_TSTAT_Data_Arrival(piece); };

        const QString url = s("http://") + Address + Path;
        const QString accessing = url + s(" User:") + UserName + s(" Password:") +
                                  (Password.isEmpty() ? QString() : kMaskedPassword);

        // Step 9: the first attempt.
        const HttpResult first = m_client.get(url, UserName, Password, events);
        if (!first.ok) {
            // Step 11; the calls 506 and 503 reset the client for the second attempt.
            m_log.add_item(s("HTTP_Error: ") + QString::number(first.error_number) + s(" | ") +
                           scrub(first.error_description));
            m_client.prepare();
            // Step 12.
            m_log.add_item(s("Error! Accessing: ") + accessing);
            // Step 13: HTTP_Reply keeps what the first attempt delivered.
            m_wait(kRetryPauseSeconds);
            const HttpResult second = m_client.get(url, UserName, Password, events);
            // Step 14.
            if (!second.ok) {
                m_log.add_item(s("Re-try Error! Accessing: ") + accessing);
                m_password.clear();
                return;
            }
            m_log.add_item(s("Re-try Success!"));
        }
        // Step 15.
        Failed = false;
        m_password.clear();
    } catch (const RuntimeError&) {
        // An unexpected failure ends the request as failed; Http_Busy is already cleared.
        m_password.clear();
        Failed = true;
    }
}

QString HttpTransport::fnc_Parse_Tstat_Packet() {
    QString result;
    if (HTTP_Reply.isEmpty() || HTTP_Reply.contains(s("Please try again"))) return result;

    // Positions count from 1; 0 means not found.
    qsizetype iStart = HTTP_Reply.indexOf(QLatin1Char('=')) + 1;
    const qsizetype iEnd = HTTP_Reply.indexOf(QLatin1Char('&')) + 1;
    if (iStart > 0 && iEnd > 0) {
        iStart = iStart + 1;
        const qsizetype length = iEnd - iStart;
        if (length < 0) {
            // "&" before "=": cutting the value fails.
            m_log.add_item(s("ERROR! Complete Packet: ") + HTTP_Reply + s(" iStart: ") +
                           QString::number(iStart) + s(" iEnd: ") + QString::number(iEnd));
            m_log.add_item(s("ERROR! Parsed: ") + result);
            return QString();
        }
        result = HTTP_Reply.mid(iStart - 1, length);
        Reply_OK = true;
        return result;
    }
    if (HTTP_Reply.contains(s("401")))
        m_log.add_item(s("Authentication Timeout: ") + HTTP_Reply);
    else
        m_log.add_item(s("Error! Invalid Data: ") + HTTP_Reply);
    return result;
}

void HttpTransport::HTTP_TSTAT_Connect_Result(int StatusCode, const QString& Desc) {
    if (StatusCode == 0) return;
    m_log.add_item(s("HTTP_TSTAT_Connect Code is unexpected: ") + s(" StatusCode: ") +
                   QString::number(StatusCode) + s(" Desc: ") + scrub(Desc));
}

void HttpTransport::HTTP_TSTAT_Reply_Status(const QString& status_text) {
    Reply_OK = status_text == s("OK");
}

void HttpTransport::HTTP_TSTAT_Request_Error(int code, const QString& Desc) {
    m_log.add_item(s("ERROR!!! in Tstat Access: ") + QString::number(code) + s(" / ") +
                   scrub(Desc));
}

void HttpTransport::HTTP_TSTAT_Data_Arrival(const QString& piece) {
    HTTP_Reply += piece;
}

}  // namespace dra
