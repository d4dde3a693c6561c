// The settlement baseline ("10 in 10" with its day-of adjustment) on small made-up histories.

#include "history/settlement_baseline.h"
#include "support/baseline_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace dra {
namespace {

constexpr std::int64_t kMin = 60LL * 1000;
constexpr std::int64_t kHour = 60 * kMin;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kWed = 20005;     // 2024-10-09, a Wednesday
constexpr std::int64_t kSat = kWed + 3;  // 2024-10-12
constexpr std::int64_t kDstWed = 20040;  // 2024-11-13; clocks went back on 2024-11-03
constexpr std::int64_t kDstDay = 20030;  // 2024-11-03
constexpr int kEdt = -4 * 3600, kEst = -5 * 3600;

// One day of the made-up history: a reading every 5 minutes from 08:00 to 18:00 local time;
// 300 kW outside the adjustment window (10:00-13:00) and the event's hours (14:00-16:00), so a
// day read an hour off picks up readings that do not belong.
struct DaySpec {
    int back;  // days before the event day; 0 is the event day
    double window_kw;
    double event_kw;
    bool gap = false;  // no readings from 14:30 to 15:00
};

int us_eastern_offset(std::int64_t day) {
    return day >= kDstDay ? kEst : kEdt;
}

std::vector<SampleRecord> history(std::int64_t event_day, const std::vector<DaySpec>& days,
                                  bool eastern) {
    std::vector<SampleRecord> out;
    for (const DaySpec& d : days) {
        const std::int64_t day = event_day - d.back;
        const int off = eastern ? us_eastern_offset(day) : 0;
        for (std::int64_t t = 8 * kHour; t < 18 * kHour; t += 5 * kMin) {
            if (d.gap && t >= 14 * kHour + 30 * kMin && t < 15 * kHour) continue;
            double kw = 300;
            if (t >= 10 * kHour && t < 13 * kHour) kw = d.window_kw;
            if (t >= 14 * kHour && t < 16 * kHour) kw = d.event_kw;
            SampleRecord s;
            s.t_ms = day * kDay + t - std::int64_t{off} * 1000;
            s.utc_offset_s = off;
            s.kw = static_cast<std::int64_t>(kw);
            out.push_back(s);
        }
    }
    return out;
}

// Every day from 1 to `last` days back at the same demand, but days of the other kind at 5 kW.
std::vector<DaySpec> flat(std::int64_t event_day, int last, double kw,
                          std::vector<DaySpec> more = {}) {
    std::vector<DaySpec> out = std::move(more);
    for (int k = 1; k <= last; ++k) {
        bool listed = false;
        for (const DaySpec& d : out) listed = listed || d.back == k;
        if (listed) continue;
        const bool same = day_kind(event_day - k) == day_kind(event_day);
        out.push_back({k, same ? kw : 5, same ? kw : 5});
    }
    return out;
}

struct Case {
    const char* name;
    std::int64_t event_day;
    std::vector<DaySpec> days;  // the event day (back 0) among them
    std::set<int> event_days_back, excluded_back;
    bool eastern;
    DayKind kind;
    int used;
    std::map<int, DayExclusion> excluded;  // days back -> why, for the days of the event's kind
    double factor;
    CapHit cap;
    ShedVerdict verdict;
    double shed_kw;  // mean over the event
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SettlementBaselineTable : public ::testing::TestWithParam<Case> {};

TEST_P(SettlementBaselineTable, DaysFactorAndVerdict) {
    const Case& c = GetParam();
    std::set<std::int64_t> events{c.event_day}, excluded;
    for (int k : c.event_days_back) events.insert(c.event_day - k);
    for (int k : c.excluded_back) excluded.insert(c.event_day - k);
    const std::int64_t start = c.event_day * kDay + 14 * kHour;
    const SettlementBaseline b =
        settlement_baseline(kw_readings(history(c.event_day, c.days, c.eastern)), events, excluded,
                            start, start + 2 * kHour);

    EXPECT_EQ(b.kind, c.kind);
    EXPECT_EQ(b.used_days, c.used);
    std::map<int, DayExclusion> excluded_seen;
    for (const BaselineDay& d : b.days) {
        EXPECT_EQ(day_kind(d.day), c.kind) << d.day;
        if (!d.used()) excluded_seen[static_cast<int>(c.event_day - d.day)] = d.excluded;
    }
    // Only the excluded days the case lists are checked by name; a case that lists none
    // checks the count of used days alone.
    for (const auto& [back, why] : c.excluded) {
        ASSERT_TRUE(excluded_seen.count(back)) << back << " days back";
        EXPECT_EQ(excluded_seen[back], why) << back << " days back";
    }
    EXPECT_NEAR(b.factor, c.factor, 1e-9);
    EXPECT_EQ(b.cap, c.cap);
    EXPECT_EQ(b.verdict, c.verdict);
    ASSERT_EQ(b.intervals.size(), 8u);  // 14:00 to 16:00 in quarter hours
    if (c.verdict == ShedVerdict::NotEnoughHistory) {
        EXPECT_FALSE(b.shed_kw);
        EXPECT_FALSE(b.intervals[0].adjusted_kw);
        return;
    }
    ASSERT_TRUE(b.shed_kw);
    EXPECT_NEAR(*b.shed_kw, c.shed_kw, 1e-9);
    EXPECT_NEAR(*b.avoided_kwh, c.shed_kw * 2, 1e-9);
    for (const BaselineInterval& iv : b.intervals) {
        ASSERT_TRUE(iv.shed_kw);
        EXPECT_NEAR(*iv.adjusted_kw - *iv.measured_kw, *iv.shed_kw, 1e-9);
    }
}

using X = DayExclusion;

INSTANTIATE_TEST_SUITE_P(
    Histories, SettlementBaselineTable,
    ::testing::Values(
        // Three weeks of weekdays at 100 kW: the ten most recent weekdays, no adjustment.
        Case{"weekday",
             kWed,
             flat(kWed, 21, 100, {{0, 100, 60}}),
             {},
             {},
             false,
             DayKind::Weekday,
             10,
             {},
             1.0,
             CapHit::None,
             ShedVerdict::Shed,
             40},
        // A Saturday event takes the four most recent weekend days (at 50 kW), never weekdays.
        Case{"weekend",
             kSat,
             flat(kSat, 21, 50, {{0, 50, 20}}),
             {},
             {},
             false,
             DayKind::Weekend,
             4,
             {},
             1.0,
             CapHit::None,
             ShedVerdict::Shed,
             30},
        // An event day and a day the user excluded are passed over and named; older days
        // (at 80 kW, the newer ones at 100 kW) fill the ten. Yesterday (1 back) had an event,
        // Monday (2 back) is a holiday.
        Case{"excluded_days",
             kWed,
             flat(kWed, 21, 80,
                  {{0, 90, 60},
                   {1, 500, 500},
                   {2, 500, 500},
                   {5, 100, 100},
                   {6, 100, 100},
                   {7, 100, 100},
                   {8, 100, 100}}),
             {1},
             {2},
             false,
             DayKind::Weekday,
             10,
             {{1, X::EventDay}, {2, X::UserExcluded}},
             // window: 90 over (4*100 + 6*80)/10 = 88
             90.0 / 88.0,
             CapHit::None,
             ShedVerdict::Shed,
             88 * (90.0 / 88.0) - 60},
        // Four weekdays with readings are too few (at least five): not enough history.
        Case{"too_few",
             kWed,
             {{0, 100, 60}, {1, 100, 100}, {2, 100, 100}, {5, 100, 100}, {6, 100, 100}},
             {},
             {},
             false,
             DayKind::Weekday,
             4,
             {{7, X::NoReadings}, {44, X::NoReadings}},
             1.0,
             CapHit::None,
             ShedVerdict::NotEnoughHistory,
             0},
        // The event morning ran hot (150 kW against 100): the ratio 1.5 is capped to 1.2.
        Case{"cap_up",
             kWed,
             flat(kWed, 21, 100, {{0, 150, 60}}),
             {},
             {},
             false,
             DayKind::Weekday,
             10,
             {},
             1.2,
             CapHit::Up,
             ShedVerdict::Shed,
             60},
        // A cool morning (50 kW against 100): the ratio 0.5 is raised to 0.8.
        Case{"cap_down",
             kWed,
             flat(kWed, 21, 100, {{0, 50, 60}}),
             {},
             {},
             false,
             DayKind::Weekday,
             10,
             {},
             0.8,
             CapHit::Down,
             ShedVerdict::Shed,
             20},
        // Demand held at the baseline (within the meter's 1 kW): no shed measured.
        Case{"no_shed",
             kWed,
             flat(kWed, 21, 100, {{0, 100, 99}}),
             {},
             {},
             false,
             DayKind::Weekday,
             10,
             {},
             1.0,
             CapHit::None,
             ShedVerdict::NoShed,
             1},
        // Demand above the baseline: a negative shed, no shed measured.
        Case{"demand_rose",
             kWed,
             flat(kWed, 21, 100, {{0, 100, 130}}),
             {},
             {},
             false,
             DayKind::Weekday,
             10,
             {},
             1.0,
             CapHit::None,
             ShedVerdict::NoShed,
             -30},
        // Yesterday lacks readings for half an hour of the event's hours: a day with gaps is
        // no baseline day (its 500 kW would show otherwise).
        Case{"gap_day",
             kWed,
             flat(kWed, 21, 100, {{0, 100, 60}, {1, 100, 500, true}}),
             {},
             {},
             false,
             DayKind::Weekday,
             10,
             {{1, X::Gaps}},
             1.0,
             CapHit::None,
             ShedVerdict::Shed,
             40},
        // The clocks went back 10 days before the event: every day is read at its own local
        // clock, so the days before the change line up with the event's hours.
        Case{"clock_change",
             kDstWed,
             flat(kDstWed, 21, 100, {{0, 100, 60}}),
             {},
             {},
             true,
             DayKind::Weekday,
             10,
             {},
             1.0,
             CapHit::None,
             ShedVerdict::Shed,
             40}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(SettlementBaseline, DayKindsFollowTheCalendar) {
    // 1970-01-01 was a Thursday; 2024-10-09 a Wednesday; 2024-10-12 and 13 a weekend.
    EXPECT_EQ(day_kind(0), DayKind::Weekday);
    EXPECT_EQ(day_kind(2), DayKind::Weekend);
    EXPECT_EQ(day_kind(3), DayKind::Weekend);
    EXPECT_EQ(day_kind(4), DayKind::Weekday);
    EXPECT_EQ(day_kind(-1), DayKind::Weekday);  // a Wednesday
    EXPECT_EQ(day_kind(-5), DayKind::Weekend);  // a Saturday
    EXPECT_EQ(day_kind(kWed), DayKind::Weekday);
    EXPECT_EQ(day_kind(kSat), DayKind::Weekend);
    EXPECT_EQ(day_kind(kSat + 1), DayKind::Weekend);
    EXPECT_EQ(day_kind(kSat + 2), DayKind::Weekday);
}

TEST(SettlementBaseline, IntervalsFollowTheQuarterHoursAndAreCutToTheSpan) {
    // Curtailment 14:05 to 14:40: 14:05-14:15, 14:15-14:30, 14:30-14:40.
    const std::int64_t start = kWed * kDay + 14 * kHour + 5 * kMin;
    const SettlementBaseline b =
        settlement_baseline(kw_readings(history(kWed, flat(kWed, 21, 100, {{0, 100, 60}}), false)),
                            {kWed}, {}, start, start + 35 * kMin);
    ASSERT_EQ(b.intervals.size(), 3u);
    EXPECT_EQ(b.intervals[0].from_local, start);
    EXPECT_EQ(b.intervals[0].to_local, kWed * kDay + 14 * kHour + 15 * kMin);
    EXPECT_EQ(b.intervals[2].from_local, kWed * kDay + 14 * kHour + 30 * kMin);
    EXPECT_EQ(b.intervals[2].to_local, start + 35 * kMin);
    // 35 minutes of a 40 kW shed.
    ASSERT_TRUE(b.avoided_kwh);
    EXPECT_NEAR(*b.avoided_kwh, 40 * 35.0 / 60, 1e-9);
    EXPECT_NEAR(*b.shed_kw, 40, 1e-9);
}

TEST(SettlementBaseline, NoReadingsOnTheEventDayIsNotEnoughHistory) {
    const std::int64_t start = kWed * kDay + 14 * kHour;
    const SettlementBaseline b =
        settlement_baseline(kw_readings(history(kWed, flat(kWed, 21, 100), false)), {kWed}, {},
                            start, start + 2 * kHour);
    EXPECT_EQ(b.used_days, 10);
    EXPECT_FALSE(b.adjusted);  // nothing read that morning either
    EXPECT_EQ(b.verdict, ShedVerdict::NotEnoughHistory);
    EXPECT_FALSE(b.intervals.front().measured_kw);
}

TEST(SettlementBaseline, NamesRoundTripForTheStore) {
    for (DayExclusion why : {DayExclusion::EventDay, DayExclusion::UserExcluded,
                             DayExclusion::NoReadings, DayExclusion::Gaps})
        EXPECT_EQ(day_exclusion_from_text(day_exclusion_text(why)), why);
    for (CapHit cap : {CapHit::None, CapHit::Up, CapHit::Down})
        EXPECT_EQ(cap_hit_from_name(cap_hit_name(cap)), cap);
    for (ShedVerdict v : {ShedVerdict::NotEnoughHistory, ShedVerdict::NoShed, ShedVerdict::Shed})
        EXPECT_EQ(shed_verdict_from_text(shed_verdict_text(v)), v);
    EXPECT_EQ(shed_verdict_text(ShedVerdict::Shed), QStringLiteral("shed measured"));
    EXPECT_EQ(shed_verdict_text(ShedVerdict::NoShed), QStringLiteral("no shed measured"));
}

// The fixture worked by hand (its numbers are in baseline_fixture.h): the interval table must
// agree with them to the last digit.
TEST(SettlementBaseline, AgreesWithTheFixtureWorkedByHand) {
    const BaselineFixture f = baseline_fixture();
    const std::int64_t off = std::int64_t{f.event.utc_offset_s} * 1000;
    const SettlementBaseline b =
        settlement_baseline(kw_readings(f.samples), {local_day(*f.event.engaged_ms + off)}, {},
                            *f.event.engaged_ms + off, *f.event.restore_ms + off);
    EXPECT_EQ(b.used_days, 10);
    EXPECT_NEAR(b.factor, BaselineFixture::kFactor, 1e-12);
    EXPECT_EQ(b.cap, CapHit::None);
    ASSERT_EQ(b.intervals.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const BaselineFixture::Interval& want = BaselineFixture::kIntervals[i];
        const BaselineInterval& got = b.intervals[static_cast<std::size_t>(i)];
        EXPECT_NEAR(*got.baseline_kw, want.baseline_kw, 1e-12);
        EXPECT_NEAR(*got.adjusted_kw, want.adjusted_kw, 1e-12);
        EXPECT_NEAR(*got.measured_kw, want.measured_kw, 1e-12);
        EXPECT_NEAR(*got.shed_kw, want.shed_kw, 1e-12);
        EXPECT_NEAR(*got.avoided_kwh, want.avoided_kwh, 1e-12);
    }
    EXPECT_NEAR(*b.avoided_kwh, BaselineFixture::kAvoidedKwh, 1e-12);
    EXPECT_NEAR(*b.shed_kw, BaselineFixture::kShedKw, 1e-12);
    EXPECT_EQ(b.verdict, ShedVerdict::Shed);
}

// Each cycle reads the meter first and is kept when it ends, 40 s later here. The fixture's event
// day is read at its own times, so each sample's time is 40 s after its reading; one more cycle
// reads 64 kW at 14:14:40 and ends at 14:15:20, after the boundary of the event's intervals.
// Placed by read time the intervals are 70, 70, 70, 64 and 80, 80, 80; a store from before the
// read times were kept places every reading at its sample's time, the 64 kW in the second.
TEST(SettlementBaseline, ReadingsArePlacedInTheIntervalTheyWereReadIn) {
    const struct {
        bool read_times_kept;
        double first_kw, second_kw;
    } cases[] = {{true, (3 * 70 + 64) / 4.0, 80}, {false, 70, (64 + 3 * 80) / 4.0}};
    for (const auto& c : cases) {
        BaselineFixture f = baseline_fixture();
        const std::int64_t off = std::int64_t{f.event.utc_offset_s} * 1000;
        const std::int64_t day = local_day(*f.event.engaged_ms + off);
        SampleRecord late = f.samples.back();
        late.t_ms = *f.event.engaged_ms + 14 * kMin + 40 * 1000;
        late.kw = 64;
        f.samples.push_back(late);
        for (SampleRecord& s : f.samples) {
            if (local_day(s.t_ms + off) != day) continue;
            if (c.read_times_kept) s.kw_read_ms = s.t_ms;
            s.t_ms += 40 * 1000;
        }
        const SettlementBaseline b =
            settlement_baseline(kw_readings(f.samples), {day}, {}, *f.event.engaged_ms + off,
                                *f.event.restore_ms + off);
        ASSERT_EQ(b.intervals.size(), 2u);
        EXPECT_DOUBLE_EQ(*b.intervals[0].measured_kw, c.first_kw) << c.read_times_kept;
        EXPECT_DOUBLE_EQ(*b.intervals[1].measured_kw, c.second_kw) << c.read_times_kept;
        // The baseline days and the adjustment window are read where they were read as well.
        EXPECT_NEAR(b.factor, BaselineFixture::kFactor, 1e-12) << c.read_times_kept;
        EXPECT_NEAR(*b.intervals[0].adjusted_kw, BaselineFixture::kIntervals[0].adjusted_kw, 1e-12);
    }
}

}  // namespace
}  // namespace dra
