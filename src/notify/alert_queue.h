#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace dra {

class MainForm;
class PopupAlert;

// The queue of pop-up alerts, shown one after the other by Timer_AlertTimeOut.
class AlertQueue {
public:
    AlertQueue(MainForm& main, PopupAlert& popup);

    // Queues one alert; the caller switches Timer_AlertTimeOut on right after.
    void Add_Alert_Msg_To_Que(const QString& Message, std::int16_t ColorId);
    void sub_Init_Alert_Popup();
    void Timer_AlertTimeOut_Timer();

private:
    void sub_Display_Alert(const QString& message, std::int16_t color);
    MainForm& m_main;
    PopupAlert& m_popup;
};

}  // namespace dra
