// The "10 of 10" curtailment estimate on small tables of days.

#include "history/curtailment_estimate.h"

#include <gtest/gtest.h>

namespace dra {
namespace {

constexpr std::int64_t kHour = 3600LL * 1000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kEventDay = 100;  // local day number of the event

// Readings every 15 minutes from 13:00 to 17:00 on each listed day, at that day's kW.
std::vector<KwReading> days_of(const std::vector<std::pair<std::int64_t, double>>& day_kw) {
    std::vector<KwReading> out;
    for (const auto& [day, kw] : day_kw)
        for (std::int64_t t = 13 * kHour; t < 17 * kHour; t += kHour / 4)
            out.push_back({day * kDay + t, kw});
    std::sort(out.begin(), out.end(),
              [](const KwReading& a, const KwReading& b) { return a.local_ms < b.local_ms; });
    return out;
}

struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, double>> days;  // day number, kW (the event day too)
    std::set<std::int64_t> event_days;
    bool enough;
    int baseline_days;
    double baseline_kw;
};

class Baseline : public ::testing::TestWithParam<Case> {};

TEST_P(Baseline, MeanOfTheMostRecentEarlierDaysWithoutAnEvent) {
    const Case& c = GetParam();
    // Curtailment 14:00 to 16:00 on the event day.
    const CurtailmentEstimate e =
        estimate_curtailment(days_of(c.days), c.event_days, kEventDay * kDay + 14 * kHour,
                             kEventDay * kDay + 16 * kHour);
    EXPECT_EQ(e.enough, c.enough);
    EXPECT_EQ(e.baseline_days, c.baseline_days);
    EXPECT_DOUBLE_EQ(e.baseline_kw, c.baseline_kw);
    if (c.enough) {
        EXPECT_DOUBLE_EQ(e.event_kw, 60.0);
        EXPECT_DOUBLE_EQ(e.shed_kw, c.baseline_kw - 60.0);
        EXPECT_DOUBLE_EQ(e.avoided_kwh, (c.baseline_kw - 60.0) * 2);
    } else {
        EXPECT_DOUBLE_EQ(e.shed_kw, 0.0);
    }
}

std::vector<std::pair<std::int64_t, double>> with_event(
    std::vector<std::pair<std::int64_t, double>> days) {
    days.push_back({kEventDay, 60});
    return days;
}

std::vector<std::pair<std::int64_t, double>> range(std::int64_t first, std::int64_t last,
                                                   double kw) {
    std::vector<std::pair<std::int64_t, double>> out;
    for (std::int64_t d = first; d <= last; ++d) out.push_back({d, kw});
    return out;
}

std::vector<std::pair<std::int64_t, double>> join(
    std::vector<std::pair<std::int64_t, double>> a,
    const std::vector<std::pair<std::int64_t, double>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Days, Baseline,
    ::testing::Values(
        // Twelve earlier days: the ten most recent count (88 to 99 at 100 kW, 88 and 89 at 500).
        Case{"ten_of_twelve",
             with_event(join(range(88, 89, 500), range(90, 99, 100))),
             {kEventDay},
             true,
             10,
             100},
        // An event day among them is skipped and the next older day taken instead.
        Case{"event_day_skipped",
             with_event(join(join(range(89, 89, 80), range(90, 98, 100)), range(99, 99, 1000))),
             {kEventDay, 99},
             true,
             10,
             (9 * 100 + 80) / 10.0},
        // A day without readings in those hours is no baseline day.
        Case{"gap_skipped",
             with_event(join(range(85, 94, 90), range(96, 99, 90))),
             {kEventDay},
             true,
             10,
             90},
        // Mixed days: the mean of the day means.
        Case{"mean_of_days",
             with_event(join(range(95, 97, 120), range(98, 99, 70))),
             {kEventDay},
             true,
             5,
             (3 * 120 + 2 * 70) / 5.0},
        // Four days are too few.
        Case{"too_few", with_event(range(96, 99, 100)), {kEventDay}, false, 4, 100},
        Case{"none", with_event({}), {kEventDay}, false, 0, 0}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(BaselineEdge, NoCurtailmentReadingIsNotEnough) {
    const CurtailmentEstimate e =
        estimate_curtailment(days_of(range(80, 99, 100)), {kEventDay},
                             kEventDay * kDay + 14 * kHour, kEventDay * kDay + 16 * kHour);
    EXPECT_EQ(e.baseline_days, 10);
    EXPECT_FALSE(e.enough);
}

TEST(BaselineEdge, LocalDayIsAFloorAlsoBeforeTheEpoch) {
    EXPECT_EQ(local_day(0), 0);
    EXPECT_EQ(local_day(kDay - 1), 0);
    EXPECT_EQ(local_day(-1), -1);
    EXPECT_EQ(local_day(-kDay), -1);
}

TEST(BaselineEdge, CurtailmentDaysCoverEachEngagedEventSpanInLocalTime) {
    EventRecord refused;
    refused.setup_ms = 5 * kDay;
    EventRecord overnight;
    overnight.utc_offset_s = -5 * 3600;
    overnight.engaged_ms = 10 * kDay + 3 * kHour;    // 22:00 local on day 9
    overnight.completed_ms = 10 * kDay + 7 * kHour;  // 02:00 local on day 10
    EXPECT_EQ(curtailment_days({refused, overnight}), (std::set<std::int64_t>{9, 10}));
}

}  // namespace
}  // namespace dra
