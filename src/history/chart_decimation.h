#pragma once

#include <cstdint>
#include <vector>

namespace dra {

struct ChartPoint {
    double x = 0;
    double y = 0;
};

// What a chart is handed for the span [x0, x1] drawn over `columns` pixel columns: the minimum
// and the maximum of each column, in time order, plus the nearest point outside each edge so the
// line runs to the border. NaN values (not read) are left out. xs sorted ascending.
std::vector<ChartPoint> decimate_min_max(const std::vector<double>& xs,
                                         const std::vector<double>& ys, double x0, double x1,
                                         int columns);

enum class RangeKind { Day, Week, Month, All };

struct TimeSpan {
    double from = 0;
    double to = 0;
    double width() const { return to - from; }
};

// The span a range button shows: the last day, week (7 days) or month (30 days) up to `last`,
// or everything from `first` to `last`. A store without samples shows the day up to `last`.
TimeSpan span_for(RangeKind kind, double first, double last);
// Zooms around anchor by factor (below 1 zooms in); never narrower than one minute.
TimeSpan zoom_span(TimeSpan span, double anchor, double factor);
// Moves the span by dx, kept within [first, last] where the data allows.
TimeSpan pan_span(TimeSpan span, double dx, double first, double last);

}  // namespace dra
