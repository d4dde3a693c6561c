#include "platform/secret_box.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace dra {
namespace {

TEST(SecretBox, SealsAndOpensUnderAPrivateKeyFile) {
    QTemporaryDir dir;
    SecretBox box(dir.path() + QStringLiteral("/cfg"));
    const QString sealed = box.seal(QStringLiteral("hunter2"));
    EXPECT_TRUE(SecretBox::is_sealed(sealed));
    EXPECT_FALSE(sealed.contains(QStringLiteral("hunter2")));
    bool ok = false;
    EXPECT_EQ(box.open(sealed, &ok), QStringLiteral("hunter2"));
    EXPECT_TRUE(ok);
    EXPECT_NE(box.seal(QStringLiteral("hunter2")), sealed);  // fresh nonce each time
    const auto perms = QFile::permissions(box.key_path());
    EXPECT_TRUE(perms & QFileDevice::ReadOwner);
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther));
    // A second box over the same folder uses the same key.
    SecretBox again(dir.path() + QStringLiteral("/cfg"));
    EXPECT_EQ(again.open(sealed), QStringLiteral("hunter2"));
}

TEST(SecretBox, ValuesItCannotOpenComeBackEmpty) {
    QTemporaryDir a, b;
    SecretBox mine(a.path()), theirs(b.path());
    const QString sealed = theirs.seal(QStringLiteral("pw"));
    QString damaged = mine.seal(QStringLiteral("pw"));
    damaged[damaged.size() - 3] =
        damaged[damaged.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    for (const QString& v : {sealed, damaged, QStringLiteral("sb1:"), QStringLiteral("sb1:!!!"),
                             QStringLiteral("plain")}) {
        bool ok = true;
        EXPECT_TRUE(mine.open(v, &ok).isEmpty());
        EXPECT_FALSE(ok);
    }
    EXPECT_TRUE(mine.seal(QString()).isEmpty());
}

}  // namespace
}  // namespace dra
