// The systemd user unit in resources/: systemd's own check, where systemd-analyze exists.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "support/text_literal.h"

namespace {

using dra::test::L;

const QString kUnit = L(DRA_SOURCE_DIR "/resources/drclient-headless@.service");

// systemd-analyze verify on the unit as an instance for the program folder folder.
QProcess::ExitStatus verify(const QString& analyze, const QString& folder, int& code,
                            QString& output) {
    QTemporaryDir dir;
    QProcess escape;
    escape.start(QStandardPaths::findExecutable(L("systemd-escape")), {L("--path"), folder});
    escape.waitForFinished(10000);
    const QString instance = QString::fromUtf8(escape.readAllStandardOutput()).trimmed();
    const QString copy = dir.path() + L("/drclient-headless@") + instance + L(".service");
    QFile::copy(kUnit, copy);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(analyze, {L("verify"), copy});
    p.waitForFinished(30000);
    code = p.exitCode();
    output = QString::fromUtf8(p.readAll());
    return p.exitStatus();
}

TEST(ServiceUnit, RunsTheConsoleAndRestartsOnFailureOnly) {
    QFile f(kUnit);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(L("\nExecStart=%f/drclient-headless --app-dir %f --console\n")));
    EXPECT_TRUE(text.contains(L("\nRestart=on-failure\n")));
    EXPECT_TRUE(text.contains(L("\nRestartPreventExitStatus=2\n")));
    EXPECT_TRUE(text.contains(L("\nStandardOutput=journal\n")));
}

TEST(ServiceUnit, PassesSystemdsCheckForAProgramFolder) {
    const QString analyze = QStandardPaths::findExecutable(L("systemd-analyze"));
    if (analyze.isEmpty() || QStandardPaths::findExecutable(L("systemd-escape")).isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    int code = -1;
    QString output;
    ASSERT_EQ(verify(analyze, QDir(L(DRA_BIN_DIR)).absolutePath(), code, output),
              QProcess::NormalExit);
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_FALSE(output.contains(L("drclient-headless@"))) << output.toStdString();
    // The check can fail: a folder without the program is refused.
    QTemporaryDir empty;
    ASSERT_EQ(verify(analyze, empty.path(), code, output), QProcess::NormalExit);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(output.contains(L("drclient-headless"))) << output.toStdString();
}

}  // namespace
