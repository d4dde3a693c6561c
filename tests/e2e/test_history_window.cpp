// The History window offscreen on a store of eleven days: the charts, the shaded event, the
// events table, the estimate, the event's run-log lines, export, and a screenshot of the event
// day zoomed.

#include "gui_screenshots.h"
#include "history/gui/history_window.h"
#include "history/gui/span_chart_view.h"
#include "history/history_store.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>

namespace dra {
namespace {

constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// A summer afternoon event on the eleventh day: curtailment 14:00 to 14:45, uptime to 15:00.
struct DayFixture {
    std::int64_t day0;  // local midnight of the first day
    std::int64_t engaged, restored, completed;
    int offset_s;

    DayFixture() {
        const QDateTime midnight(QDate(2026, 7, 5), QTime(0, 0));
        day0 = midnight.toMSecsSinceEpoch();
        offset_s = midnight.offsetFromUtc();
        const std::int64_t event_day = day0 + 10 * kDay;
        engaged = event_day + 14 * kHour;
        restored = engaged + 45 * kMinute;
        completed = restored + 15 * kMinute;
    }

    // Demand follows the afternoon; the event cuts it and the room warms.
    SampleRecord at(std::int64_t t) const {
        SampleRecord s;
        s.t_ms = t;
        s.utc_offset_s = offset_s;
        const double hour = static_cast<double>((t - day0) % kDay) / kHour;
        const double load = 60 + 35 * std::exp(-std::pow((hour - 15) / 3.5, 2));
        const bool curtailed = t >= engaged && t < restored;
        const bool uptime = t >= restored && t < completed;
        s.kw = static_cast<std::int64_t>(std::lround(curtailed ? load - 38
                                                     : uptime  ? load + 12
                                                               : load));
        s.threshold_kw = 85;
        s.bypass_temp_f = 82;
        const double warm = curtailed ? static_cast<double>(t - engaged) / (45 * kMinute) * 4.5 : 0;
        const double cool =
            uptime ? 4.5 * (1 - static_cast<double>(t - restored) / (15 * kMinute)) : 0;
        s.inside_temp_f = std::round((75.5 + 0.6 * std::sin(hour / 3) + warm + cool) * 10) / 10;
        s.cool_setpoint_f = curtailed ? 82.0 : 78.0;
        s.dr_state = curtailed ? QStringLiteral("Curtailment")
                     : uptime  ? QStringLiteral("Uptime")
                               : QStringLiteral("Idle");
        s.log = {QStringLiteral("Meter kW: %1").arg(*s.kw)};
        if (t == engaged) s.log.push_back(QStringLiteral("Increasing Cooling Setpoint to: 82"));
        if (t == restored)
            s.log.push_back(QStringLiteral("Reverting to original Cooling Setpoint: 78"));
        return s;
    }

    void fill(const QString& path) const {
        HistoryStore store;
        ASSERT_TRUE(store.open(path, HistoryStore::Access::ReadWrite).ok());
        std::vector<SampleRecord> all;
        for (std::int64_t t = day0; t < day0 + 11 * kDay; t += kMinute) all.push_back(at(t));
        ASSERT_TRUE(store.append_samples(all).ok());
        EventRecord e;
        e.trigger = QStringLiteral("meter");
        e.utc_offset_s = offset_s;
        e.setup_ms = engaged - 5000;
        e.engaged_ms = engaged;
        e.restore_ms = restored;
        e.uptime_end_ms = completed;
        e.completed_ms = completed;
        e.orig_setpoint_f = 78;
        e.raised_setpoint_f = 82;
        e.orig_fan_mode = 1;
        e.outcome = QStringLiteral("completed");
        e.peak_kw = 60;
        e.mean_kw = 55;
        e.max_inside_temp_f = 80;
        e.device_name = QStringLiteral("Hall");
        e.trigger_detail = QStringLiteral("62 kW at a threshold of 55 kW");
        SampleRecord last = at(day0 + 11 * kDay);
        ASSERT_TRUE(store.record_cycle(last, &e).ok());
    }
};

class HistoryWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DayFixture day;
    QString path() const { return dir.path() + QStringLiteral("/history.sqlite"); }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        day.fill(path());
    }
};

