#include "history/gui/history_window.h"

#include "history/gui/span_chart_view.h"
#include "history/history_csv.h"
#include "history/history_store.h"
#include "history/interval_csv.h"
#include "history/report/event_report.h"
#include "history/time_ticks.h"
#include "platform/qt/gui/focus_ring.h"
#include "thermostat/tstat_reading.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>
#include <limits>

namespace dra {

namespace {

constexpr double kMinuteMs = 60000.0;
constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
const QColor kCurtailmentTint(30, 110, 220, 55);
const QColor kUptimeTint(240, 150, 30, 55);
const QColor kShedFill(40, 160, 70, 110);

QString local_text(const std::optional<std::int64_t>& t) {
    if (!t) return {};
    return QDateTime::fromMSecsSinceEpoch(*t).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
QString num(const std::optional<double>& v, int decimals = 1) {
    return v ? QString::number(*v, 'f', decimals) : QString();
}
QString fan_name(const std::optional<std::int64_t>& m) {
    return m ? fan_mode_text(*m) : QString();
}

// Between a chart's background and its plot, axes and legend; align_plot_areas() widens it on
// one side where the other chart needs that.
const QMargins kChartMargins(4, 2, 4, 2);

// Room for one time label ("MM-dd HH:mm") and the space between two.
constexpr int kPixelsPerTick = 95;

}  // namespace

HistoryWindow::HistoryWindow(QString store_path, QWidget* parent)
    : QWidget(parent, Qt::Window), m_path(std::move(store_path)) {
    setWindowTitle(QStringLiteral("History"));
    setObjectName(QStringLiteral("frm_History"));
    build_ui();
    new FocusRing(this);
    new FocusRing(m_days_window);
    // Opens at its working size, or smaller to fit the screen's free area.
    QSize size(1100, 820);
    if (const QScreen* shown_on = screen()) {
        const QRect free = shown_on->availableGeometry();
        size = size.boundedTo(QSize(free.width() - 40, free.height() - 60));
    }
    resize(size.expandedTo(minimumSizeHint()));
    // Shares of the height for the two charts, the table and the run log.
    if (auto* split = findChild<QSplitter*>()) {
        const int h = std::max(300, size.height() - 110);
        split->setSizes({h * 38 / 100, h * 38 / 100, h * 12 / 100, h * 12 / 100});
    }
}

void HistoryWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window, as it does a dialog; the controls pass it on.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::build_ui() {
    // Everything in a scroll area: on a screen too small for the controls (a small screen at a
    // large scale) the window still fits and scrolls.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("history_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // No stop of its own for the Tab key: it scrolls to the control that takes the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto* top = new QVBoxLayout(content);
    top->setContentsMargins(6, 6, 6, 6);
    top->setSpacing(4);
    // Two rows of controls, so the window can be made narrow enough for a small screen.
    auto* buttons = new QHBoxLayout;
    auto* keeping = new QHBoxLayout;
    const std::pair<const char*, RangeKind> ranges[] = {{"Day", RangeKind::Day},
                                                        {"Week", RangeKind::Week},
                                                        {"Month", RangeKind::Month},
                                                        {"All", RangeKind::All}};
    for (const auto& [text, kind] : ranges) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QStringLiteral("cmd_Range_") + QString::fromLatin1(text));
        b->setAccessibleName(QStringLiteral("Show the last ") +
                             (kind == RangeKind::Day     ? QStringLiteral("day")
                              : kind == RangeKind::Week  ? QStringLiteral("week")
                              : kind == RangeKind::Month ? QStringLiteral("month")
                                                         : QStringLiteral("history, all of it")));
        const RangeKind k = kind;
        connect(b, &QPushButton::clicked, this, [this, k] { show_range(k); });
        buttons->addWidget(b);
        m_range_buttons.push_back(b);
    }
    buttons->addStretch();
    // The export controls sit at the end of the range buttons' row, or on a row of their own in
    // a narrow window (place_export_controls).
    m_export_box = new QWidget(this);
    auto* exports = new QHBoxLayout(m_export_box);
    exports->setContentsMargins(0, 0, 0, 0);
    m_export_kind = new QComboBox(m_export_box);
    m_export_kind->setObjectName(QStringLiteral("cbo_Export_Kind"));
    m_export_kind->setAccessibleName(QStringLiteral("What to export"));
    m_export_kind->addItems({QStringLiteral("Samples"), QStringLiteral("Events")});
    exports->addWidget(m_export_kind);
    auto* export_button = new QPushButton(QStringLiteral("Export CSV..."), m_export_box);
    export_button->setObjectName(QStringLiteral("cmd_Export_CSV"));
    export_button->setAccessibleName(QStringLiteral("Export the shown range as CSV"));
    connect(export_button, &QPushButton::clicked, this, [this] { ask_export(); });
    exports->addWidget(export_button);
    auto* report_button = new QPushButton(QStringLiteral("Save report..."), m_export_box);
    report_button->setObjectName(QStringLiteral("cmd_Save_Report"));
    report_button->setAccessibleName(QStringLiteral("Save the selected event's report as PDF"));
    connect(report_button, &QPushButton::clicked, this, [this] { ask_report(); });
    exports->addWidget(report_button);
    buttons->addWidget(m_export_box);
    top->addLayout(buttons);
    m_wide_row = buttons;

