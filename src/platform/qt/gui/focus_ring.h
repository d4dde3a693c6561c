#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace dra {

// Draws a ring just inside whichever control of a window holds the keyboard focus. The style
// shows the focus of a button or a check box only after a Tab key and of a chart view or a
// table hardly at all; the ring shows it on every control, however the focus got there.
class FocusRing : public QObject {
public:
    // Follows the focus in window (a top-level widget), and lives as long as it.
    explicit FocusRing(QWidget* window);

    // The control the ring is drawn on, or nullptr while the focus is in no control of the window.
    QWidget* target() const { return m_target; }

    // The width of the ring, in logical pixels.
    static constexpr int kWidth = 2;

private:
    void follow(QWidget* now);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* m_window;
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_overlay;
};

}  // namespace dra
