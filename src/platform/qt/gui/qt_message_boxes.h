#pragma once

#include "platform/message_boxes.h"

#include <QMessageBox>
#include <memory>

class QWidget;

namespace dra {

// Message boxes as modal QMessageBox dialogs with one OK button.
class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent = nullptr) : m_parent(parent) {}
    void show(const QString& text, const QString& caption, MsgIcon icon) override;

    // The box show() runs, built but not shown.
    std::unique_ptr<QMessageBox> make_box(const QString& text, const QString& caption,
                                          MsgIcon icon) const;
    static QMessageBox::Icon qt_icon(MsgIcon icon);

private:
    QWidget* m_parent;
};

}  // namespace dra