    auto* keep_label = new QLabel(QStringLiteral("Keep samples (days, 0 keeps all):"), this);
    keeping->addWidget(keep_label);
    m_retention = new QSpinBox(this);
    m_retention->setObjectName(QStringLiteral("spn_Retention_Days"));
    m_retention->setRange(0, 36500);
    m_retention->setAccessibleName(QStringLiteral("Keep samples for this many days"));
    keep_label->setBuddy(m_retention);
    keeping->addWidget(m_retention);
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("cmd_Apply_Retention"));
    apply->setAccessibleName(QStringLiteral("Apply the days to keep samples"));
    connect(apply, &QPushButton::clicked, this, [this] {
        if (on_retention_changed) on_retention_changed(m_retention->value());
    });
    keeping->addWidget(apply);
    // The days the baselines must not learn from (a holiday, a shutdown), in a small window of
    // their own that the button opens.
    m_days_window = new QWidget(this, Qt::Tool);
    m_days_window->setObjectName(QStringLiteral("frm_Baseline_Days"));
    m_days_window->setWindowTitle(QStringLiteral("Baseline days"));
    auto* days = new QHBoxLayout(m_days_window);
    auto* day_label = new QLabel(QStringLiteral("Day:"), m_days_window);
    days->addWidget(day_label);
    m_day = new QDateEdit(QDate::currentDate(), m_days_window);
    m_day->setObjectName(QStringLiteral("dte_Baseline_Day"));
    m_day->setAccessibleName(QStringLiteral("Day to exclude from the baselines"));
    m_day->setCalendarPopup(true);
    m_day->setDisplayFormat(QStringLiteral("ddd yyyy-MM-dd"));
    day_label->setBuddy(m_day);
    days->addWidget(m_day);
    m_day_note = new QLineEdit(m_days_window);
    m_day_note->setObjectName(QStringLiteral("txt_Day_Note"));
    m_day_note->setAccessibleName(QStringLiteral("Why the day is excluded"));
    m_day_note->setPlaceholderText(QStringLiteral("why (a holiday, a shutdown)"));
    m_day_note->setMaxLength(200);
    days->addWidget(m_day_note, 1);
    m_exclude = new QPushButton(QStringLiteral("Exclude day"), m_days_window);
    m_exclude->setObjectName(QStringLiteral("cmd_Exclude_Day"));
    m_exclude->setAccessibleName(
        QStringLiteral("Exclude the day from the baselines, or count it again"));
    connect(m_day, &QDateEdit::dateChanged, this, [this] { show_exclusion_state(); });
    connect(m_exclude, &QPushButton::clicked, this, [this] {
        const std::int64_t day = QDate(1970, 1, 1).daysTo(m_day->date());
        const bool now_excluded = m_excluded_days.count(day) == 0;
        const Result<void> r = set_day_excluded(day, now_excluded, m_day_note->text());
        if (!r) m_status->setText(r.error().reason);
    });
    days->addWidget(m_exclude);
    auto* days_button = new QPushButton(QStringLiteral("Baseline days..."), this);
    days_button->setObjectName(QStringLiteral("cmd_Baseline_Days"));
    days_button->setAccessibleName(QStringLiteral("Days excluded from the baselines"));
    connect(days_button, &QPushButton::clicked, this, [this] {
        m_days_window->show();
        m_days_window->raise();
        // The keyboard goes on in it, as the click that opened it asked.
        m_days_window->activateWindow();
    });
    keeping->addWidget(days_button);
    keeping->addStretch();
    top->addLayout(keeping);
    m_narrow_row = new QHBoxLayout;
    m_narrow_row->addStretch();
    top->addLayout(m_narrow_row);

    auto make_chart = [this](const QString& title, QCategoryAxis*& x, QValueAxis*& y,
                             const QString& y_title) {
        // The legend names the series: no title above it, so a short window keeps its plot.
        auto* chart = new QChart;
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->legend()->setAlignment(Qt::AlignTop);
        chart->setMargins(kChartMargins);
        // Milliseconds since the epoch, with a label at each round time of the span.
        x = new QCategoryAxis(chart);
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        y = new QValueAxis(chart);
        y->setTitleText(y_title);
        y->setLabelFormat(QStringLiteral("%.0f"));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        auto* view = new SpanChartView(chart, this);
        view->setAccessibleName(title + QStringLiteral(" chart"));
        // Room for the legend, the time labels and a plot whose value labels and axis title
        // are read whole; on a screen too small for that the window scrolls.
        view->setMinimumSize(200, fontMetrics().height() * 11);
        view->on_zoom = [this](double anchor, double factor) {
            set_span(zoom_span(m_span, anchor, factor));
        };
        view->on_pan = [this](double dx) {
            const double first = m_cols.size() ? m_cols.t_ms.front() : m_span.from;
            const double last = m_cols.size() ? m_cols.t_ms.back() : m_span.to;
            set_span(pan_span(m_span, dx, first, last));
        };
        view->on_resized = [this] { schedule_redraw(); };
        return std::make_pair(chart, view);
    };
    std::tie(m_demand, m_demand_view) =
        make_chart(QStringLiteral("Demand"), m_demand_x, m_demand_y, QStringLiteral("kW"));
    std::tie(m_temp, m_temp_view) = make_chart(QStringLiteral("Inside temperature"), m_temp_x,
                                               m_temp_y, QStringLiteral("deg F"));

    // Demand and the inside temperature are readings; the threshold, the setpoint and the
    // bypass temperature are settings that hold until they change.
    add_line(m_demand, m_demand_y, QStringLiteral("Demand (kW)"), QColor(20, 90, 200),
             Qt::SolidLine, &m_cols.kw, LineShape::Line);
    add_line(m_demand, m_demand_y, QStringLiteral("Threshold (kW)"), QColor(200, 40, 40),
             Qt::DashLine, &m_cols.threshold_kw, LineShape::Steps);
    // The selected event's adjusted baseline, dashed, with the shed between it and the demand.
    m_shed_upper = new QLineSeries(m_demand);
    m_shed_lower = new QLineSeries(m_demand);
    m_shed = new QAreaSeries(m_shed_upper, m_shed_lower);
    m_shed->setName(QStringLiteral("Shed"));
    m_shed->setBrush(kShedFill);
    m_shed->setPen(Qt::NoPen);
    m_demand->addSeries(m_shed);
    m_shed->attachAxis(m_demand_x);
    m_shed->attachAxis(m_demand_y);
    m_baseline = new QLineSeries(m_demand);
    m_baseline->setName(QStringLiteral("Adjusted baseline (kW)"));
    QPen baseline_pen(QColor(20, 20, 20));
    baseline_pen.setWidthF(1.5);
    baseline_pen.setStyle(Qt::DashLine);
    m_baseline->setPen(baseline_pen);
    m_baseline->setUseOpenGL(false);
    m_demand->addSeries(m_baseline);
    m_baseline->attachAxis(m_demand_x);
    m_baseline->attachAxis(m_demand_y);
    add_line(m_temp, m_temp_y, QStringLiteral("Inside (deg F)"), QColor(200, 90, 20), Qt::SolidLine,
             &m_cols.inside_temp_f, LineShape::Line);
    add_line(m_temp, m_temp_y, QStringLiteral("Cooling setpoint (deg F)"), QColor(30, 140, 60),
             Qt::SolidLine, &m_cols.cool_setpoint_f, LineShape::Steps);
    add_line(m_temp, m_temp_y, QStringLiteral("Bypass (deg F)"), QColor(150, 30, 150), Qt::DashLine,
             &m_cols.bypass_temp_f, LineShape::Steps);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_demand_view);
    split->addWidget(m_temp_view);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("tbl_Events"));
    m_table->setAccessibleName(QStringLiteral("DR events, newest first"));
    // The headings and two events at least.
    m_table->setMinimumHeight(fontMetrics().height() * 6);
    m_table->setColumnCount(19);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Start"), QStringLiteral("Trigger"), QStringLiteral("Engaged"),
         QStringLiteral("Restored"), QStringLiteral("Completed"), QStringLiteral("Outcome"),
         QStringLiteral("Setpoint"), QStringLiteral("Raised"), QStringLiteral("Fan"),
         QStringLiteral("Peak kW"), QStringLiteral("Mean kW"), QStringLiteral("Max deg F"),
         QStringLiteral("Shed kW"), QStringLiteral("kWh avoided"), QStringLiteral("Verdict"),
         QStringLiteral("Settled shed kW"), QStringLiteral("Settled kWh"),
         QStringLiteral("Trigger detail"), QStringLiteral("Building")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next control; the arrow keys move between the events.
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto rows = m_table->selectionModel()->selectedRows();
        if (!rows.isEmpty()) select_event(rows.first().row());
    });
    split->addWidget(m_table);

    auto* details = new QWidget(this);
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    m_estimate = new QLabel(details);
    m_estimate->setObjectName(QStringLiteral("lbl_Estimate"));
    m_estimate->setAccessibleName(QStringLiteral("Curtailment estimate"));
    m_estimate->setTextFormat(Qt::PlainText);
    m_estimate->setWordWrap(true);
    m_log = new QPlainTextEdit(details);
    m_log->setReadOnly(true);
    m_log->setObjectName(QStringLiteral("txt_Event_Log"));
    m_log->setAccessibleName(QStringLiteral("Run log of the selected event"));
    m_log->setMinimumHeight(fontMetrics().height() * 3);
    details_layout->addWidget(m_estimate);
    details_layout->addWidget(m_log);
    split->addWidget(details);
    // The charts take what the window gains or loses first: on a small screen the table and
    // the run log shrink before the charts lose their axis labels.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 1);
    split->setStretchFactor(3, 1);
    split->setSizes({260, 220, 140, 140});
    top->addWidget(split, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lbl_History_Status"));
    m_status->setAccessibleName(QStringLiteral("History status"));
    m_status->setTextFormat(Qt::PlainText);
    top->addWidget(m_status);
}

