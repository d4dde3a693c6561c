#include "shell/poll_scheduler.h"

#include "forms/main_form.h"
#include "forms/setup_form.h"
#include "platform/text.h"
#include "reporting/reporting.h"

namespace dra {

PollScheduler::PollScheduler(MainForm& main, const SetupForm& setup, const EventLoop& loop,
                             std::function<void()> access_cycle)
    : m_main(main), m_setup(setup), m_loop(loop), m_access_cycle(std::move(access_cycle)) {}

void PollScheduler::Tstat_Access_Timer_Timer() {
    if (Poll_Busy) {
        m_main.txt_Status.set_text(stamp(m_loop, QStringLiteral("Process BUSY! Exiting... @: ")));
        return;
    }
    Poll_Busy = true;
    try {
        Poll_Tick_Count = add16(Poll_Tick_Count, 1);
        const QString interval = m_setup.txt_Access_Periodicity.text();
        if (Poll_Tick_Count >= cdbl(interval)) {
            Poll_Tick_Count = 0;
            if (m_access_cycle) m_access_cycle();
            m_main.List1.add_item(stamp(m_loop, QStringLiteral("Poll Complete: @ ")));
            m_main.txt_Status.set_text(stamp(m_loop, QStringLiteral("Poll Complete: @ ")));
        } else {
            m_main.set_caption(QStringLiteral("Demand Response: Access: ") +
                               QString::number(Poll_Tick_Count) + QStringLiteral(" of ") +
                               interval);
        }
    } catch (const RuntimeError&) {
        // Error label: the tick ends quietly.
    }
    Poll_Busy = false;
}

}  // namespace dra
