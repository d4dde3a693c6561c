#pragma once

#include <QChartView>
#include <QColor>
#include <functional>
#include <vector>

namespace dra {

// A chart view that shades time spans (the DR events) over its plot area and turns the mouse
// into time navigation: the wheel zooms around the pointer, a drag pans. It decides nothing:
// it reports the wish through on_zoom and on_pan and the window moves both charts.
class SpanChartView : public QChartView {
    Q_OBJECT
public:
    struct Span {
        double from_ms;
        double to_ms;
        QColor color;
    };

    explicit SpanChartView(QChart* chart, QWidget* parent = nullptr);

    void set_spans(std::vector<Span> spans);
    const std::vector<Span>& spans() const { return m_spans; }

    // The time under a view position, from the chart's x axis.
    double time_at(double x_pixels) const;

    std::function<void(double anchor_ms, double factor)> on_zoom;
    std::function<void(double dx_ms)> on_pan;

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::vector<Span> m_spans;
    bool m_dragging = false;
    double m_drag_x = 0;
};

}  // namespace dra