void HistoryWindow::add_line(QChart* chart, QValueAxis* y, const QString& name, const QColor& color,
                             Qt::PenStyle style, const std::vector<double>* column,
                             LineShape shape) {
    QPen pen(color);
    pen.setWidthF(1.5);
    pen.setStyle(style);
    m_lines.push_back(Line{chart, y, name, pen, column, shape, {}});
    add_piece(m_lines.back());
}

QLineSeries* HistoryWindow::add_piece(Line& line) {
    auto* s = new QLineSeries(line.chart);
    s->setName(line.name);
    s->setPen(line.pen);
    // The chart is handed a few thousand points at most; OpenGL is not needed.
    s->setUseOpenGL(false);
    line.chart->addSeries(s);
    s->attachAxis(line.chart == m_demand ? m_demand_x : m_temp_x);
    s->attachAxis(line.y);
    // One legend entry a series, however many pieces a gap cuts it into.
    if (!line.pieces.empty())
        for (QLegendMarker* m : line.chart->legend()->markers(s)) m->setVisible(false);
    line.pieces.push_back(s);
    return s;
}

std::vector<QLineSeries*> HistoryWindow::pieces_of(const QString& name) const {
    for (const Line& line : m_lines)
        if (line.name == name) return line.pieces;
    return {};
}

