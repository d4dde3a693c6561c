#include "history/gui/span_chart_view.h"

#include <QChart>
#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>

namespace dra {

SpanChartView::SpanChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::NoRubberBand);
    setCursor(Qt::OpenHandCursor);
}

void SpanChartView::set_spans(std::vector<Span> spans) {
    m_spans = std::move(spans);
    scene()->update();
    viewport()->update();
}

double SpanChartView::time_at(double x_pixels) const {
    const QRectF plot = chart()->plotArea();
    const auto axes = chart()->axes(Qt::Horizontal);
    if (axes.isEmpty() || plot.width() <= 0) return 0;
    const QPointF scene_point = mapToScene(QPoint(static_cast<int>(x_pixels), 0));
    const QPointF value = chart()->mapToValue(chart()->mapFromScene(scene_point));
    return value.x();
}

void SpanChartView::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    if (m_spans.empty() || chart()->series().isEmpty()) return;
    const QRectF plot = chart()->plotArea();
    QAbstractSeries* any = chart()->series().first();
    painter->save();
    painter->setPen(Qt::NoPen);
    for (const Span& s : m_spans) {
        const QPointF a = chart()->mapToPosition(QPointF(s.from_ms, 0), any);
        const QPointF b = chart()->mapToPosition(QPointF(s.to_ms, 0), any);
        const double left = std::max(plot.left(), std::min(a.x(), b.x()));
        const double right = std::min(plot.right(), std::max(a.x(), b.x()));
        if (right <= left) continue;
        const QRectF area = chart()
                                ->mapToScene(QRectF(left, plot.top(), right - left, plot.height()))
                                .boundingRect();
        painter->fillRect(area, s.color);
    }
    painter->restore();
}

void SpanChartView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0 && on_zoom) on_zoom(time_at(event->position().x()), std::pow(0.8, steps));
    event->accept();
}

void SpanChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_drag_x = event->position().x();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void SpanChartView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return QChartView::mouseMoveEvent(event);
    const double x = event->position().x();
    const double dx = time_at(m_drag_x) - time_at(x);
    m_drag_x = x;
    if (dx != 0 && on_pan) on_pan(dx);
    event->accept();
}

void SpanChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

}  // namespace dra
