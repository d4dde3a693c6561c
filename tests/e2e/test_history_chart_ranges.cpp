// The History window over two weeks with four events and an afternoon without samples: after
// every change of range (the buttons, a wheel zoom, a drag pan, a resize) each chart shows
// exactly the events of its range, within its plot area; lines break at the gap; the window
// fits a small screen, closes on Escape and names its controls for screen readers.

#include "gui_input.h"
#include "gui_screenshots.h"
#include "history/gui/history_window.h"
#include "history/gui/span_chart_view.h"
#include "history/history_store.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QKeyEvent>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QWheelEvent>

namespace dra {
namespace {

constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

struct EventTimes {
    std::int64_t engaged, restored, completed;
};

class HistoryRangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        day0 = QDateTime(QDate(2026, 7, 1), QTime(0, 0)).toMSecsSinceEpoch();
        for (int d : {1, 5, 8, 12}) {
            const std::int64_t engaged = day0 + d * kDay + 14 * kHour;
            events.push_back({engaged, engaged + 45 * kMinute, engaged + 60 * kMinute});
        }
        gap_from = day0 + 10 * kDay + 9 * kHour;
        gap_to = gap_from + 6 * kHour;
        HistoryStore store;
        ASSERT_TRUE(store.open(path(), HistoryStore::Access::ReadWrite).ok());
        std::vector<SampleRecord> all;
        for (std::int64_t t = day0; t <= day0 + 14 * kDay; t += 5 * kMinute) {
            if (t > gap_from && t < gap_to) continue;  // the program was not running
            SampleRecord s;
            s.t_ms = t;
            s.utc_offset_s = QDateTime::fromMSecsSinceEpoch(t).offsetFromUtc();
            bool curtailed = false;
            for (const EventTimes& e : events) curtailed |= t >= e.engaged && t < e.restored;
            s.kw = curtailed ? 50 : 80;
            s.threshold_kw = 70;
            s.inside_temp_f = curtailed ? 79 : 76;
            s.cool_setpoint_f = curtailed ? 82 : 78;
            s.bypass_temp_f = 85;
            s.dr_state = curtailed ? QStringLiteral("Curtailment") : QStringLiteral("Idle");
            all.push_back(s);
        }
        ASSERT_TRUE(store.append_samples(all).ok());
        for (const EventTimes& t : events) {
            EventRecord e;
            e.trigger = QStringLiteral("meter");
            e.utc_offset_s = 0;
            e.setup_ms = t.engaged - 5000;
            e.engaged_ms = t.engaged;
            e.restore_ms = t.restored;
            e.uptime_end_ms = t.completed;
            e.completed_ms = t.completed;
            e.outcome = QStringLiteral("completed");
            ASSERT_TRUE(store.save_event(e).ok());
        }
    }
    QString path() const { return dir.path() + QStringLiteral("/history.sqlite"); }

    // The bands the range should show: each event's curtailment and uptime, cut to the range.
    std::vector<std::pair<double, double>> expected(TimeSpan span) const {
        std::vector<std::pair<double, double>> out;
        for (const EventTimes& e : events)
            for (auto [a, b] : {std::pair<double, double>(e.engaged, e.restored),
                                std::pair<double, double>(e.restored, e.completed)}) {
                const double from = std::max(a, span.from), to = std::min(b, span.to);
                if (to > from) out.emplace_back(from, to);
            }
        return out;
    }

    void expect_shading_of_range(HistoryWindow& w, const char* after) {
        QApplication::processEvents();
        const std::vector<std::pair<double, double>> want = expected(w.span());
        for (SpanChartView* v : {w.demand_view(), w.temperature_view()}) {
            const QRectF plot = v->chart()->plotArea();
            std::vector<std::pair<double, double>> got;
            for (const SpanChartView::Shade& s : v->shades()) {
                got.emplace_back(s.from_ms, s.to_ms);
                EXPECT_TRUE(plot.adjusted(-0.5, -0.5, 0.5, 0.5).contains(s.rect))
                    << after << ": a band outside the plot area";
            }
            EXPECT_EQ(got, want) << after;
            // Nothing else of the shading is drawn: the scene's visible bands are these.
            std::size_t shown = 0;
            for (QGraphicsItem* item : v->scene()->items())
                if (item->type() == QGraphicsRectItem::Type && item->zValue() >= 1000 &&
                    item->isVisible())
                    ++shown;
            EXPECT_EQ(shown, want.size()) << after;
        }
    }

