#include "platform/qt/gui/qt_message_boxes.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace dra {
namespace {

TEST(QtMessageBoxes, BoxHasTheTextTheCaptionTheIconAndOnlyOk) {
    struct Case {
        MsgIcon icon;
        QMessageBox::Icon qt;
    };
    const Case cases[] = {{MsgIcon::Information, QMessageBox::Information},
                          {MsgIcon::Stop, QMessageBox::Critical},
                          {MsgIcon::None, QMessageBox::NoIcon}};
    QtMessageBoxes boxes;
    for (const Case& k : cases) {
        const auto box = boxes.make_box(QStringLiteral("Data Saved!"),
                                        QStringLiteral("Demand Response Application"), k.icon);
        EXPECT_EQ(box->icon(), k.qt);
        EXPECT_EQ(box->text(), QStringLiteral("Data Saved!"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Demand Response Application"));
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    }
}

TEST(QtMessageBoxes, TextIsShownAsItIsNotAsMarkup) {
    QtMessageBoxes boxes;
    const auto box =
        boxes.make_box(QStringLiteral("<b>Reply</b>"), QStringLiteral("C"), MsgIcon::None);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

// show() is modal: it returns once the box is answered.
TEST(QtMessageBoxes, ShowReturnsWhenTheBoxIsAnswered) {
    QtMessageBoxes boxes;
    QString seen;
    QTimer::singleShot(0, [&seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            seen = box->text();
            box->button(QMessageBox::Ok)->click();
        }
        // Whatever else went modal must not keep the test waiting.
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    boxes.show(QStringLiteral("Demand Response Application is already running!"),
               QStringLiteral("Demand Response Application"), MsgIcon::Information);
    EXPECT_EQ(seen, QStringLiteral("Demand Response Application is already running!"));
}

}  // namespace
}  // namespace dra
