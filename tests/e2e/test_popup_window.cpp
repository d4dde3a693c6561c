#include "forms/main_form.h"
#include "notify/alert_queue.h"
#include "platform/qt/gui/popup_window.h"
#include "platform/virtual_event_loop.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace dra {
namespace {

QString screenshot_path(const char* name) {
    const QString dir = QStringLiteral(DRA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QString::fromUtf8(name);
}

// Renders the pop-up as it stands and keeps the picture for people to look at.
QImage render(const PopupWindow& popup, const char* file) {
    const QImage image = popup.widget()->grab().toImage();
    EXPECT_TRUE(image.save(screenshot_path(file))) << file;
    return image;
}

TEST(PopupWindow, ShowsTheTextOnItsColourAtTheBottomRightWithoutTakingTheFocus) {
    VirtualEventLoop loop;
    PopupWindow popup(loop);
    popup.show(QStringLiteral("DR Engaged!"), QStringLiteral("&H00008000"), 4000);

    QWidget* w = popup.widget();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(popup.text(), QStringLiteral("DR Engaged!"));
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w->windowType(), Qt::Tool);
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(w->size(), QSize(popup.face_width(), popup.face_height()));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect at = w->frameGeometry();
    EXPECT_TRUE(area.contains(at));
    EXPECT_LE(area.right() - at.right(), 16);
    EXPECT_LE(area.bottom() - at.bottom(), 16);

    const QImage image = render(popup, "popup_dr_engaged.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0, 128, 0));
    // Some pixels carry the text in a colour other than the background.
    int text_pixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(0, 128, 0)) ++text_pixels;
    EXPECT_GT(text_pixels, 20);

    loop.advance(3999);
    EXPECT_TRUE(w->isVisible());
    loop.advance(1);
    EXPECT_FALSE(w->isVisible());
}

TEST(PopupWindow, ColoursOfTheAlertTable) {
    const struct {
        const char* text;
        QColor color;
    } cases[] = {{"&H00008000", QColor(0, 128, 0)},        {"&H000000FF", QColor(255, 0, 0)},
                 {"&H0000FFFF", QColor(255, 255, 0)},      {"&H00FFFFFF", QColor(255, 255, 255)},
                 {"&H8000000D", QColor(0x00, 0x78, 0xD7)}, {"nonsense", QColor(0, 0, 0)}};
    for (const auto& c : cases)
        EXPECT_EQ(PopupWindow::color_from_text(QString::fromUtf8(c.text)), c.color) << c.text;
}

TEST(PopupWindow, ALaterShowIsNotCutShortByTheEarliersDisplayTime) {
    VirtualEventLoop loop;
    PopupWindow popup(loop);
    popup.show(QStringLiteral("first"), QStringLiteral("&H00008000"), 4000);
    loop.advance(3000);
    popup.show(QStringLiteral("second"), QStringLiteral("&H000000FF"), 4000);
    loop.advance(1000);
    EXPECT_TRUE(popup.widget()->isVisible());
    EXPECT_EQ(popup.text(), QStringLiteral("second"));
    loop.advance(3000);
    EXPECT_FALSE(popup.widget()->isVisible());
}

TEST(PopupWindow, QueuedAlertsAppearOneAfterTheOther) {
    VirtualEventLoop loop;
    MainForm form(loop);
    PopupWindow popup(loop);
    AlertQueue alerts(form, popup, loop);
    alerts.sub_Init_Alert_Popup();
    alerts.Add_Alert_Msg_To_Que(QStringLiteral("DR Engaged!"), 1);
    form.Timer_AlertTimeOut.set_enabled(true);
    alerts.Add_Alert_Msg_To_Que(QStringLiteral("DR Cycle Completed"), 2);
    form.Timer_AlertTimeOut.set_enabled(true);

    loop.advance(5000);
    EXPECT_TRUE(popup.widget()->isVisible());
    EXPECT_EQ(popup.text(), QStringLiteral("DR Engaged!"));
    loop.advance(4000);
    EXPECT_FALSE(popup.widget()->isVisible());
    loop.advance(3000);
    EXPECT_TRUE(popup.widget()->isVisible());
    EXPECT_EQ(popup.text(), QStringLiteral("DR Cycle Completed"));
    EXPECT_EQ(popup.color(), QColor(255, 0, 0));
    render(popup, "popup_dr_cycle_completed.png");
}

}  // namespace
}  // namespace dra
