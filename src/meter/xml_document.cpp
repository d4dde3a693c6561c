#include "meter/xml_document.h"

#include <QStringView>
#include <QXmlStreamReader>

namespace dra {

namespace {

// One pass over the text: false as soon as a start tag holds more than cap attributes. Each
// attribute has exactly one "=" outside quotes; comments, CDATA sections and processing
// instructions are stepped over whole. Every character is looked at once.
bool attributes_within(QStringView t, int cap) {
    const qsizetype n = t.size();
    qsizetype i = 0;
    const auto skip_to = [&](qsizetype from, QStringView end) {
        const qsizetype at = t.indexOf(end, from);
        return at < 0 ? n : at + end.size();
    };
    while (i < n) {
        i = t.indexOf(u'<', i);
        if (i < 0) return true;
        const QStringView rest = t.mid(i);
        if (rest.startsWith(u"<!--")) {
            i = skip_to(i + 4, u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            i = skip_to(i + 9, u"]]>");
        } else if (rest.startsWith(u"<?")) {
            i = skip_to(i + 2, u"?>");
        } else if (rest.startsWith(u"<!") || rest.startsWith(u"</")) {
            i += 2;  // a document type is refused anyway; an end tag holds no attributes
        } else {
            int count = 0;
            QChar quote;
            for (++i; i < n; ++i) {
                const QChar c = t[i];
                if (!quote.isNull()) {
                    if (c == quote) quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'=') {
                    if (++count > cap) return false;
                } else if (c == u'>' || c == u'<') {
                    break;
                }
            }
        }
    }
    return true;
}

}  // namespace

void XmlDocument::loadXML(const QString& text) {
    m_text.clear();
    if (!attributes_within(text, kMaxAttributesPerElement)) {
        m_error = kTooManyAttributes;
        return;
    }
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        // Stopping at the declaration itself means none of its entities is ever expanded.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            m_error = kDoctypeRefused;
            return;
        }
    }
    if (reader.hasError()) {
        m_error = static_cast<int>(reader.error());
        return;
    }
    m_error = 0;
    m_text = text;
}

std::optional<QString> XmlDocument::first_element_text(const QString& name) const {
    if (m_error != 0) return std::nullopt;
    QXmlStreamReader reader(m_text);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.qualifiedName() == name) {
            const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            if (reader.hasError()) return QString();
            // White space is not preserved: the blanks around the value are layout.
            return text.trimmed();
        }
    }
    return std::nullopt;
}

}  // namespace dra
