#pragma once

#include "history/chart_decimation.h"
#include "history/chart_lines.h"
#include "history/curtailment_estimate.h"
#include "history/event_baseline.h"
#include "history/history_export.h"
#include "history/history_records.h"
#include "platform/result.h"

#include <QPen>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class QCategoryAxis;
class QChart;
class QLabel;
class QLineSeries;
class QPlainTextEdit;
class QPushButton;
class QComboBox;
class QHBoxLayout;
class QAreaSeries;
class QDateEdit;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QValueAxis;

namespace dra {

class HistoryStore;
class SpanChartView;

// The History window: demand with its threshold and the inside temperature with the cooling
// setpoint and the bypass temperature, on one time axis, with the DR events shaded; a table of
// events, newest first, whose selection zooms the charts to the event and shows its run-log
// lines and curtailment estimate; range buttons, mouse zoom and pan, and CSV export. It reads
// the store through a connection of its own, never the recorder's.
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit HistoryWindow(QString store_path, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Reads what the store gained since the last call (everything the first time) and redraws.
    Result<void> reload();
    void show_range(RangeKind kind);
    void set_span(TimeSpan span);
    TimeSpan span() const { return m_span; }
    // Selects the event of a table row (0 is the newest); false when there is no such row.
    bool select_event(int row);
    Result<void> export_csv(HistoryExportKind kind, const QString& file);
    // The PDF report of the selected event; an error when none is selected.
    Result<void> save_report(const QString& file);
    // Excludes a local day (day number) from every baseline, or takes it back; the baselines
    // of the events after it are made again and kept. Writes through a connection of its own.
    Result<void> set_day_excluded(std::int64_t day, bool excluded, const QString& note = {});

    // The samples' age limit in days (0 keeps all): shown and, when applied, handed on.
    void set_retention_days(int days);
    std::function<void(int)> on_retention_changed;

    // For the tests and the benchmark.
    std::size_t sample_count() const;
    std::size_t drawn_points() const;
    const std::vector<EventRecord>& events() const { return m_events; }
    SpanChartView* demand_view() const { return m_demand_view; }
    // The pieces each chart draws for a series, by the series' legend name.
    std::vector<QLineSeries*> pieces_of(const QString& name) const;
    // The time axis of both charts.
    QCategoryAxis* time_axis() const { return m_demand_x; }
    // Where Export CSV... offers to write the file of this kind at first.
    QString export_suggestion(HistoryExportKind kind) const;
    SpanChartView* temperature_view() const { return m_temp_view; }
    QTableWidget* events_table() const { return m_table; }
    QPlainTextEdit* log_view() const { return m_log; }
    QLabel* estimate_label() const { return m_estimate; }
    QLabel* status_label() const { return m_status; }
    QLineSeries* baseline_series() const { return m_baseline; }
    QAreaSeries* shed_series() const { return m_shed; }
    // The settlement baseline of the selected event, as drawn.
    const SettlementBaseline& selected_baseline() const { return m_selected_baseline; }

private:
    // One series of a chart: its pieces are the QLineSeries it is drawn in, one per stretch
    // of samples without a gap; the first carries the legend entry.
    struct Line {
        QChart* chart;
        QValueAxis* y;
        QString name;
        QPen pen;
        const std::vector<double>* column;
        LineShape shape;
        std::vector<QLineSeries*> pieces;
    };
    void build_ui();
    void add_line(QChart* chart, QValueAxis* y, const QString& name, const QColor& color,
                  Qt::PenStyle style, const std::vector<double>* column, LineShape shape);
    QLineSeries* add_piece(Line& line);
    void redraw();
    void schedule_redraw();
    void update_time_axes();
    void fill_table();
    void update_spans();
    void show_event_details(const EventRecord& e);
    int plot_columns() const;
    void ask_export();
    void ask_report();
    void draw_baseline();
    void show_exclusion_state();
    void align_plot_areas();
    void place_export_controls();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_path;
    std::unique_ptr<HistoryStore> m_store;
    SeriesColumns m_cols;
    std::vector<EventRecord> m_events;  // oldest first, as the store gives them
    std::set<std::int64_t> m_event_days;
    TimeSpan m_span{0, 0};
    bool m_span_set = false;

    QChart* m_demand = nullptr;
    QChart* m_temp = nullptr;
    SpanChartView* m_demand_view = nullptr;
    SpanChartView* m_temp_view = nullptr;
    QCategoryAxis* m_demand_x = nullptr;
    QCategoryAxis* m_temp_x = nullptr;
    QValueAxis* m_demand_y = nullptr;
    QValueAxis* m_temp_y = nullptr;
    std::vector<Line> m_lines;
    double m_gap_ms = 0;  // samples further apart than this leave a gap in the lines
    bool m_redraw_posted = false;
    QString m_last_export_dir;
    QTableWidget* m_table = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_estimate = nullptr;
    QLabel* m_status = nullptr;
    QComboBox* m_export_kind = nullptr;
    std::vector<QPushButton*> m_range_buttons;
    QWidget* m_export_box = nullptr;
    QHBoxLayout* m_wide_row = nullptr;    // the range buttons' row
    QHBoxLayout* m_narrow_row = nullptr;  // the export controls' own row in a narrow window
    QSpinBox* m_retention = nullptr;
    QLineSeries* m_baseline = nullptr;
    QLineSeries* m_shed_upper = nullptr;
    QLineSeries* m_shed_lower = nullptr;
    QAreaSeries* m_shed = nullptr;
    QWidget* m_days_window = nullptr;
    QDateEdit* m_day = nullptr;
    QLineEdit* m_day_note = nullptr;
    QPushButton* m_exclude = nullptr;
    std::optional<EventRecord> m_selected;
    SettlementBaseline m_selected_baseline;
    std::set<std::int64_t> m_excluded_days;
};

}  // namespace dra