    QTemporaryDir dir;
    std::int64_t day0 = 0, gap_from = 0, gap_to = 0;
    std::vector<EventTimes> events;
};

TEST_F(HistoryRangesTest, EveryChangeOfRangeShowsExactlyTheEventsOfThatRange) {
    HistoryWindow w(path());
    w.resize(1000, 760);
    w.show();
    ASSERT_TRUE(w.reload().ok());
    expect_shading_of_range(w, "the first Day");
    EXPECT_TRUE(expected(w.span()).empty()) << "the last day has no event";

    w.findChild<QAbstractButton*>(QStringLiteral("cmd_Range_Week"))->click();
    expect_shading_of_range(w, "Week");
    EXPECT_EQ(expected(w.span()).size(), 4u);  // the events of days 8 and 12
    EXPECT_FALSE(gui_test::save_screenshot(w, QStringLiteral("history_week")).isEmpty());

    w.findChild<QAbstractButton*>(QStringLiteral("cmd_Range_Month"))->click();
    expect_shading_of_range(w, "Month");
    w.findChild<QAbstractButton*>(QStringLiteral("cmd_Range_All"))->click();
    expect_shading_of_range(w, "All");
    EXPECT_EQ(expected(w.span()).size(), 8u);

    // A wheel zoom over the middle of the demand chart, twice.
    SpanChartView* view = w.demand_view();
    const QPointF middle(view->chart()->plotArea().center());
    for (int i = 0; i < 2; ++i) {
        QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, 240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        expect_shading_of_range(w, "a wheel zoom");
    }
    EXPECT_LT(w.span().width(), 7.0 * kDay);

    // A drag pan to the right by a third of the plot.
    const QRectF plot = view->chart()->plotArea();
    const QPoint from = plot.center().toPoint();
    const QPoint to = from - QPoint(static_cast<int>(plot.width() / 3), 0);
    const TimeSpan before_pan = w.span();
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button,
                           Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_GT(w.span().from, before_pan.from);
    expect_shading_of_range(w, "a drag pan");
    EXPECT_FALSE(gui_test::save_screenshot(w, QStringLiteral("history_after_pan")).isEmpty());

    // An event selected zooms to it; a resize follows.
    ASSERT_TRUE(w.select_event(2));
    expect_shading_of_range(w, "an event selected");
    w.resize(760, 560);
    expect_shading_of_range(w, "a resize");
}

TEST_F(HistoryRangesTest, ChartsFollowTheWindowsSize) {
    HistoryWindow w(path());
    w.resize(900, 700);
    w.show();
    ASSERT_TRUE(w.reload().ok());
    QApplication::processEvents();
    for (const QSize size : {QSize(1300, 800), QSize(700, 520)}) {
        w.resize(size);
        QApplication::processEvents();
        QApplication::processEvents();
        for (SpanChartView* v : {w.demand_view(), w.temperature_view()}) {
            const QRectF plot = v->chart()->plotArea();
            const QRectF whole = v->chart()->rect();
            // The plot takes the chart's width less its axis labels, the right end inside.
            EXPECT_LE(plot.right(), whole.right()) << size.width();
            EXPECT_GT(plot.width(), whole.width() - 140) << size.width();
        }
        // Both charts keep one time axis: the same left and right edges.
        EXPECT_DOUBLE_EQ(w.demand_view()->chart()->plotArea().left(),
                         w.temperature_view()->chart()->plotArea().left());
        EXPECT_DOUBLE_EQ(w.demand_view()->chart()->plotArea().right(),
                         w.temperature_view()->chart()->plotArea().right());
    }
}