Result<void> HistoryWindow::reload() {
    if (!m_store) {
        m_store = std::make_unique<HistoryStore>();
        if (auto r = m_store->open(m_path, HistoryStore::Access::ReadOnly); !r) {
            m_store.reset();
            m_status->setText(r.error().reason);
            return r;
        }
    }
    auto more = m_store->series_after(m_cols.last_id);
    if (!more) {
        m_status->setText(more.error().reason);
        return more.error();
    }
    m_cols.append(more.value());
    m_gap_ms = sample_gap_threshold(m_cols.t_ms);
    auto ev = m_store->events(std::numeric_limits<std::int64_t>::min(), kAll);
    if (!ev) {
        m_status->setText(ev.error().reason);
        return ev.error();
    }
    m_events = std::move(ev.value());
    m_event_days = curtailment_days(m_events);
    m_excluded_days.clear();
    if (auto excluded = m_store->excluded_days(); excluded)
        for (const auto& [day, note] : excluded.value()) m_excluded_days.insert(day);
    show_exclusion_state();
    m_status->setText(
        QStringLiteral("%1 samples, %2 events").arg(m_cols.size()).arg(m_events.size()));
    fill_table();
    update_spans();
    if (!m_span_set)
        show_range(RangeKind::Day);
    else
        redraw();
    return {};
}

std::size_t HistoryWindow::sample_count() const {
    return m_cols.size();
}

void HistoryWindow::show_range(RangeKind kind) {
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    const double first = m_cols.size() ? m_cols.t_ms.front() : now;
    const double last = m_cols.size() ? m_cols.t_ms.back() : now;
    set_span(span_for(kind, first, last));
}

void HistoryWindow::set_span(TimeSpan span) {
    if (!(span.to > span.from)) return;
    m_span = span;
    m_span_set = true;
    redraw();
}

int HistoryWindow::plot_columns() const {
    const int w = static_cast<int>(m_demand->plotArea().width());
    return w > 50 ? w : std::max(400, width() - 120);
}

std::size_t HistoryWindow::drawn_points() const {
    std::size_t n = 0;
    for (const Line& line : m_lines)
        for (const QLineSeries* s : line.pieces) n += static_cast<std::size_t>(s->count());
    return n;
}

