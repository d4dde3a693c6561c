// The windows at the scales desktops use: each case runs in a process of its own, as the scale
// is fixed when the application starts. The offscreen screen is 800 x 600 device pixels, so at
// 2 the program sees a small screen of 400 x 300: every window must fit its free area.

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "gui_screenshots.h"
#include "history/gui/history_window.h"
#include "platform/control.h"
#include "platform/qt/gui/form_view.h"
#include "platform/skin.h"
#include "platform/virtual_event_loop.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <cmath>

namespace dra {
namespace {

void dress(Form& f) {
    Skin skin;
    ASSERT_TRUE(skin.load_skin(QStringLiteral(DRA_SOURCE_DIR "/resources/Skins/silver_close.skn")));
    skin.apply_skin(f, QStringLiteral("ChildForm"));
    skin.set_element_text(f, QStringLiteral("Title"), QStringLiteral("Demand Response by Korvane"));
    for (Control* c : f.controls())
        if (c->kind() == ControlKind::Label || c->kind() == ControlKind::CheckBox ||
            c->kind() == ControlKind::OptionButton || c->kind() == ControlKind::Frame)
            c->set_color(kSysWindowColor);
}

// How many device rows of a widget's band show a dark pixel at its middle column.
int dark_rows(const QImage& image, const QWidget& window, const QWidget& w) {
    const double dpr = image.devicePixelRatio();
    const QPoint at = w.mapTo(&window, QPoint(0, 0));
    const int x = static_cast<int>((at.x() + w.width() / 2.0) * dpr);
    const int top = static_cast<int>(std::floor((at.y() - 1) * dpr));
    const int bottom = static_cast<int>(std::ceil((at.y() + w.height() + 1) * dpr));
    int rows = 0;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
        if (image.pixelColor(x, y).lightness() < 110) ++rows;
    return rows;
}

void expect_inside_free_area(QWidget& w, const char* name) {
    QApplication::processEvents();
    QApplication::processEvents();
    const QRect free = w.screen()->availableGeometry();
    EXPECT_TRUE(free.contains(w.geometry()))
        << name << ": " << w.geometry().width() << "x" << w.geometry().height() << " on "
        << free.width() << "x" << free.height();
    EXPECT_LE(w.minimumSize().width(), free.width()) << name;
    EXPECT_LE(w.minimumSize().height(), free.height()) << name;
}

// One scale, in its own process (started by the test below with QT_SCALE_FACTOR set).
TEST(GuiScaled, DISABLED_OneScale) {
    const double scale = qEnvironmentVariable("DRA_SCALE_CHILD").toDouble();
    ASSERT_GT(scale, 0) << "run by GuiScaled.SeparatorsAndWindowsAtEachScale";
    VirtualEventLoop loop;
    MainForm main(loop);
    dress(main);
    main.set_height(MainForm::kDetailsHeight);
    FormView view(main);
    view.show();
    QApplication::processEvents();
    const QImage image = view.grab().toImage();
    ASSERT_DOUBLE_EQ(image.devicePixelRatio(), scale);
    Line* lines[] = {&main.Line1, &main.Line2, &main.Line3, &main.Line4, &main.Line5,
                     &main.Line6, &main.Line7, &main.Line8, &main.Line9, &main.Line10};
    for (Line* line : lines)
        EXPECT_GE(dark_rows(image, view, *view.widget_for(*line)), 1)
            << line->name().toStdString() << " is not drawn at " << scale;
    // A control placed to the frame's edge leaves the frame's border drawn.
    const QRect frame = view.widget_for(main.Frame1)->geometry();
    const QRect model = view.widget_for(main.chk_Get_Model)->geometry();
    EXPECT_LT(model.bottom(), frame.bottom());
    const QString name = QStringLiteral("main_details_scale_") + QString::number(scale);
    EXPECT_FALSE(gui_test::save_screenshot(view, name).isEmpty());
    expect_inside_free_area(view, "main window");

    SetupForm setup;
    dress(setup);
    FormView setup_view(setup);
    setup_view.show();
    expect_inside_free_area(setup_view, "setup window");
    EXPECT_FALSE(gui_test::save_screenshot(setup_view,
                                           QStringLiteral("setup_scale_") + QString::number(scale))
                     .isEmpty());

    QTemporaryDir dir;
    HistoryWindow history(dir.path() + QStringLiteral("/none.sqlite"));
    history.show();
    expect_inside_free_area(history, "History window");
}

TEST(GuiScaled, SeparatorsAndWindowsAtEachScale) {
    for (const char* scale : {"1", "1.25", "1.5", "2"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        env.insert(QStringLiteral("DRA_SCALE_CHILD"), QString::fromLatin1(scale));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=GuiScaled.DISABLED_OneScale"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(60000)) << scale;
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << "at " << scale << ":\n" << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    }
}

}  // namespace
}  // namespace dra
