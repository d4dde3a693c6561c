#include "history/report/event_report.h"

#include "history/event_baseline.h"
#include "history/history_csv.h"
#include "history/history_export.h"
#include "history/history_store.h"
#include "history/interval_csv.h"
#include "thermostat/tstat_reading.h"

#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>

namespace dra {

namespace {

constexpr std::int64_t kHourMs = 3600LL * 1000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr int kDpi = 96;

const QColor kDemand(20, 90, 200);
const QColor kBaseline(20, 20, 20);
const QColor kShed(40, 160, 70, 110);
const QColor kCurtailment(30, 110, 220, 35);
const QColor kInside(200, 90, 20);
const QColor kSetpoint(30, 140, 60);

QString local_clock(std::int64_t utc_ms, int offset_s, const char* format) {
    return QDateTime::fromMSecsSinceEpoch(utc_ms + std::int64_t{offset_s} * 1000, Qt::UTC)
        .toString(QLatin1String(format));
}

QString when(const std::optional<std::int64_t>& t, int offset_s) {
    return t ? iso_time(*t, offset_s) : QStringLiteral("-");
}

QString day_text(std::int64_t day) {
    return QDateTime::fromMSecsSinceEpoch(day * kDayMs, Qt::UTC)
        .toString(QStringLiteral("ddd yyyy-MM-dd"));
}

QString hvac_name(const std::optional<std::int64_t>& m) {
    if (!m) return QStringLiteral("not read");
    switch (*m) {
        case 1:
            return QStringLiteral("OFF");
        case 2:
            return QStringLiteral("HEAT");
        case 3:
            return QStringLiteral("COOL");
        case 4:
            return QStringLiteral("AUTO");
        default:
            return QString::number(*m);
    }
}

QString fan_name(const std::optional<std::int64_t>& m) {
    return !m || *m < 0 ? QStringLiteral("not read") : fan_mode_text(*m);
}

QString deg(const std::optional<double>& v) {
    return v ? QStringLiteral("%1 deg F").arg(*v, 0, 'f', 1) : QStringLiteral("not read");
}

// A page being filled from the top; a block that does not fit starts a new page.
class Pages {
public:
    Pages(QPdfWriter& pdf, QPainter& p) : m_pdf(pdf), m_p(p) {
        m_area = QRectF(m_pdf.pageLayout().paintRectPixels(kDpi));
        m_area.moveTopLeft(QPointF(0, 0));
        m_y = m_area.top();
    }
    QPainter& painter() { return m_p; }
    double width() const { return m_area.width(); }
    double left() const { return m_area.left(); }
    // The top of a block of this height, on this page or the next.
    double take(double height) {
        if (m_y + height > m_area.bottom() && m_y > m_area.top()) {
            m_pdf.newPage();
            m_y = m_area.top();
        }
        const double top = m_y;
        m_y += height;
        return top;
    }
    void skip(double dy) { m_y += dy; }
    void text(const QString& text, const QFont& font, int flags = Qt::TextWordWrap) {
        m_p.setFont(font);
        const QRectF need = m_p.boundingRect(QRectF(0, 0, width(), 10000), flags, text);
        const double top = take(need.height() + 3);
        m_p.setPen(Qt::black);
        m_p.drawText(QRectF(left(), top, width(), need.height()), flags, text);
    }

private:
    QPdfWriter& m_pdf;
    QPainter& m_p;
    QRectF m_area;
    double m_y = 0;
};

struct Line {
    QString name;
    QColor color;
    Qt::PenStyle style;
    std::vector<QPointF> points;  // x: UTC ms, y: value; NaN y breaks the line
};

// A chart of lines over [x0, x1] with the curtailment tinted and, when given, the shed shaded
// between the baseline and the measured demand of each interval.
void draw_chart(QPainter& p, const QRectF& box, const QString& title, const QString& unit,
                double x0, double x1, double span0, double span1, const std::vector<Line>& lines,
                const std::vector<QRectF>& shed_boxes, int offset_s, const QFont& font) {
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double label_w = fm.horizontalAdvance(QStringLiteral("0000.0")) + 6;
    const QRectF plot(box.left() + label_w, box.top() + fm.height() * 2.2,
                      box.width() - label_w - 4, box.height() - fm.height() * 4);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Line& l : lines)
        for (const QPointF& pt : l.points)
            if (std::isfinite(pt.y()) && pt.x() >= x0 && pt.x() <= x1) {
                lo = std::min(lo, pt.y());
                hi = std::max(hi, pt.y());
            }
    for (const QRectF& r : shed_boxes) {
        lo = std::min({lo, r.top(), r.bottom()});
        hi = std::max({hi, r.top(), r.bottom()});
    }
    if (!std::isfinite(lo)) lo = 0, hi = 10;
    const double pad = std::max(1.0, (hi - lo) * 0.1);
    lo = std::floor(lo - pad);
    hi = std::ceil(hi + pad);
    const auto X = [&](double x) { return plot.left() + (x - x0) / (x1 - x0) * plot.width(); };
    const auto Y = [&](double y) { return plot.bottom() - (y - lo) / (hi - lo) * plot.height(); };

