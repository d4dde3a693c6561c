#include "notify/alert_queue.h"

#include "forms/main_form.h"
#include "platform/event_loop.h"
#include "platform/popup_alert.h"

#include <algorithm>
#include <exception>

namespace dra {

namespace {
constexpr int kTwipsPerPixel = 15;
constexpr int kFixedFrameWidth = 3;      // pixels, each side
constexpr int kSmallCaptionHeight = 17;  // pixels
constexpr int kPauseBetweenAlertsMs = 3000;
}  // namespace

AlertQueue::AlertQueue(MainForm& main, PopupAlert& popup) : m_main(main), m_popup(popup) {
    m_slots.resize(1);
    m_main.Timer_AlertTimeOut.on_tick = [this] { Timer_AlertTimeOut_Timer(); };
}

AlertQueue::AlertQueue(MainForm& main, PopupAlert& popup, EventLoop& loop)
    : AlertQueue(main, popup) {
    m_loop = &loop;
}

QString AlertQueue::color_text(std::int16_t ColorId) {
    switch (ColorId) {
        case 1:
            return QStringLiteral("&H00008000");
        case 2:
            return QStringLiteral("&H000000FF");
        case 3:
            return QStringLiteral("&H0000FFFF");
        case 4:
            return QStringLiteral("&H00FFFFFF");
        default:
            return QStringLiteral("&H8000000D");
    }
}

bool AlertQueue::slot_free(int i) const {
    return i < 0 || i >= slot_count() || !m_slots[static_cast<size_t>(i)].used;
}

QString AlertQueue::slot_message(int i) const {
    return slot_free(i) ? QString() : m_slots[static_cast<size_t>(i)].message;
}

void AlertQueue::let_events_run() {
    if (m_loop) m_loop->process_pending();
}

void AlertQueue::Add_Alert_Msg_To_Que(const QString& Message, std::int16_t ColorId) {
    try {
        for (Slot& slot : m_slots) {
            if (!slot.used) {
                slot = Slot{true, Message, ColorId};
                return;
            }
        }
        // Slots are never given back, so the table stays as large as the longest backlog.
        m_slots.push_back(Slot{true, Message, ColorId});
        let_events_run();
    } catch (const std::exception&) {
    }
}

void AlertQueue::Timer_AlertTimeOut_Timer() {
    try {
        for (Slot& slot : m_slots) {
            if (!slot.used) continue;
            const Slot taken = slot;
            slot = Slot{};
            // Wide arithmetic: a long display time must not drop the alert it belongs to.
            const long long interval =
                static_cast<long long>(m_popup.display_time_ms()) + kPauseBetweenAlertsMs;
            m_main.Timer_AlertTimeOut.set_interval(
                static_cast<int>(std::clamp<long long>(interval, 1, 0x7FFFFFFF)));
            sub_Display_Alert(taken.message, taken.color);
            return;
        }
        m_main.Timer_AlertTimeOut.set_enabled(false);
        let_events_run();
    } catch (const std::exception&) {
    }
}

void AlertQueue::sub_Display_Alert(const QString& message, std::int16_t color) {
    try {
        const QString text = message.isEmpty() ? QStringLiteral("ALERT") : message;
        m_popup.show(text, color_text(color), m_popup.display_time_ms());
        let_events_run();
    } catch (const std::exception&) {
    }
}

void AlertQueue::sub_Init_Alert_Popup() {
    try {
        m_slots.assign(1, Slot{});
        if (!m_host) {
            m_host =
                std::make_unique<Form>(QStringLiteral("frmAlert"), QStringLiteral("Alert"), 0, 0);
        }
        m_host->set_width(kTwipsPerPixel * (m_popup.face_width() + 2 * kFixedFrameWidth));
        m_host->set_height(kTwipsPerPixel *
                           (m_popup.face_height() + 2 * kFixedFrameWidth + kSmallCaptionHeight));
    } catch (const std::exception&) {
    }
}

}  // namespace dra
