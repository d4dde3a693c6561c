#pragma once

#include <QWidget>

class QToolButton;

namespace dra {

// The arrows of an up-down control without a text of its own: its buddy text box shows the
// value. Each arrow reports a click; the model moves the value.
class SpinArrows : public QWidget {
    Q_OBJECT
public:
    explicit SpinArrows(QWidget* parent = nullptr);

    QToolButton* up_button() const { return m_up; }
    QToolButton* down_button() const { return m_down; }

signals:
    void up_clicked();
    void down_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* m_up;
    QToolButton* m_down;
};

}  // namespace dra
