// The History window as drclient loads it: the module beside the program opens a store and
// shows its window, and drclient itself does not carry Qt Charts.

#include "history/gui/history_window_module.h"
#include "history/history_store.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

namespace dra {
namespace {

TEST(HistoryModule, LoadsBesideTheProgramAndOpensAStore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
        HistoryStore store;
        ASSERT_TRUE(store.open(path, HistoryStore::Access::ReadWrite).ok());
    }

    QLibrary module(QStringLiteral(DRA_BIN_DIR "/") + history_module_file());
    const auto make = reinterpret_cast<MakeHistoryWindow>(module.resolve(kHistoryModuleEntry));
    ASSERT_NE(make, nullptr) << module.errorString().toStdString();
    std::unique_ptr<HistoryWindowHandle> window(make(path));
    ASSERT_NE(window->widget(), nullptr);
    EXPECT_TRUE(window->reload());

    int changed_to = -1;
    window->set_retention_changed(
        [](void* context, int days) { *static_cast<int*>(context) = days; }, &changed_to);
    window->set_retention_days(30);
    window->widget()->show();
    EXPECT_TRUE(window->widget()->isVisible());
    // The window's Apply reaches the program through the handle.
    QPushButton* apply = nullptr;
    for (QPushButton* b : window->widget()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Apply")) apply = b;
    ASSERT_NE(apply, nullptr);
    apply->click();
    EXPECT_EQ(changed_to, 30);
}

TEST(HistoryModule, TheProgramDoesNotLinkQtCharts) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(DRA_BIN_DIR "/drclient")});
    if (!ldd.waitForStarted(5000)) GTEST_SKIP() << "no ldd here";
    ASSERT_TRUE(ldd.waitForFinished(10000));
    const QByteArray libs = ldd.readAllStandardOutput();
    ASSERT_TRUE(libs.contains("libQt6Widgets")) << libs.toStdString();
    EXPECT_FALSE(libs.contains("libQt6Charts")) << libs.toStdString();
}

}  // namespace
}  // namespace dra