void HistoryWindow::redraw() {
    m_redraw_posted = false;
    const int columns = plot_columns();
    struct Bounds {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
    };
    Bounds demand, temp;
    for (Line& line : m_lines) {
        Bounds& b = line.chart == m_demand ? demand : temp;
        const std::vector<std::vector<ChartPoint>> pieces = chart_lines(
            m_cols.t_ms, *line.column, m_span.from, m_span.to, columns, line.shape, m_gap_ms);
        while (line.pieces.size() < pieces.size()) add_piece(line);
        for (std::size_t i = 0; i < line.pieces.size(); ++i) {
            QList<QPointF> list;
            if (i < pieces.size()) {
                list.reserve(static_cast<qsizetype>(pieces[i].size()));
                for (const ChartPoint& p : pieces[i]) {
                    list.append(QPointF(p.x, p.y));
                    if (p.x >= m_span.from && p.x <= m_span.to) {
                        b.lo = std::min(b.lo, p.y);
                        b.hi = std::max(b.hi, p.y);
                    }
                }
            }
            line.pieces[i]->replace(list);
        }
    }
    const auto fit = [](Bounds b, QValueAxis* y, double floor_min, const QChart* chart) {
        if (!std::isfinite(b.lo)) {
            b.lo = floor_min;
            b.hi = floor_min + 10;
        }
        const double pad = std::max(1.0, (b.hi - b.lo) * 0.08);
        // No more value labels than the plot's height has room for: the chart cuts a label
        // short ("...") that gets less than its line's height.
        const double line = QFontMetricsF(y->labelsFont()).height() * 1.3;
        const int room = std::max(2, static_cast<int>(chart->plotArea().height() / line));
        for (int want = std::min(5, room); want >= 2; --want) {
            y->setRange(std::floor(b.lo - pad), std::ceil(b.hi + pad));
            y->setTickCount(want);
            y->applyNiceNumbers();
            if (y->tickCount() <= room) break;
        }
    };
    fit(demand, m_demand_y, 0, m_demand);
    fit(temp, m_temp_y, 60, m_temp);
    update_time_axes();
    align_plot_areas();
    m_demand_view->layout_spans();
    m_temp_view->layout_spans();
}

void HistoryWindow::schedule_redraw() {
    if (m_redraw_posted || !m_span_set) return;
    m_redraw_posted = true;
    QTimer::singleShot(0, this, [this] {
        if (m_redraw_posted) redraw();
    });
}

// Both charts' time axes: the span, with a label at each round time that fits the width.
void HistoryWindow::update_time_axes() {
    const int max_ticks = std::max(2, plot_columns() / kPixelsPerTick);
    const std::vector<TimeTick> ticks = time_ticks(m_span.from, m_span.to, max_ticks);
    for (QCategoryAxis* x : {m_demand_x, m_temp_x}) {
        // A label is centred on its time: one too near either end of the plot would be cut by
        // the chart's edge, and is left out.
        const QChart* chart = x == m_demand_x ? m_demand : m_temp;
        const QRectF plot = chart->plotArea();
        const QFontMetricsF metrics(x->labelsFont());
        const auto fits = [&](const TimeTick& t) {
            if (plot.width() <= 0 || !(m_span.to > m_span.from)) return true;
            const double at =
                plot.left() + (t.ms - m_span.from) / (m_span.to - m_span.from) * plot.width();
            const double half = metrics.horizontalAdvance(t.label) / 2;
            return at - half >= 0 && at + half <= chart->size().width();
        };
        for (const QString& label : x->categoriesLabels()) x->remove(label);
        x->setStartValue(m_span.from);
        for (const TimeTick& t : ticks)
            if (t.ms > m_span.from && fits(t)) x->append(t.label, t.ms);
        x->setRange(m_span.from, m_span.to);
    }
}

// One time axis for both charts: their plot areas take the same left and right edges, so a
// moment is at the same place in both. The chart with the narrower value labels gets a wider
// margin on that side (whole pixels inside its background, the fraction left around it): a
// fixed plot area (QChart::setPlotArea) would move the lines but leave the axes and their grid
// where the chart's own layout put them.
void HistoryWindow::align_plot_areas() {
    for (QChart* c : {m_demand, m_temp}) {
        c->setMargins(kChartMargins);
        c->layout()->setContentsMargins(0, 0, 0, 0);
        c->layout()->activate();
    }
    const QRectF a = m_demand->plotArea();
    const QRectF b = m_temp->plotArea();
    if (a.width() <= 0 || b.width() <= 0) return;
    const double left = std::max(a.left(), b.left());
    const double right = std::min(a.right(), b.right());
    if (right <= left) return;
    for (auto [c, plot] : {std::make_pair(m_demand, a), std::make_pair(m_temp, b)}) {
        const double add_left = left - plot.left(), add_right = plot.right() - right;
        if (add_left == 0 && add_right == 0) continue;
        const int whole_left = static_cast<int>(std::floor(add_left));
        const int whole_right = static_cast<int>(std::floor(add_right));
        c->setMargins(kChartMargins + QMargins(whole_left, 0, whole_right, 0));
        c->layout()->setContentsMargins(add_left - whole_left, 0, add_right - whole_right, 0);
        c->layout()->activate();
    }
}

void HistoryWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_export_controls();
    schedule_redraw();
}

// A window too narrow for the range buttons and the export controls in one row (a small screen
// at a large scale) gives the export controls a row of their own, rather than scroll sideways
// and cut the charts off at the right.
void HistoryWindow::place_export_controls() {
    const int spacing = std::max(0, m_wide_row->spacing());
    int need = 2 * 6 + 24 + m_export_box->sizeHint().width() +
               style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    for (const QPushButton* b : m_range_buttons) need += b->sizeHint().width() + spacing;
    const bool wide = width() >= need;
    if (wide == (m_wide_row->indexOf(m_export_box) >= 0)) return;
    if (wide) {
        m_narrow_row->removeWidget(m_export_box);
        m_wide_row->addWidget(m_export_box);
    } else {
        m_wide_row->removeWidget(m_export_box);
        m_narrow_row->insertWidget(0, m_export_box);
    }
}

void HistoryWindow::update_spans() {
    std::vector<SpanChartView::Span> spans;
    for (const EventRecord& e : m_events) {
        if (!e.engaged_ms) continue;
        const double engaged = static_cast<double>(*e.engaged_ms);
        const std::optional<std::int64_t> restore = e.restore_ms ? e.restore_ms : e.completed_ms;
        const double now = m_cols.size() ? m_cols.t_ms.back() : engaged + kMinuteMs;
        const double curtail_end = restore ? static_cast<double>(*restore) : now;
        spans.push_back({engaged, curtail_end, kCurtailmentTint});
        if (e.restore_ms && (e.uptime_end_ms || !e.completed_ms)) {
            const double end = e.uptime_end_ms ? static_cast<double>(*e.uptime_end_ms) : now;
            spans.push_back({curtail_end, end, kUptimeTint});
        }
    }
    m_demand_view->set_spans(spans);
    m_temp_view->set_spans(spans);
}

void HistoryWindow::fill_table() {
    const QSignalBlocker block(m_table);
    m_table->setRowCount(static_cast<int>(m_events.size()));
    int row = 0;
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it, ++row) {
        const EventRecord& e = *it;
        const CurtailmentEstimate est = estimate_event(m_cols, e, m_event_days);
        QString outcome = e.outcome;
        if (e.outcome == QLatin1String(kOutcomeBypass) && e.bypass_temp_f)
            outcome += QStringLiteral(" at %1 deg F").arg(*e.bypass_temp_f);
        if (e.refusal_code)
            outcome += QStringLiteral(" %1: %2").arg(*e.refusal_code).arg(e.refusal_text);
        if (e.restore_failures > 0)
            outcome += QStringLiteral(" (restore failed %1x, retried)").arg(e.restore_failures);
        if (!e.recovery.isEmpty()) outcome += QStringLiteral(" [") + e.recovery + QLatin1Char(']');
        QStringList cells{local_text(e.start_ms()),
                          e.trigger,
                          local_text(e.engaged_ms),
                          local_text(e.restore_ms),
                          local_text(e.completed_ms),
                          outcome,
                          num(e.orig_setpoint_f),
                          num(e.raised_setpoint_f),
                          fan_name(e.orig_fan_mode),
                          num(e.peak_kw, 0),
                          num(e.mean_kw),
                          num(e.max_inside_temp_f),
                          est.enough ? QString::number(est.shed_kw, 'f', 1) : QString(),
                          est.enough ? QString::number(est.avoided_kwh, 'f', 1) : QString(),
                          QString(),
                          QString(),
                          QString(),
                          trigger_text(e),
                          e.device_name};
        // What was kept when the event was settled; the selection makes it afresh.
        if (m_store && e.engaged_ms)
            if (auto kept = m_store->baseline(e.id); kept && kept.value()) {
                const SettlementBaseline& b = *kept.value();
                cells[14] = verdict_line(e, b.verdict);
                cells[15] = b.shed_kw ? QString::number(*b.shed_kw, 'f', 1) : QString();
                cells[16] = b.avoided_kwh ? QString::number(*b.avoided_kwh, 'f', 1) : QString();
            }
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
}

bool HistoryWindow::select_event(int row) {
    if (row < 0 || row >= static_cast<int>(m_events.size())) return false;
    const EventRecord& e = m_events[m_events.size() - 1 - static_cast<std::size_t>(row)];
    if (m_table->currentRow() != row) {
        const QSignalBlocker block(m_table);
        m_table->selectRow(row);
    }
    const std::int64_t start = e.start_ms().value_or(0);
    const std::int64_t end = std::max(e.end_ms().value_or(start), start + 60000);
    const double margin = std::max(15 * kMinuteMs, (end - start) * 0.25);
    set_span({start - margin, end + margin});
    show_event_details(e);
    return true;
}

