#pragma once

#include <QByteArray>
#include <QString>

namespace dra {

// Seals passwords with libsodium's secret box under a per-user key. A sealed value reads
// "sb1:" followed by base64 of nonce and cipher text; no plain password is taken for one
// unless it starts with that prefix.
class SecretBox {
public:
    // key_dir: the user's configuration folder for this program; the key file is created there
    // on first use with mode 0600.
    explicit SecretBox(const QString& key_dir);

    static bool is_sealed(const QString& stored);
    // Empty text stays empty. Returns empty when no key can be had.
    QString seal(const QString& plain);
    // ok is false when the value cannot be opened (another key, damage); the result is empty then.
    QString open(const QString& stored, bool* ok = nullptr);

    const QString& key_path() const { return m_key_path; }

private:
    bool ensure_key();
    QString m_key_path;
    QByteArray m_key;
};

}  // namespace dra
