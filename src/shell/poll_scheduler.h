#pragma once

#include <cstdint>
#include <functional>

namespace dra {

class MainForm;
class SetupForm;
class EventLoop;

// The poll timer's tick handler: counts minutes against the poll interval of the setup window
// and runs one access cycle when the count is reached.
class PollScheduler {
public:
    // access_cycle: the click handler of cmd_Access_TSTAT; it traps its own errors.
    PollScheduler(MainForm& main, const SetupForm& setup, const EventLoop& loop,
                  std::function<void()> access_cycle);

    void Tstat_Access_Timer_Timer();

    bool Poll_Busy = false;
    std::int16_t Poll_Tick_Count = 0;

private:
    MainForm& m_main;
    const SetupForm& m_setup;
    const EventLoop& m_loop;
    std::function<void()> m_access_cycle;
};

}  // namespace dra
