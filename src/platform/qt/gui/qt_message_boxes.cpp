#include "platform/qt/gui/qt_message_boxes.h"

namespace dra {

QMessageBox::Icon QtMessageBoxes::qt_icon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Stop:
            return QMessageBox::Critical;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

std::unique_ptr<QMessageBox> QtMessageBoxes::make_box(const QString& text, const QString& caption,
                                                      MsgIcon icon) const {
    auto box =
        std::make_unique<QMessageBox>(qt_icon(icon), caption, text, QMessageBox::Ok, m_parent);
    // Texts may carry device replies and settings: show them as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

void QtMessageBoxes::show(const QString& text, const QString& caption, MsgIcon icon) {
    make_box(text, caption, icon)->exec();
}

}  // namespace dra
