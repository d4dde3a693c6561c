#include "platform/instance_guard.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace dra {
namespace {

TEST(InstanceGuard, OneClaimPerFolderUntilItsHolderGoes) {
    QTemporaryDir dir, other_dir;
    auto first = std::make_unique<InstanceGuard>(dir.path());
    ASSERT_TRUE(first->acquire());
    EXPECT_TRUE(first->acquire());  // asking again keeps the claim

    InstanceGuard second(dir.path());
    EXPECT_FALSE(second.acquire());
    InstanceGuard elsewhere(other_dir.path());
    EXPECT_TRUE(elsewhere.acquire());  // another program folder is another program

    first.reset();
    EXPECT_TRUE(second.acquire());
    InstanceGuard third(dir.path());
    EXPECT_FALSE(third.acquire());
}

// A lock file left by an earlier run (or a crashed one) is no claim: only a live holder is.
TEST(InstanceGuard, ALeftoverLockFileIsNoClaim) {
    QTemporaryDir dir;
    QFile leftover(QDir(dir.path()).absoluteFilePath(QStringLiteral(".drclient.lock")));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("4242\ndrclient\nsomehost\n");
    leftover.close();
    InstanceGuard guard(dir.path());
    EXPECT_TRUE(guard.acquire());
}

TEST(InstanceGuard, AFolderThatDoesNotExistCannotBeClaimed) {
    QTemporaryDir dir;
    InstanceGuard guard(dir.path() + QStringLiteral("/no/such/folder"));
    EXPECT_FALSE(guard.acquire());
}

}  // namespace
}  // namespace dra
