#include "platform/secret_box.h"

#include <sodium.h>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace dra {

namespace {
const QLatin1String kPrefix("sb1:");
}

SecretBox::SecretBox(const QString& key_dir)
    : m_key_path(QDir(key_dir).absoluteFilePath(QStringLiteral("secret.key"))) {}

bool SecretBox::is_sealed(const QString& stored) {
    return stored.startsWith(kPrefix);
}

bool SecretBox::ensure_key() {
    if (m_key.size() == crypto_secretbox_KEYBYTES) return true;
    if (sodium_init() < 0) return false;
    QFile existing(m_key_path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) return false;
        QByteArray k = existing.readAll();
        if (k.size() != crypto_secretbox_KEYBYTES) return false;
        m_key = k;
        return true;
    }
    if (!QDir().mkpath(QFileInfo(m_key_path).absolutePath())) return false;
    QByteArray k(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(k.data(), static_cast<size_t>(k.size()));
    QSaveFile out(m_key_path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(k) != k.size() || !out.commit()) return false;
    QFile::setPermissions(m_key_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_key = k;
    return true;
}

QString SecretBox::seal(const QString& plain) {
    if (plain.isEmpty()) return {};
    if (!ensure_key()) return {};
    const QByteArray msg = plain.toUtf8();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(msg.constData()),
                          static_cast<unsigned long long>(msg.size()), nonce,
                          reinterpret_cast<const unsigned char*>(m_key.constData()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

QString SecretBox::open(const QString& stored, bool* ok) {
    if (ok) *ok = false;
    if (!is_sealed(stored)) return {};
    const QByteArray raw = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    if (raw.size() < static_cast<int>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return {};
    if (!ensure_key()) return {};
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    const auto* cipher = nonce + crypto_secretbox_NONCEBYTES;
    const auto clen = static_cast<unsigned long long>(raw.size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(static_cast<int>(clen - crypto_secretbox_MACBYTES), '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, clen,
                                   nonce,
                                   reinterpret_cast<const unsigned char*>(m_key.constData())) != 0)
        return {};
    if (ok) *ok = true;
    return QString::fromUtf8(plain);
}

}  // namespace dra