    p.setPen(Qt::black);
    p.drawText(QRectF(box.left(), box.top(), box.width(), fm.height()), Qt::AlignLeft,
               title + QStringLiteral(" (") + unit + QLatin1Char(')'));
    // Legend, on one line under the title.
    double lx = plot.left();
    for (const Line& l : lines) {
        QPen pen(l.color, 2, l.style);
        p.setPen(pen);
        const double ly = box.top() + fm.height() * 1.6;
        p.drawLine(QPointF(lx, ly), QPointF(lx + 18, ly));
        p.setPen(Qt::black);
        p.drawText(QPointF(lx + 22, ly + fm.ascent() / 2 - 1), l.name);
        lx += 30 + fm.horizontalAdvance(l.name);
    }
    if (!shed_boxes.empty()) {
        const double ly = box.top() + fm.height() * 1.6;
        p.fillRect(QRectF(lx, ly - 5, 18, 10), kShed);
        p.setPen(Qt::black);
        p.drawText(QPointF(lx + 22, ly + fm.ascent() / 2 - 1), QStringLiteral("Shed"));
    }

    p.fillRect(QRectF(QPointF(X(span0), plot.top()), QPointF(X(span1), plot.bottom())),
               kCurtailment);
    for (const QRectF& r : shed_boxes)
        p.fillRect(QRectF(QPointF(X(r.left()), Y(r.top())), QPointF(X(r.right()), Y(r.bottom())))
                       .normalized(),
                   kShed);

