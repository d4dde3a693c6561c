#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace dra {

// One element of a VTN message, by local name (prefixes vary between servers; the namespace is
// kept for the few places where it matters).
struct XmlNode {
    QString name;
    QString ns;
    QString text;  // the element's own character data, trimmed
    std::vector<XmlNode> children;

    // The first child of that local name, or none.
    const XmlNode* child(const QString& local) const;
    // The first element of that local name below this one, depth first, or none.
    const XmlNode* find(const QString& local) const;
    std::vector<const XmlNode*> all(const QString& local) const;  // every child of that name
    // The text of find(local), or "" when there is none.
    QString text_of(const QString& local) const;
};

// Reads a message the way the meter page is read: it must first pass the project's closed
// document reader (no document type, no entities beyond the predefined ones), and then is read
// into a tree of bounded depth and size.
Result<XmlNode> parse_xml(const QByteArray& bytes);

}  // namespace dra
