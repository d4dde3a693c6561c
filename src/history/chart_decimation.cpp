#include "history/chart_decimation.h"

#include <algorithm>
#include <cmath>

namespace dra {

namespace {
constexpr double kMinuteMs = 60000.0;
constexpr double kDayMs = 86400000.0;
}  // namespace

std::vector<ChartPoint> decimate_min_max(const std::vector<double>& xs,
                                         const std::vector<double>& ys, double x0, double x1,
                                         int columns) {
    std::vector<ChartPoint> out;
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0 || columns <= 0 || !(x1 > x0)) return out;
    const auto begin = xs.begin();
    const std::size_t lo = static_cast<std::size_t>(std::lower_bound(begin, begin + n, x0) - begin);
    const std::size_t hi = static_cast<std::size_t>(std::upper_bound(begin, begin + n, x1) - begin);

    // The nearest read point before the span, so the line enters from the left edge.
    for (std::size_t i = lo; i-- > 0;)
        if (!std::isnan(ys[i])) {
            out.push_back({xs[i], ys[i]});
            break;
        }
    const double per_column = (x1 - x0) / columns;
    std::size_t i = lo;
    while (i < hi) {
        const auto column = static_cast<long long>((xs[i] - x0) / per_column);
        std::size_t min_i = n, max_i = n;
        for (; i < hi && static_cast<long long>((xs[i] - x0) / per_column) == column; ++i) {
            if (std::isnan(ys[i])) continue;
            if (min_i == n || ys[i] < ys[min_i]) min_i = i;
            if (max_i == n || ys[i] > ys[max_i]) max_i = i;
        }
        if (min_i == n) continue;
        const std::size_t first = std::min(min_i, max_i), second = std::max(min_i, max_i);
        out.push_back({xs[first], ys[first]});
        if (second != first) out.push_back({xs[second], ys[second]});
    }
    for (std::size_t j = hi; j < n; ++j)
        if (!std::isnan(ys[j])) {
            out.push_back({xs[j], ys[j]});
            break;
        }
    return out;
}

TimeSpan span_for(RangeKind kind, double first, double last) {
    switch (kind) {
        case RangeKind::Day:
            return {last - kDayMs, last};
        case RangeKind::Week:
            return {last - 7 * kDayMs, last};
        case RangeKind::Month:
            return {last - 30 * kDayMs, last};
        case RangeKind::All:
            break;
    }
    if (!(last > first)) return {last - kDayMs, last};
    return {first, last};
}

TimeSpan zoom_span(TimeSpan span, double anchor, double factor) {
    double width = std::max(span.width() * factor, kMinuteMs);
    const double share = span.width() > 0 ? (anchor - span.from) / span.width() : 0.5;
    const double from = anchor - share * width;
    return {from, from + width};
}

TimeSpan pan_span(TimeSpan span, double dx, double first, double last) {
    TimeSpan s{span.from + dx, span.to + dx};
    if (last > first) {
        if (s.to > last && dx > 0) s = {last - span.width(), last};
        if (s.from < first && dx < 0) s = {first, first + span.width()};
    }
    return s;
}

}  // namespace dra
