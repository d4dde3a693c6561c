#include "meter/xml_document.h"

#include <QXmlStreamReader>

namespace dra {

void XmlDocument::loadXML(const QString& text) {
    m_text.clear();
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
