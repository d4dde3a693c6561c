#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace dra::gui_test {

// Renders a window to build/screenshots/<name>.png for people to look at; the path on success.
inline QString save_screenshot(QWidget& window, const QString& name) {
    const QString dir = QStringLiteral(DRA_SCREENSHOT_DIR);
    if (!QDir().mkpath(dir)) return {};
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    return window.grab().save(path) ? path : QString();
}

}  // namespace dra::gui_test
