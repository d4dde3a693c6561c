#pragma once

#include "history/history_records.h"

#include <vector>

namespace dra {

// A DR event with its history, small enough to work its baseline by hand.
//
// The event: Wednesday 2024-07-17, New York summer time (UTC-4), curtailment 14:00 to 14:30.
// The ten most recent weekdays before it (Tue 16, Mon 15, Fri 12, Thu 11, Wed 10, Tue 9,
// Mon 8, Fri 5, Thu 4, Wed 3 July; day j = 0..9 newest first) read every 5 minutes from 09:00 to
// 15:00: 100 kW, but 90 + 2j kW from 14:00 to 14:15 and 100 + 2j kW from 14:15 to 14:30. An
// eleventh weekday (Tue 2 July, 500 kW) and the weekend between (400 kW) must not count. The
// event day reads 100 kW, but 105 kW in the adjustment window 10:00-13:00, 70 kW from 14:00 and
// 80 kW from 14:15. Each demand is read at its sample's time (no read time is kept apart), so
// the intervals take the same readings by either time.
//
// By hand:
//   baseline 14:00-14:15: mean of 90, 92, ..., 108 = 99 kW; 14:15-14:30: 109 kW
//   day-of factor: the window 105 kW over the baseline's 100 kW = 1.05 (inside 0.8 to 1.2)
//   adjusted: 99 x 1.05 = 103.95 kW and 109 x 1.05 = 114.45 kW
//   shed: 103.95 - 70 = 33.95 kW and 114.45 - 80 = 34.45 kW
//   avoided: 33.95 / 4 = 8.4875 kWh and 34.45 / 4 = 8.6125 kWh, 17.1 kWh in all
//   event shed: 17.1 kWh over half an hour = 34.2 kW; verdict "shed measured"
struct BaselineFixture {
    std::vector<SampleRecord> samples;  // oldest first
    EventRecord event;                  // id 0 until saved

    struct Interval {
        double baseline_kw, adjusted_kw, measured_kw, shed_kw, avoided_kwh;
    };
    static constexpr Interval kIntervals[2] = {{99, 103.95, 70, 33.95, 8.4875},
                                               {109, 114.45, 80, 34.45, 8.6125}};
    static constexpr double kFactor = 1.05;
    static constexpr double kAvoidedKwh = 17.1;
    static constexpr double kShedKw = 34.2;
    static constexpr std::int64_t kEventDay = 19921;  // 2024-07-17
    static constexpr int kOffsetS = -4 * 3600;
};

BaselineFixture baseline_fixture();

}  // namespace dra
