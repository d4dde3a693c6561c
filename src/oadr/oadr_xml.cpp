#include "oadr/oadr_xml.h"

#include "meter/xml_document.h"

#include <QXmlStreamReader>

namespace dra {

namespace {
constexpr int kMaxDepth = 48;
constexpr int kMaxElements = 20000;
}  // namespace

const XmlNode* XmlNode::child(const QString& local) const {
    for (const XmlNode& c : children)
        if (c.name == local) return &c;
    return nullptr;
}

const XmlNode* XmlNode::find(const QString& local) const {
    for (const XmlNode& c : children) {
        if (c.name == local) return &c;
        if (const XmlNode* below = c.find(local)) return below;
    }
    return nullptr;
}

std::vector<const XmlNode*> XmlNode::all(const QString& local) const {
    std::vector<const XmlNode*> out;
    for (const XmlNode& c : children)
        if (c.name == local) out.push_back(&c);
    return out;
}

QString XmlNode::text_of(const QString& local) const {
    const XmlNode* n = find(local);
    return n ? n->text : QString();
}

Result<XmlNode> parse_xml(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    XmlDocument check;
    check.loadXML(text);
    if (check.parse_error() == XmlDocument::kDoctypeRefused)
        return fail(QStringLiteral("XML with a document type refused"));
    if (check.parse_error() != 0) return fail(QStringLiteral("not well-formed XML"));

    QXmlStreamReader reader(text);
    std::vector<XmlNode> stack;
    XmlNode root;
    bool have_root = false;
    int elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return fail(QStringLiteral("XML with a document type refused"));
            case QXmlStreamReader::StartElement: {
                if (++elements > kMaxElements || static_cast<int>(stack.size()) >= kMaxDepth)
                    return fail(QStringLiteral("XML too large or too deep"));
                XmlNode n;
                n.name = reader.name().toString();
                n.ns = reader.namespaceUri().toString();
                stack.push_back(std::move(n));
                break;
            }
            case QXmlStreamReader::Characters:
                if (!stack.empty()) stack.back().text += reader.text();
                break;
            case QXmlStreamReader::EndElement: {
                XmlNode n = std::move(stack.back());
                stack.pop_back();
                n.text = n.text.trimmed();
                if (stack.empty()) {
                    root = std::move(n);
                    have_root = true;
                } else {
                    stack.back().children.push_back(std::move(n));
                }
                break;
            }
            default:
                break;
        }
    }
    if (reader.hasError() || !have_root) return fail(QStringLiteral("not well-formed XML"));
    return root;
}

}  // namespace dra