// Where a chart draws its vertical grid lines, in window pixels along one row of its plot
// halfway between two horizontal ones: the light grey columns (the lines and the tints are
// coloured).
std::vector<int> grid_columns(const QImage& image, const QWidget& window, const SpanChartView& v) {
    const QRectF plot = v.chart()->plotArea();
    const auto* y_axis = qobject_cast<QValueAxis*>(v.chart()->axes(Qt::Vertical).first());
    const double step = (y_axis->max() - y_axis->min()) / std::max(1, y_axis->tickCount() - 1);
    const double row = v.chart()->mapToPosition(QPointF(0, y_axis->min() + step / 2)).y();
    const double dpr = image.devicePixelRatio();
    const QPoint origin = v.mapTo(&window, QPoint(0, 0));
    const int y = static_cast<int>((origin.y() + row) * dpr);
    std::vector<int> columns;
    int last_grey = -10;
    for (int x = static_cast<int>((origin.x() + plot.left() + 2) * dpr);
         x < static_cast<int>((origin.x() + plot.right() - 2) * dpr); ++x) {
        const QColor c = image.pixelColor(x, y);
        const bool grey = std::abs(c.red() - c.green()) < 8 && std::abs(c.green() - c.blue()) < 8 &&
                          c.red() > 150 && c.red() < 245;
        if (!grey) continue;
        if (x > last_grey + 1) columns.push_back(x);
        last_grey = x;
    }
    return columns;
}

// Demand in three digits beside temperatures in two: the value labels differ in width, and
// both charts still draw their time grid, not only their lines, at the same places.
TEST(HistoryChartGrid, BothChartsDrawTheirTimeGridAtTheSamePlaces) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/history.sqlite");
    {
        HistoryStore store;
        ASSERT_TRUE(store.open(path, HistoryStore::Access::ReadWrite).ok());
        const std::int64_t day0 = QDateTime(QDate(2026, 7, 1), QTime(0, 0)).toMSecsSinceEpoch();
        std::vector<SampleRecord> all;
        for (std::int64_t t = day0; t <= day0 + 9 * kDay; t += 10 * kMinute) {
            SampleRecord s;
            s.t_ms = t;
            s.utc_offset_s = QDateTime::fromMSecsSinceEpoch(t).offsetFromUtc();
            s.kw = 900 + (t / kHour) % 24 * 10;
            s.threshold_kw = 1000;
            s.inside_temp_f = 76;
            s.cool_setpoint_f = 78;
            s.bypass_temp_f = 85;
            s.dr_state = QStringLiteral("Idle");
            all.push_back(s);
        }
        ASSERT_TRUE(store.append_samples(all).ok());
    }
    HistoryWindow w(path);
    w.resize(1000, 760);
    w.show();
    ASSERT_TRUE(w.reload().ok());
    const auto expect_same_grid = [&](const char* after) {
        QApplication::processEvents();
        QApplication::processEvents();
        const QImage image = w.grab().toImage();
        const std::vector<int> demand = grid_columns(image, w, *w.demand_view());
        const std::vector<int> temp = grid_columns(image, w, *w.temperature_view());
        EXPECT_GE(demand.size(), 3u) << after;
        ASSERT_EQ(demand.size(), temp.size()) << after;
        for (std::size_t i = 0; i < demand.size(); ++i)
            EXPECT_NEAR(demand[i], temp[i], 1) << after << ", grid line " << i;
    };
    w.findChild<QAbstractButton*>(QStringLiteral("cmd_Range_Week"))->click();
    expect_same_grid("Week");
    SpanChartView* view = w.demand_view();
    const QPointF middle(view->chart()->plotArea().center());
    QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    expect_same_grid("a wheel zoom");
    w.findChild<QAbstractButton*>(QStringLiteral("cmd_Range_Day"))->click();
    expect_same_grid("Day");
}

