// CPU time a 5-second Execute_Wait uses on the Qt event loop, as a share of the wall time it
// lasts, beside a reference loop that polls the tick counter and the event queue without ever
// blocking (what a wait that spins would cost). Goals: under 1% for the wait, and a one-second
// timer of the program ticking five times in it (late ticks must not drift it).

#include "cpu_share.h"
#include "platform/qt/qt_event_loop.h"
#include "reporting/execute_wait.h"

#include <QCoreApplication>
#include <cstdio>

using dra::bench::CpuShare;
using dra::bench::measure;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    dra::QtEventLoop loop;
    dra::ExecuteWait wait(loop);
    // A timer of the program keeps running during the wait, as the alert timer would.
    int ticks = 0;
    loop.add_timer(1000, [&ticks] { ++ticks; });

    const CpuShare waited = measure([&] { wait(5); });
    const int ticks_in_wait = ticks;

    const CpuShare spun = measure([&] {
        const std::uint32_t start = loop.tick_count();
        while (loop.tick_count() - start <= 5000) loop.process_pending();
    });

    std::printf(
        "Execute_Wait(5)        wall %.3f s  cpu %.4f s  cpu share %.3f %%  (%d timer ticks)\n",
        waited.wall_s, waited.cpu_s, waited.percent(), ticks_in_wait);
    std::printf("reference: spin 5 s    wall %.3f s  cpu %.4f s  cpu share %.3f %%\n", spun.wall_s,
                spun.cpu_s, spun.percent());
    const bool cpu_met = waited.percent() < 1.0;
    // The timer was started with the wait: its fifth tick is due at 5000 ms, the wait ends after.
    const bool ticks_met = ticks_in_wait == 5;
    std::printf("goal: Execute_Wait under 1 %% -> %s\n", cpu_met ? "met" : "NOT met");
    std::printf("goal: a one-second timer ticks 5 times in the wait -> %s\n",
                ticks_met ? "met" : "NOT met");
    return cpu_met && ticks_met ? 0 : 1;
}
