#pragma once

#include "platform/popup_alert.h"

#include <QColor>
#include <QPointer>
#include <memory>

class QLabel;
class QWidget;

namespace dra {

class EventLoop;

// The desktop pop-up: a small frameless window at the bottom right of the screen that stays on
// top without taking the focus, and hides itself after its display time.
class PopupWindow : public PopupAlert {
public:
    // The display time is counted on the program's loop, so it follows the program's clock.
    explicit PopupWindow(EventLoop& loop);
    ~PopupWindow() override;
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    void show(const QString& text, const QString& color_text, int display_ms) override;

    QWidget* widget() const;
    QString text() const;
    QColor color() const;

    // "&H00BBGGRR" (or a system colour) to the colour it is drawn in; black when unreadable.
    static QColor color_from_text(const QString& color_text);

private:
    void place();

    EventLoop& m_loop;
    QPointer<QLabel> m_label;
    // Each show gets a new generation, so an earlier show's hiding leaves a later one alone.
    std::shared_ptr<int> m_generation;
};

}  // namespace dra
