#include "meter/domain_signal.h"

#include "forms/setup_form.h"
#include "platform/control.h"
#include "platform/text.h"
#include "transport/http_transport.h"

namespace dra {

DomainAnswer DomainSignal::fnc_Get_Domain_Signal() {
    try {
        const QString address = m_setup.txt_Domain.text();
        // The domain is asked without credentials: its page is public.
        const Result<HttpReply> answer =
            m_transport.sub_Send_HTTP_Request(address, QString(), QString(), QString());
        // An error page (404, 401, 503...) is no answer of the domain, whatever words it holds.
        if (!answer || !answer.value().is_2xx()) {
            m_log.add_item(QStringLiteral("Error: Domain Access!"));
            return DomainAnswer::Failed;
        }
        const QString& reply = answer.value().body;
        // A NO wins over a YES.
        if (reply.contains(QStringLiteral("NO"))) return DomainAnswer::No;
        if (reply.contains(QStringLiteral("YES"))) return DomainAnswer::Yes;
        return DomainAnswer::OtherText;
    } catch (const RuntimeError&) {
        // Nothing to report: the caller logs the missing signal.
        return DomainAnswer::Failed;
    }
}

}  // namespace dra
