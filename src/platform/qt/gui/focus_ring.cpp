#include "platform/qt/gui/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace dra {

namespace {

// A child laid over the whole control, above its own children (a table's viewport, a chart's
// scene), that lets every mouse event through and paints the ring only.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focus_ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Active, QPalette::Highlight));
        pen.setWidth(FocusRing::kWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal half = FocusRing::kWidth / 2.0;
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
};

// The control a focused widget stands for: a spin box's or a combo box's line edit passes its
// focus on to the box around it.
QWidget* control_of(QWidget* w) {
    while (w && w->parentWidget() && !w->isWindow() && w->parentWidget()->focusProxy() == w)
        w = w->parentWidget();
    return w;
}

}  // namespace

FocusRing::FocusRing(QWidget* window) : QObject(window), m_window(window) {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
    follow(QApplication::focusWidget());
}

void FocusRing::follow(QWidget* now) {
    QWidget* control = now && now->window() == m_window ? control_of(now) : nullptr;
    if (control == m_window) control = nullptr;
    if (control == m_target) return;
    if (m_target) m_target->removeEventFilter(this);
    delete m_overlay;
    m_target = control;
    if (!control) return;
    auto* overlay = new RingOverlay(control);
    overlay->setGeometry(control->rect());
    overlay->raise();
    overlay->show();
    m_overlay = overlay;
    control->installEventFilter(this);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target && m_overlay) {
        switch (event->type()) {
            case QEvent::Resize:
                m_overlay->setGeometry(m_target->rect());
                break;
            case QEvent::ChildAdded:
            case QEvent::ChildPolished:
                // A child made later (a scroll bar, an editor) would cover the ring.
                m_overlay->raise();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace dra