void HistoryWindow::show_event_details(const EventRecord& e) {
    m_selected = e;
    m_selected_baseline = SettlementBaseline{};
    QString settled;
    if (m_store && e.engaged_ms) {
        BaselineDays days;
        days.event_days = m_event_days;
        days.excluded_days = m_excluded_days;
        if (auto b = event_baseline(*m_store, e, days); b) {
            m_selected_baseline = std::move(b).value();
            const SettlementBaseline& sb = m_selected_baseline;
            settled = QStringLiteral("Settlement baseline (10 in 10, %1): %2 days")
                          .arg(day_kind_name(sb.kind))
                          .arg(sb.used_days);
            if (sb.verdict != ShedVerdict::NotEnoughHistory)
                settled += QStringLiteral(", day-of factor %1%2")
                               .arg(decimal_text(sb.factor))
                               .arg(sb.cap == CapHit::None
                                        ? QString()
                                        : QStringLiteral(" (capped %1)").arg(cap_hit_name(sb.cap)));
            if (sb.shed_kw && sb.avoided_kwh)
                settled += QStringLiteral(", %1 kW shed, %2 kWh avoided")
                               .arg(*sb.shed_kw, 0, 'f', 1)
                               .arg(*sb.avoided_kwh, 0, 'f', 1);
            settled += QStringLiteral(": ") + verdict_line(e, sb.verdict);
            int excluded = 0;
            for (const BaselineDay& d : sb.days) excluded += d.used() ? 0 : 1;
            if (excluded) settled += QStringLiteral(" (%1 days excluded)").arg(excluded);
            // The row shows what was just made, also for an event settled by no recorder.
            for (std::size_t i = 0; i < m_events.size(); ++i) {
                if (m_events[i].id != e.id) continue;
                const int row = static_cast<int>(m_events.size() - 1 - i);
                const QStringList cells{
                    verdict_line(e, sb.verdict),
                    sb.shed_kw ? QString::number(*sb.shed_kw, 'f', 1) : QString(),
                    sb.avoided_kwh ? QString::number(*sb.avoided_kwh, 'f', 1) : QString()};
                for (int c = 0; c < cells.size(); ++c)
                    if (QTableWidgetItem* item = m_table->item(row, 14 + c))
                        item->setText(cells[c]);
            }
        } else {
            settled = QStringLiteral("Settlement baseline: ") + b.error().reason;
        }
        settled += QLatin1Char('\n');
    }
    draw_baseline();
    const CurtailmentEstimate est = estimate_event(m_cols, e, m_event_days);
    if (!e.engaged_ms)
        m_estimate->setText(
            QStringLiteral("Curtailment estimate: none (the event did not engage)"));
    else if (!est.enough)
        m_estimate->setText(
            QStringLiteral("Curtailment estimate: not enough history (%1 baseline days; at least "
                           "%2 of the %3 most recent days without an event are needed)")
                .arg(est.baseline_days)
                .arg(kMinBaselineDays)
                .arg(kBaselineDays));
    else
        m_estimate->setText(
            QStringLiteral("Curtailment estimate: %1 kW shed, %2 kWh avoided (mean %3 kW against a "
                           "baseline of %4 kW from %5 days)")
                .arg(est.shed_kw, 0, 'f', 1)
                .arg(est.avoided_kwh, 0, 'f', 1)
                .arg(est.event_kw, 0, 'f', 1)
                .arg(est.baseline_kw, 0, 'f', 1)
                .arg(est.baseline_days));
    // The settlement line first; the simpler mean estimate stays as the second.
    if (!settled.isEmpty()) m_estimate->setText(settled + m_estimate->text());
    QStringList text;
    if (m_store) {
        const std::int64_t start = e.start_ms().value_or(0);
        const std::int64_t end = e.end_ms().value_or(start);
        if (auto lines = m_store->log_lines(start - 60000, end + 60000); lines) {
            std::int64_t last = -1;
            for (const auto& [t, line] : lines.value()) {
                if (t != last) text << QStringLiteral("-- ") + local_text(t);
                last = t;
                text << line;
            }
        }
    }
    m_log->setPlainText(text.join(QLatin1Char('\n')));
}

Result<void> HistoryWindow::export_csv(HistoryExportKind kind, const QString& file) {
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    const auto from = static_cast<std::int64_t>(std::floor(m_span.from));
    const auto to = static_cast<std::int64_t>(std::ceil(m_span.to)) + 1;
    if (auto r = export_history(m_path, kind, from, to, out); !r) return r;
    if (!out.commit()) return fail(out.errorString());
    return {};
}

QString HistoryWindow::export_suggestion(HistoryExportKind kind) const {
    // The user's documents folder (the home folder where there is none), then where the last
    // export went; never the program's folder.
    QString folder = m_last_export_dir;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return QDir(folder).filePath(kind == HistoryExportKind::Events ? QStringLiteral("events.csv")
                                                                   : QStringLiteral("samples.csv"));
}