// A window too short for its charts (a small screen at 1.5 or 2) scrolls: each chart keeps room
// for a plot whose value labels are read whole, never cut short to "...".
TEST_F(HistoryRangesTest, AShortWindowScrollsRatherThanCutTheChartsShort) {
    HistoryWindow w(path());
    w.resize(760, 400);
    w.show();
    ASSERT_TRUE(w.reload().ok());
    w.findChild<QAbstractButton*>(QStringLiteral("cmd_Range_Week"))->click();
    QApplication::processEvents();
    QApplication::processEvents();
    auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("history_scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    for (SpanChartView* v : {w.demand_view(), w.temperature_view()}) {
        const auto* y = qobject_cast<QValueAxis*>(v->chart()->axes(Qt::Vertical).first());
        ASSERT_NE(y, nullptr);
        const double plot = v->chart()->plotArea().height();
        // The chart gives each value label the plot's height over the labels, less a padding.
        EXPECT_GE(plot / y->tickCount() - 4, QFontMetricsF(y->labelsFont()).height())
            << y->tickCount() << " labels in " << plot << " pixels";
        EXPECT_GE(y->tickCount(), 2);
        EXPECT_GE(v->height(), v->minimumHeight());
    }
    EXPECT_FALSE(gui_test::save_screenshot(w, QStringLiteral("history_short_window")).isEmpty());
}

// Wide, the export controls end the range buttons' row; narrow (a small screen at 2), they take a
// row of their own, and nothing of the window, the charts' right ends included, is off to the
// side.
TEST_F(HistoryRangesTest, ANarrowWindowGivesTheExportControlsARowOfTheirOwn) {
    HistoryWindow w(path());
    w.resize(1000, 560);
    w.show();
    ASSERT_TRUE(w.reload().ok());
    auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("history_scroll"));
    auto* day = w.findChild<QAbstractButton*>(QStringLiteral("cmd_Range_Day"));
    auto* report = w.findChild<QAbstractButton*>(QStringLiteral("cmd_Save_Report"));
    ASSERT_TRUE(scroll && day && report);
    const auto row_of = [&](const QWidget* b) { return b->mapTo(&w, QPoint(0, 0)).y(); };
    for (const int width : {1000, 560, 1000}) {
        w.resize(width, 560);
        QApplication::processEvents();
        QApplication::processEvents();
        if (width == 1000) {
            EXPECT_EQ(row_of(report), row_of(day)) << width;
        } else {
            EXPECT_GT(row_of(report), row_of(day)) << width;
        }
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << width;
        // Every time label is drawn whole inside its chart, the one at the right end too.
        for (SpanChartView* v : {w.demand_view(), w.temperature_view()}) {
            QCategoryAxis* x = w.time_axis();
            if (v == w.temperature_view())
                x = qobject_cast<QCategoryAxis*>(v->chart()->axes(Qt::Horizontal).first());
            const QFontMetricsF metrics(x->labelsFont());
            ASSERT_FALSE(x->categoriesLabels().isEmpty()) << width;
            for (const QString& label : x->categoriesLabels()) {
                const double at = v->chart()->mapToPosition(QPointF(x->endValue(label), 0)).x();
                const double half = metrics.horizontalAdvance(label) / 2;
                EXPECT_LE(at + half, v->chart()->size().width())
                    << width << ": " << label.toStdString() << " is cut at the right";
                EXPECT_GE(at - half, 0) << width << ": " << label.toStdString();
            }
        }
        const QRect shown = scroll->viewport()->rect();
        for (const QWidget* v :
             {static_cast<QWidget*>(report), static_cast<QWidget*>(w.demand_view())})
            EXPECT_TRUE(
                shown.contains(QRect(v->mapTo(scroll->viewport(), QPoint(0, 0)), v->size())))
                << width << " " << v->objectName().toStdString();
    }
    w.resize(560, 560);
    QApplication::processEvents();
    EXPECT_FALSE(gui_test::save_screenshot(w, QStringLiteral("history_narrow_window")).isEmpty());
}

