#include <gtest/gtest.h>
#include <QFileInfo>
#include <QProcess>

// The hosts the other end-to-end tests drive must be built beside each other.
TEST(Programs, BothHostsAreBuiltBesideTheSkin) {
    const QString bin = QStringLiteral(DRA_BIN_DIR);
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/drclient")).isExecutable());
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/drclient-headless")).isExecutable());
    EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/Skins/silver_close.skn")).isReadable());
}
