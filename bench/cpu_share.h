#pragma once

#include <QElapsedTimer>

#include <ctime>

namespace dra::bench {

// CPU time of the whole process, every thread counted.
inline double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct CpuShare {
    double wall_s = 0;
    double cpu_s = 0;
    double percent() const { return wall_s > 0 ? 100.0 * cpu_s / wall_s : 0; }
};

template <typename Fn>
CpuShare measure(Fn&& fn) {
    QElapsedTimer wall;
    const double cpu0 = cpu_seconds();
    wall.start();
    fn();
    return CpuShare{static_cast<double>(wall.nsecsElapsed()) / 1e9, cpu_seconds() - cpu0};
}

}  // namespace dra::bench