TEST_F(HistoryRangesTest, TimeLabelsAreRoundAndLinesBreakWhereSamplesAreMissing) {
    HistoryWindow w(path());
    w.resize(1000, 760);
    w.show();
    ASSERT_TRUE(w.reload().ok());
    // The day around the afternoon without samples.
    w.set_span(
        {static_cast<double>(gap_from - 12 * kHour), static_cast<double>(gap_from + 12 * kHour)});
    QApplication::processEvents();
    QCategoryAxis* x = w.time_axis();
    ASSERT_GE(x->count(), 4);
    for (const QString& label : x->categoriesLabels()) {
        const double at = x->endValue(label);
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at));
        EXPECT_EQ(t.time().minute(), 0) << label.toStdString();
        EXPECT_EQ(t.time().hour() % 3, 0) << label.toStdString();
    }
    EXPECT_TRUE(x->categoriesLabels().contains(QStringLiteral("07-11")))
        << "the midnight the view crosses shows its date";

    for (const char* name : {"Demand (kW)", "Cooling setpoint (deg F)"}) {
        int drawn = 0;
        for (QLineSeries* s : w.pieces_of(QString::fromLatin1(name))) {
            if (s->count() == 0) continue;
            ++drawn;
            // No piece joins the hours without samples.
            for (int i = 1; i < s->count(); ++i)
                EXPECT_FALSE(s->at(i - 1).x() <= gap_from && s->at(i).x() >= gap_to) << name;
        }
        EXPECT_EQ(drawn, 2) << name;
    }
    // The setpoint steps: 78 to 82 is a vertical at the engagement, not a slope.
    ASSERT_TRUE(w.select_event(0));
    QApplication::processEvents();
    bool vertical = false;
    for (QLineSeries* s : w.pieces_of(QStringLiteral("Cooling setpoint (deg F)")))
        for (int i = 1; i < s->count(); ++i) {
            EXPECT_TRUE(s->at(i).y() == s->at(i - 1).y() || s->at(i).x() == s->at(i - 1).x())
                << "a ramp at " << s->at(i).x();
            vertical |= s->at(i).y() != s->at(i - 1).y();
        }
    EXPECT_TRUE(vertical);
}

TEST_F(HistoryRangesTest, EscapeClosesAndEveryControlIsNamedForScreenReaders) {
    HistoryWindow w(path());
    w.show();
    ASSERT_TRUE(w.reload().ok());
    for (QWidget* c : w.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) ||
                             qobject_cast<QSpinBox*>(c) || qobject_cast<QTableWidget*>(c) ||
                             qobject_cast<QPlainTextEdit*>(c) || qobject_cast<SpanChartView*>(c);
        if (control && c->parentWidget() && !qobject_cast<QSpinBox*>(c->parentWidget()) &&
            !qobject_cast<QAbstractItemView*>(c->parentWidget()) && !c->inherits("QHeaderView") &&
            c->window() == &w) {
            EXPECT_FALSE(c->accessibleName().isEmpty())
                << c->metaObject()->className() << " " << c->objectName().toStdString();
        }
    }
    // From the control that has the focus, too.
    gui_test::press_key(w.events_table(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    w.show();
    gui_test::press_key(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(HistoryRangesTest, ExportOffersTheDocumentsFolder) {
    QStandardPaths::setTestModeEnabled(true);
    HistoryWindow w(path());
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(docs.isEmpty());
    EXPECT_EQ(w.export_suggestion(HistoryExportKind::Samples),
              docs + QStringLiteral("/samples.csv"));
    EXPECT_EQ(w.export_suggestion(HistoryExportKind::Events), docs + QStringLiteral("/events.csv"));
    EXPECT_FALSE(w.export_suggestion(HistoryExportKind::Samples)
                     .startsWith(QCoreApplication::applicationDirPath() + QLatin1Char('/')));
    QStandardPaths::setTestModeEnabled(false);
}

TEST_F(HistoryRangesTest, OpensInsideTheScreenAndShrinksToASmallOne) {
    HistoryWindow w(path());
    const QRect free = w.screen()->availableGeometry();
    EXPECT_LE(w.width(), free.width());
    EXPECT_LE(w.height(), free.height());
    // Small enough for 1280 x 800 at twice the scale (640 x 400 less a panel).
    EXPECT_LE(w.minimumSizeHint().width(), 620);
    EXPECT_LE(w.minimumSizeHint().height(), 370);
}

}  // namespace
}  // namespace dra