TEST_F(HistoryWindowTest, EventDayZoomedShowsBothChartsWithTheEventShaded) {
    HistoryWindow w(path());
    w.resize(1200, 860);
    w.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.reload().ok());
    EXPECT_EQ(w.sample_count(), static_cast<std::size_t>(11 * 1440 + 1));
    ASSERT_EQ(w.events().size(), 1u);
    ASSERT_EQ(w.events_table()->rowCount(), 1);
    EXPECT_EQ(w.events_table()->item(0, 1)->text(), QStringLiteral("meter"));
    EXPECT_EQ(w.events_table()->item(0, 5)->text(), QStringLiteral("completed"));
    const auto cell = [&w](const char* header) {
        QTableWidget* t = w.events_table();
        for (int c = 0; c < t->columnCount(); ++c)
            if (t->horizontalHeaderItem(c)->text() == QLatin1String(header))
                return t->item(0, c)->text();
        return QStringLiteral("no column ") + QLatin1String(header);
    };
    EXPECT_EQ(cell("Trigger detail"), QStringLiteral("62 kW at a threshold of 55 kW"));
    EXPECT_EQ(cell("Building"), QStringLiteral("Hall"));

    // The whole store drawn: a few points per pixel column, not every sample.
    w.show_range(RangeKind::All);
    QCoreApplication::processEvents();
    EXPECT_GT(w.drawn_points(), 500u);
    EXPECT_LT(w.drawn_points(), 5u * 4 * 1200);

    ASSERT_TRUE(w.select_event(0));
    QCoreApplication::processEvents();
    const TimeSpan s = w.span();
    EXPECT_LT(s.from, static_cast<double>(day.engaged));
    EXPECT_GT(s.to, static_cast<double>(day.completed));
    EXPECT_LT(s.width(), 4.0 * kHour);

    // Curtailment and uptime, in two tints, on both charts.
    for (SpanChartView* v : {w.demand_view(), w.temperature_view()}) {
        ASSERT_EQ(v->spans().size(), 2u);
        EXPECT_EQ(v->spans()[0].from_ms, static_cast<double>(day.engaged));
        EXPECT_EQ(v->spans()[0].to_ms, static_cast<double>(day.restored));
        EXPECT_EQ(v->spans()[1].to_ms, static_cast<double>(day.completed));
        EXPECT_NE(v->spans()[0].color, v->spans()[1].color);
    }
    // Ten earlier days of the same hours: the estimate has its numbers.
    EXPECT_TRUE(w.estimate_label()->text().contains(QStringLiteral("kW shed")))
        << w.estimate_label()->text().toStdString();
    EXPECT_TRUE(w.estimate_label()->text().contains(QStringLiteral("10 days")));
    EXPECT_TRUE(
        w.log_view()->toPlainText().contains(QStringLiteral("Increasing Cooling Setpoint to: 82")));
    EXPECT_FALSE(w.events_table()->item(0, 12)->text().isEmpty());  // shed kW

    const QString shot = gui_test::save_screenshot(w, QStringLiteral("history_event_day"));
    ASSERT_FALSE(shot.isEmpty());
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The curtailment tint is on the picture: a bluish pixel in the demand chart's plot area.
    const QRectF plot = w.demand_view()->chart()->plotArea();
    const double share = (static_cast<double>(day.engaged + 20 * kMinute) - s.from) / s.width();
    const QPoint probe =
        w.demand_view()->mapTo(&w, QPoint(static_cast<int>(plot.left() + share * plot.width()),
                                          static_cast<int>(plot.top() + 4)));
    const QColor c = image.pixelColor(probe * image.devicePixelRatio());
    EXPECT_GT(c.blue(), c.red()) << c.name().toStdString();
}

TEST_F(HistoryWindowTest, ZoomAndPanMoveBothChartsAndRangeButtonsReset) {
    HistoryWindow w(path());
    w.resize(1000, 800);
    w.show();
    ASSERT_TRUE(w.reload().ok());
    w.show_range(RangeKind::Day);
    const TimeSpan day_span = w.span();
    EXPECT_DOUBLE_EQ(day_span.width(), static_cast<double>(kDay));
    w.demand_view()->on_zoom(day_span.from + day_span.width() / 2, 0.5);
    EXPECT_DOUBLE_EQ(w.span().width(), kDay / 2.0);
    const TimeSpan zoomed = w.span();
    w.temperature_view()->on_pan(-static_cast<double>(kHour));
    EXPECT_DOUBLE_EQ(w.span().from, zoomed.from - kHour);
    w.show_range(RangeKind::Week);
    EXPECT_DOUBLE_EQ(w.span().width(), 7.0 * kDay);
}

TEST_F(HistoryWindowTest, ExportWritesTheShownRange) {
    HistoryWindow w(path());
    ASSERT_TRUE(w.reload().ok());
    ASSERT_TRUE(w.select_event(0));
    const QString events = dir.path() + QStringLiteral("/events.csv");
    ASSERT_TRUE(w.export_csv(HistoryExportKind::Events, events).ok());
    QFile f(events);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("id,trigger,setup_time,engaged_time"));
    EXPECT_TRUE(lines[1].contains(",meter,"));
    EXPECT_TRUE(lines[1].contains(",completed,"));
    const QString samples = dir.path() + QStringLiteral("/samples.csv");
    ASSERT_TRUE(w.export_csv(HistoryExportKind::Samples, samples).ok());
    QFile g(samples);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const int rows = g.readAll().count("\r\n") - 1;
    // The shown span only: the event with its margins, one sample a minute.
    EXPECT_NEAR(rows, w.span().width() / kMinute, 2);
}

TEST(HistoryWindowMissing, StoreThatIsNotThereIsReportedInTheWindow) {
    QTemporaryDir dir;
    HistoryWindow w(dir.path() + QStringLiteral("/none.sqlite"));
    EXPECT_FALSE(w.reload().ok());
    EXPECT_TRUE(w.status_label()->text().contains(QStringLiteral("no history store")));
    EXPECT_EQ(w.sample_count(), 0u);
}

}  // namespace
}  // namespace dra
