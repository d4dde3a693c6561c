#pragma once

#include <QString>

namespace dra::test {

// A QString from a UTF-8 literal, for tables and expectations (the project builds with
// QT_NO_CAST_FROM_ASCII).
inline QString L(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace dra::test