void HistoryWindow::ask_export() {
    const HistoryExportKind kind =
        m_export_kind->currentIndex() == 1 ? HistoryExportKind::Events : HistoryExportKind::Samples;
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export CSV"), export_suggestion(kind), QStringLiteral("CSV (*.csv)"));
    if (file.isEmpty()) return;
    const Result<void> r = export_csv(kind, file);
    if (r) m_last_export_dir = QFileInfo(file).absolutePath();
    m_status->setText(r ? QStringLiteral("Exported to ") + file : r.error().reason);
}

void HistoryWindow::set_retention_days(int days) {
    m_retention->setValue(days);
}

void HistoryWindow::draw_baseline() {
    QList<QPointF> line, upper, lower;
    if (m_selected)
        for (const BaselineInterval& iv : m_selected_baseline.intervals) {
            if (!iv.adjusted_kw) continue;
            const auto from = static_cast<double>(interval_utc_ms(*m_selected, iv.from_local));
            const auto to = static_cast<double>(interval_utc_ms(*m_selected, iv.to_local));
            line << QPointF(from, *iv.adjusted_kw) << QPointF(to, *iv.adjusted_kw);
            // Steps of the intervals; an interval without a reading has no shed to show.
            const double measured = iv.measured_kw.value_or(*iv.adjusted_kw);
            upper << QPointF(from, *iv.adjusted_kw) << QPointF(to, *iv.adjusted_kw);
            lower << QPointF(from, std::min(measured, *iv.adjusted_kw))
                  << QPointF(to, std::min(measured, *iv.adjusted_kw));
        }
    m_baseline->replace(line);
    m_shed_upper->replace(upper);
    m_shed_lower->replace(lower);
}

void HistoryWindow::show_exclusion_state() {
    const std::int64_t day = QDate(1970, 1, 1).daysTo(m_day->date());
    m_exclude->setText(m_excluded_days.count(day) ? QStringLiteral("Include day again")
                                                  : QStringLiteral("Exclude day"));
}

Result<void> HistoryWindow::set_day_excluded(std::int64_t day, bool excluded, const QString& note) {
    // The window reads through a read-only connection; a change goes through one of its own,
    // beside the recorder's, for this write only.
    HistoryStore writer;
    if (auto r = writer.open(m_path, HistoryStore::Access::ReadWrite); !r) return r;
    if (auto r = writer.set_day_excluded(day, excluded, note.trimmed()); !r) return r;
    // The events that may have used the day are settled again, so what is kept stays true.
    auto days = baseline_days(writer);
    if (!days) return days.error();
    for (const EventRecord& e : m_events) {
        if (!e.engaged_ms) continue;
        const std::int64_t event_day =
            local_day(*e.engaged_ms + std::int64_t{e.utc_offset_s} * 1000);
        if (event_day <= day || event_day > day + kSettlementLookbackDays) continue;
        auto b = event_baseline(writer, e, days.value());
        if (!b) return b.error();
        if (auto r = writer.save_baseline(e.id, b.value()); !r) return r;
    }
    writer.close();
    if (excluded)
        m_excluded_days.insert(day);
    else
        m_excluded_days.erase(day);
    show_exclusion_state();
    fill_table();
    if (m_selected) show_event_details(*m_selected);
    m_status->setText(
        (excluded ? QStringLiteral("%1 excluded from the baselines")
                  : QStringLiteral("%1 counts for the baselines again"))
            .arg(QDate(1970, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd"))));
    return {};
}

Result<void> HistoryWindow::save_report(const QString& file) {
    if (!m_selected || !m_store) return fail(QStringLiteral("no event is selected"));
    auto report = gather_event_report(*m_store, m_selected->id);
    if (!report) return report.error();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("%1: %2").arg(file, out.errorString()));
    if (auto r = write_event_report(report.value(), out); !r) return r;
    if (!out.commit()) return fail(QStringLiteral("%1: %2").arg(file, out.errorString()));
    return {};
}

void HistoryWindow::ask_report() {
    if (!m_selected) {
        m_status->setText(QStringLiteral("Select an event for its report"));
        return;
    }
    // Where the exports go, never the program's folder.
    const QString folder = QFileInfo(export_suggestion(HistoryExportKind::Events)).absolutePath();
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save report"),
        QDir(folder).filePath(QStringLiteral("dr-event-%1.pdf").arg(m_selected->id)),
        QStringLiteral("PDF (*.pdf)"));
    if (file.isEmpty()) return;
    const Result<void> r = save_report(file);
    if (r) m_last_export_dir = QFileInfo(file).absolutePath();
    m_status->setText(r ? QStringLiteral("Report saved to ") + file : r.error().reason);
}

}  // namespace dra
