#pragma once

#include <QByteArray>
#include <QString>

namespace dra::test {

// The whole file as it is on disk, or empty when it cannot be read.
QByteArray read_bytes(const QString& path);
// Replaces the file's content; false when it cannot be written.
bool write_bytes(const QString& path, const QByteArray& bytes);

}  // namespace dra::test
