#pragma once

#include <QString>
#include <functional>

namespace dra {

// The notification-area icon. The program sets its tip and calls its operations; the icon
// reports a hover (on_refresh) and a click (on_click).
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual void set_tip(const QString& text) = 0;
    virtual void window_op_1(qint32 window_handle) = 0;  // hide the window to the tray
    virtual void window_op_2(qint32 window_handle) = 0;  // bring the window back
    virtual void set_startup_setting(bool on) = 0;
    virtual void remove_icon() = 0;
    virtual void dr_engaged() = 0;
    virtual void dr_ended() = 0;

    std::function<void()> on_refresh;
    std::function<void()> on_click;
};

// A tray that does nothing but remember; stands in where there is no notification area.
class NullTrayIcon : public TrayIcon {
public:
    void set_tip(const QString& text) override { tip = text; }
    void window_op_1(qint32) override {}
    void window_op_2(qint32) override {}
    void set_startup_setting(bool) override {}
    void remove_icon() override { removed = true; }
    void dr_engaged() override {}
    void dr_ended() override {}
    QString tip;
    bool removed = false;
};

}  // namespace dra
