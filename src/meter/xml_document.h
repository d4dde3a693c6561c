#pragma once

#include <QString>
#include <optional>

namespace dra {

// The XML block of one meter reply. It is parsed as a closed document: nothing external is
// loaded, a document type declaration refuses the whole block, and no entity beyond the
// predefined ones and character references is expanded, so a hostile page can neither reach
// the network or the disk nor blow up in memory.
class XmlDocument {
public:
    static constexpr int kNotLoaded = -1;
    static constexpr int kDoctypeRefused = 1000;
    static constexpr int kTooManyAttributes = 1001;
    // The parser compares each attribute of an element with every one before it, so the work
    // grows with the square of their number; a meter's elements carry a handful.
    static constexpr int kMaxAttributesPerElement = 64;

    // Loads the text; the outcome is in parse_error().
    void loadXML(const QString& text);
    // 0 when the text was one well-formed element tree without a document type.
    int parse_error() const { return m_error; }
    // The text content of the first element of that name in document order, trimmed, or none.
    std::optional<QString> first_element_text(const QString& name) const;

private:
    QString m_text;
    int m_error = kNotLoaded;
};

}  // namespace dra
