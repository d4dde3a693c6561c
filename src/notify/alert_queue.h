#pragma once

#include "platform/form.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace dra {

class EventLoop;
class MainForm;
class PopupAlert;

// The queue of pop-up alerts, shown one after the other by Timer_AlertTimeOut.
class AlertQueue {
public:
    // Without a loop, the points that let pending events run do nothing.
    AlertQueue(MainForm& main, PopupAlert& popup);
    AlertQueue(MainForm& main, PopupAlert& popup, EventLoop& loop);

    // Queues one alert; the caller switches Timer_AlertTimeOut on right after.
    void Add_Alert_Msg_To_Que(const QString& Message, std::int16_t ColorId);
    void sub_Init_Alert_Popup();
    void Timer_AlertTimeOut_Timer();

    // The colour text of a colour code: "&H00008000" for 1 and so on.
    static QString color_text(std::int16_t ColorId);

    int slot_count() const { return static_cast<int>(m_slots.size()); }
    bool slot_free(int i) const;
    // The message waiting in a slot; empty when the slot is free.
    QString slot_message(int i) const;
    // frmAlert, once prepared.
    const Form* alert_host() const { return m_host.get(); }

private:
    struct Slot {
        bool used = false;
        QString message;
        std::int16_t color = 0;
    };
    void sub_Display_Alert(const QString& message, std::int16_t color);
    void let_events_run();

    MainForm& m_main;
    PopupAlert& m_popup;
    EventLoop* m_loop = nullptr;
    std::vector<Slot> m_slots;
    std::unique_ptr<Form> m_host;
};

}  // namespace dra