    p.setPen(QPen(QColor(150, 150, 150), 0.5));
    p.drawRect(plot);
    const int yticks = 5;
    for (int i = 0; i <= yticks; ++i) {
        const double v = lo + (hi - lo) * i / yticks;
        p.setPen(QPen(QColor(220, 220, 220), 0.5));
        p.drawLine(QPointF(plot.left(), Y(v)), QPointF(plot.right(), Y(v)));
        p.setPen(Qt::black);
        p.drawText(QRectF(box.left(), Y(v) - fm.height() / 2, label_w - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', 0));
    }
    // Time ticks on whole quarter hours of the local clock, at most 8.
    const double step_options[] = {15 * 60000.0,  30 * 60000.0,  3600000.0,
                                   2 * 3600000.0, 4 * 3600000.0, 6 * 3600000.0};
    double step = step_options[5];
    for (double s : step_options)
        if ((x1 - x0) / s <= 8) {
            step = s;
            break;
        }
    const double off = offset_s * 1000.0;
    for (double t = std::ceil((x0 + off) / step) * step - off; t <= x1; t += step) {
        p.setPen(Qt::black);
        p.drawText(QRectF(X(t) - 30, plot.bottom() + 2, 60, fm.height()), Qt::AlignHCenter,
                   local_clock(static_cast<std::int64_t>(t), offset_s, "HH:mm"));
    }

    p.save();
    p.setClipRect(plot);
    for (const Line& l : lines) {
        QPainterPath path;
        bool open = false;
        for (const QPointF& pt : l.points) {
            if (!std::isfinite(pt.y())) {
                open = false;
                continue;
            }
            const QPointF q(X(pt.x()), Y(pt.y()));
            if (open)
                path.lineTo(q);
            else
                path.moveTo(q);
            open = true;
        }
        p.setPen(QPen(l.color, 1.6, l.style));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.restore();
}

void draw_table(Pages& pages, const QStringList& header, const std::vector<QStringList>& rows,
                const std::vector<double>& widths, const QFont& font, const QFont& bold) {
    QPainter& p = pages.painter();
    const double h = QFontMetricsF(font).height() + 4;
    auto draw_row = [&](const QStringList& cells, const QFont& f, bool rule) {
        const double top = pages.take(h);
        p.setFont(f);
        p.setPen(Qt::black);
        double x = pages.left();
        for (int c = 0; c < cells.size(); ++c) {
            const double w = widths[static_cast<std::size_t>(c)] * pages.width();
            p.drawText(QRectF(x + 2, top, w - 4, h),
                       (c < 2 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, cells[c]);
            x += w;
        }
        if (rule) {
            p.setPen(QPen(Qt::black, 0.6));
            p.drawLine(QPointF(pages.left(), top + h),
                       QPointF(pages.left() + pages.width(), top + h));
        }
    };
    draw_row(header, bold, true);
    for (const QStringList& r : rows) draw_row(r, font, false);
}

}  // namespace

Result<EventReport> gather_event_report(HistoryStore& store, std::int64_t event_id) {
    auto all = store.events(std::numeric_limits<std::int64_t>::min(),
                            std::numeric_limits<std::int64_t>::max());
    if (!all) return all.error();
    EventReport r;
    bool found = false;
    for (const EventRecord& e : all.value())
        if (e.id == event_id) {
            r.event = e;
            found = true;
        }
    if (!found) return fail(QStringLiteral("no event %1 in the history").arg(event_id));
    auto days = baseline_days(store);
    if (!days) return days.error();
    auto b = event_baseline(store, r.event, days.value());
    if (!b) return b.error();
    r.baseline = std::move(b).value();
    auto est = estimate_event(store, r.event, curtailment_days(all.value()));
    if (!est) return est.error();
    r.estimate = est.value();
    auto notes = store.excluded_days();
    if (!notes) return notes.error();
    r.excluded_notes = notes.value();
    const std::int64_t from = r.event.start_ms().value_or(0) - kHourMs;
    const std::int64_t to = r.event.end_ms().value_or(from) + kHourMs;
    auto samples = store.samples(from, to, false);
    if (!samples) return samples.error();
    r.samples = std::move(samples).value();
    return r;
}

Result<void> write_event_report(const EventReport& r, QIODevice& out) {
    const EventRecord& e = r.event;
    const SettlementBaseline& b = r.baseline;
    const int off = e.utc_offset_s;
    QPdfWriter pdf(&out);
    pdf.setTitle(QStringLiteral("DR event %1").arg(e.id));
    pdf.setCreator(QStringLiteral("Demand Response Application"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    pdf.setResolution(kDpi);
    QPainter p;
    if (!p.begin(&pdf)) return fail(QStringLiteral("the PDF could not be started"));
    p.setRenderHint(QPainter::Antialiasing);
    Pages pages(pdf, p);
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(9);
    QFont bold = body;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(15);
    QFont small = body;
    small.setPointSizeF(7.5);

    const std::optional<std::int64_t> start = e.start_ms();
    pages.text(QStringLiteral("DR event %1 report").arg(e.id), title);
    pages.text(start ? local_clock(*start, off, "dddd yyyy-MM-dd") : QString(), body);
    pages.skip(4);
    QString trigger = e.trigger;
    if (const QString said = trigger_text(e); !said.isEmpty())
        trigger += QStringLiteral(" (") + said + QLatin1Char(')');
    else if (e.trigger == QLatin1String("openadr"))
        trigger += QStringLiteral(" (an OpenADR event)");
    QStringList facts{
        QStringLiteral("Building: ") +
            (e.device_name.isEmpty()
                 ? QStringLiteral("unknown (the thermostat's name was not read)")
                 : e.device_name),
        QStringLiteral("Trigger: ") + trigger,
        QStringLiteral("Outcome: ") + e.outcome +
            (e.recovery.isEmpty() ? QString()
                                  : QStringLiteral(" (") + e.recovery + QLatin1Char(')')),
        QStringLiteral("Pre-DR setup: ") + when(e.setup_ms, off),
        QStringLiteral("Engaged: ") + when(e.engaged_ms, off),
        QStringLiteral("Restored: ") + when(e.restore_ms, off),
        QStringLiteral("Uptime ended: ") + when(e.uptime_end_ms, off),
        QStringLiteral("Completed: ") + when(e.completed_ms, off),
        QStringLiteral("Original HVAC mode: ") + hvac_name(e.orig_hvac_mode) +
            QStringLiteral(", fan mode: ") + fan_name(e.orig_fan_mode),
        QStringLiteral("Original cooling setpoint: ") + deg(e.orig_setpoint_f) +
            QStringLiteral(", raised to ") + deg(e.raised_setpoint_f),
    };
    if (!e.oadr_event_id.isEmpty())
        facts.insert(2, QStringLiteral("OpenADR event id: ") + e.oadr_event_id);
    pages.text(facts.join(QLatin1Char('\n')), body);
    pages.skip(4);
    QString verdict = QStringLiteral("Verdict: ") + verdict_line(e, b.verdict);
    if (b.shed_kw && b.avoided_kwh)
        verdict += QStringLiteral(" - %1 kW shed, %2 kWh avoided")
                       .arg(decimal_text(*b.shed_kw), decimal_text(*b.avoided_kwh));
    pages.text(verdict, bold);
    pages.skip(6);

    // The charts: from an hour before the setup to an hour after the event.
    std::int64_t span0 = 0, span1 = 0;
    curtailment_span(e, span0, span1);
    const double x0 = static_cast<double>(e.start_ms().value_or(span0) - kHourMs);
    const double x1 = static_cast<double>(e.end_ms().value_or(span1) + kHourMs);
    Line demand{QStringLiteral("Demand"), kDemand, Qt::SolidLine, {}};
    Line inside{QStringLiteral("Inside"), kInside, Qt::SolidLine, {}};
    Line setpoint{QStringLiteral("Cooling setpoint"), kSetpoint, Qt::SolidLine, {}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const SampleRecord& s : r.samples) {
        const auto t = static_cast<double>(s.t_ms);
        // The demand where it was read, as the intervals place it.
        demand.points.emplace_back(static_cast<double>(s.kw_read_ms.value_or(s.t_ms)),
                                   s.kw ? static_cast<double>(*s.kw) : nan);
        inside.points.emplace_back(t, s.inside_temp_f.value_or(nan));
        setpoint.points.emplace_back(t, s.cool_setpoint_f.value_or(nan));
    }
    Line adjusted{QStringLiteral("Adjusted baseline"), kBaseline, Qt::DashLine, {}};
    std::vector<QRectF> shed;
    for (const BaselineInterval& iv : b.intervals) {
        if (!iv.adjusted_kw) continue;
        const auto f = static_cast<double>(interval_utc_ms(e, iv.from_local));
        const auto t = static_cast<double>(interval_utc_ms(e, iv.to_local));
        adjusted.points.emplace_back(f, *iv.adjusted_kw);
        adjusted.points.emplace_back(t, *iv.adjusted_kw);
        if (iv.measured_kw)
            shed.emplace_back(QPointF(f, *iv.adjusted_kw), QPointF(t, *iv.measured_kw));
    }
    std::vector<Line> kw_lines{demand};
    if (!adjusted.points.empty()) kw_lines.push_back(adjusted);
    const double chart_h = 250;
    draw_chart(p, QRectF(pages.left(), pages.take(chart_h), pages.width(), chart_h),
               QStringLiteral("Demand"), QStringLiteral("kW"), x0, x1, static_cast<double>(span0),
               static_cast<double>(span1), kw_lines, shed, off, small);
    pages.skip(6);
    draw_chart(p, QRectF(pages.left(), pages.take(170), pages.width(), 170),
               QStringLiteral("Inside temperature"), QStringLiteral("deg F"), x0, x1,
               static_cast<double>(span0), static_cast<double>(span1), {inside, setpoint}, {}, off,
               small);
    pages.skip(10);

    pages.text(QStringLiteral("Intervals (15 minutes of the local clock, cut to the curtailment)"),
               bold);
    std::vector<QStringList> rows;
    for (const BaselineInterval& iv : b.intervals)
        rows.push_back({local_clock(interval_utc_ms(e, iv.from_local), off, "HH:mm"),
                        local_clock(interval_utc_ms(e, iv.to_local), off, "HH:mm"),
                        decimal_text(iv.baseline_kw), decimal_text(iv.adjusted_kw),
                        decimal_text(iv.measured_kw), decimal_text(iv.shed_kw),
                        decimal_text(iv.avoided_kwh)});
    if (b.shed_kw && b.avoided_kwh)
        rows.push_back({QStringLiteral("Event"), QString(), QString(), QString(), QString(),
                        decimal_text(b.shed_kw), decimal_text(b.avoided_kwh)});
    draw_table(pages,
               {QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Baseline kW"),
                QStringLiteral("Adjusted kW"), QStringLiteral("Measured kW"),
                QStringLiteral("Shed kW"), QStringLiteral("Avoided kWh")},
               rows, {0.1, 0.1, 0.16, 0.16, 0.16, 0.16, 0.16}, body, bold);
    pages.skip(10);

    const DayRules rules = day_rules(b.kind);
    pages.text(QStringLiteral("Baseline method"), bold);
    QStringList method;
    method << QStringLiteral(
                  "California ISO \"10 in 10\" customer load baseline: for a %1 event, the mean of "
                  "each interval over the %2 most recent eligible %1 days of the %3 days before "
                  "the event (at least %4), then the day-of adjustment: the event day's demand "
                  "over the baseline's from 4 hours to 1 hour before the engagement, capped to "
                  "0.8 to 1.2.")
                  .arg(day_kind_name(b.kind))
                  .arg(rules.sought)
                  .arg(kSettlementLookbackDays)
                  .arg(rules.at_least);
    QStringList used, excluded;
    for (const BaselineDay& d : b.days) {
        if (d.used()) {
            used << day_text(d.day);
            continue;
        }
        QString why = day_exclusion_text(d.excluded);
        const auto note = r.excluded_notes.find(d.day);
        if (d.excluded == DayExclusion::UserExcluded && note != r.excluded_notes.end() &&
            !note->second.isEmpty())
            why += QStringLiteral(": ") + note->second;
        excluded << day_text(d.day) + QStringLiteral(" (") + why + QLatin1Char(')');
    }
    method << QStringLiteral("Days used (%1): %2")
                  .arg(b.used_days)
                  .arg(used.isEmpty() ? QStringLiteral("none") : used.join(QStringLiteral(", ")));
    method << QStringLiteral("Days excluded: %1")
                  .arg(excluded.isEmpty() ? QStringLiteral("none")
                                          : excluded.join(QStringLiteral(", ")));
    if (b.verdict == ShedVerdict::NotEnoughHistory)
        method << QStringLiteral("Day-of adjustment: none (not enough history)");
    else if (!b.adjusted)
        method << QStringLiteral(
            "Day-of adjustment: none (no readings before the event), "
            "factor 1");
    else
        method << QStringLiteral("Day-of adjustment: ratio %1, factor %2%3")
                      .arg(decimal_text(b.raw_factor), decimal_text(b.factor),
                           b.cap == CapHit::None ? QStringLiteral(" (within the cap)")
                           : b.cap == CapHit::Up ? QStringLiteral(" (capped at 1.2)")
                                                 : QStringLiteral(" (capped at 0.8)"));
    pages.text(method.join(QLatin1Char('\n')), body);
    pages.skip(6);
    const CurtailmentEstimate& est = r.estimate;
    pages.text(est.enough
                   ? QStringLiteral("Simpler estimate (mean of the same clock hours on the %1 most "
                                    "recent days without an event): %2 kW shed, %3 kWh avoided")
                         .arg(est.baseline_days)
                         .arg(est.shed_kw, 0, 'f', 1)
                         .arg(est.avoided_kwh, 0, 'f', 1)
                   : QStringLiteral("Simpler estimate: not enough history"),
               small);
    if (!p.end()) return fail(QStringLiteral("the PDF could not be written"));
    return {};
}

int run_report_export(const QString& app_dir, const QString& event, const QString& pdf,
                      std::FILE* err) {
    auto bad = [err](const QString& why) {
        std::fprintf(err, "drclient-headless: %s\n", why.toUtf8().constData());
        return 2;
    };
    const std::optional<std::int64_t> id = parse_event_id(event);
    if (!id)
        return bad(QStringLiteral(
            "--export-history report needs --event ID (an event's number from the events "
            "export)"));
    if (pdf.isEmpty()) return bad(QStringLiteral("--export-history report needs --pdf FILE"));
    if (app_dir.isEmpty()) return bad(QStringLiteral("--export-history needs --app-dir DIR"));
    const QString path = history_store_path(app_dir);
    if (!QFile::exists(path)) return bad(QStringLiteral("no history store at %1").arg(path));
    HistoryStore store;
    if (auto r = store.open(path, HistoryStore::Access::ReadOnly); !r) return bad(r.error().reason);
    auto report = gather_event_report(store, *id);
    if (!report) return bad(report.error().reason);
    // A failed report leaves no half-written file behind.
    QSaveFile file(pdf);
    if (!file.open(QIODevice::WriteOnly))
        return bad(QStringLiteral("%1: %2").arg(pdf, file.errorString()));
    if (auto w = write_event_report(report.value(), file); !w || !file.commit()) {
        std::fprintf(err, "drclient-headless: %s: %s\n", pdf.toUtf8().constData(),
                     (w ? file.errorString() : w.error().reason).toUtf8().constData());
        return 1;
    }
    return 0;
}

}  // namespace dra
