#include "platform/qt/gui/popup_window.h"

#include "platform/control.h"
#include "platform/event_loop.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace dra {

namespace {
constexpr int kScreenMargin = 8;  // pixels between the pop-up and the screen's edges

QColor readable_text_on(const QColor& background) {
    // Perceived brightness: dark text on yellow and white, light text on the rest.
    const int luma =
        (299 * background.red() + 587 * background.green() + 114 * background.blue()) / 1000;
    return luma > 150 ? QColor(Qt::black) : QColor(Qt::white);
}
}  // namespace

PopupWindow::PopupWindow(EventLoop& loop) : m_loop(loop), m_generation(std::make_shared<int>(0)) {
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("PopupAlert"));
    m_label->setWindowTitle(QStringLiteral("Alert"));
    m_label->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus);
    m_label->setAttribute(Qt::WA_ShowWithoutActivating);
    m_label->setFocusPolicy(Qt::NoFocus);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setMargin(10);
    m_label->setFixedSize(face_width(), face_height());
    QFont font = m_label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 3);
    m_label->setFont(font);
}

PopupWindow::~PopupWindow() {
    delete m_label.data();
}

QWidget* PopupWindow::widget() const {
    return m_label.data();
}

QString PopupWindow::text() const {
    return m_label ? m_label->text() : QString();
}

QColor PopupWindow::color() const {
    return m_label ? m_label->palette().color(QPalette::Window) : QColor();
}

QColor PopupWindow::color_from_text(const QString& color_text) {
    QString digits = color_text.trimmed();
    if (digits.startsWith(QStringLiteral("&H"), Qt::CaseInsensitive)) digits = digits.mid(2);
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok) return QColor(Qt::black);
    return QColor(color_to_hex(static_cast<OleColor>(value)));
}

void PopupWindow::show(const QString& text, const QString& color_text, int display_ms) {
    if (!m_label) return;
    const QColor background = color_from_text(color_text);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, readable_text_on(background));
    m_label->setPalette(pal);
    m_label->setAutoFillBackground(true);
    m_label->setText(text);
    place();
    m_label->show();
    m_label->raise();

    const int generation = ++*m_generation;
    std::weak_ptr<int> current = m_generation;
    QPointer<QLabel> label = m_label;
    m_loop.post(display_ms, [current, generation, label] {
        const auto g = current.lock();
        if (g && *g == generation && label) label->hide();
    });
}

void PopupWindow::place() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    m_label->move(area.right() + 1 - m_label->width() - kScreenMargin,
                  area.bottom() + 1 - m_label->height() - kScreenMargin);
}

}  // namespace dra
