// The main window's system menu on the desktop: a right click on the title allowance offers the
// commands the program added (History...), and choosing one runs it; the client area keeps its
// own context menus.

#include "forms/main_form.h"
#include "platform/qt/gui/form_view.h"
#include "platform/system_menu.h"
#include "platform/virtual_event_loop.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

namespace dra {
namespace {

// Sends a context-menu event at pos and returns the texts of the menu that opened (choosing
// `choose`, if given); empty when none opened.
QStringList open_menu(FormView& view, const QPoint& pos, const QString& choose = {}) {
    QStringList texts;
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        opened = true;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            texts << a->text();
            if (a->text() == choose) chosen = a;
        }
        if (chosen) chosen->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view.mapToGlobal(pos));
    QApplication::sendEvent(&view, &event);
    QApplication::processEvents();
    return opened ? texts : QStringList{};
}

TEST(HistoryMenu, RightClickOnTheTitleOffersTheAddedCommandsAndTheCloseCommandStillGoes) {
    VirtualEventLoop loop;
    MainForm main(loop);
    int opened = 0;
    main.add_system_menu_command(QStringLiteral("History..."), [&opened] { ++opened; });
    sub_Remove_Close_Menu(main);
    EXPECT_FALSE(main.has_close_command());
    FormView view(main);
    view.show();
    QApplication::processEvents();

    const QPoint title(40, FormView::to_pixels(FormView::kTitleTwips) / 2);
    EXPECT_EQ(open_menu(view, title, QStringLiteral("History...")),
              QStringList{QStringLiteral("History...")});
    EXPECT_EQ(opened, 1);
    // Below the title is the client area: no system menu there.
    const QPoint client(40, FormView::to_pixels(FormView::kTitleTwips) + 40);
    EXPECT_TRUE(open_menu(view, client).isEmpty());
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace dra
