#include "domain_page.h"

namespace drsim {

HttpResponse DomainPage::handle(const HttpRequest&) const {
    // Lower case around the word: the reader looks for the upper-case words anywhere.
    HttpResponse r;
    r.content_type = "text/html";
    r.body = "<html><head><title>dr signal</title></head><body><p>" +
             m_word.toHtmlEscaped().toUtf8() + "</p></body></html>\r\n";
    return r;
}

QJsonObject DomainPage::state() const {
    return QJsonObject{{QStringLiteral("word"), m_word}};
}

}  // namespace drsim
