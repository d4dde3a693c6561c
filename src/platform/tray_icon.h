#pragma once

#include <QString>
#include <functional>
#include <vector>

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
    // A passing message beside the icon, for news past the original program (an unfinished DR
    // event restored at start-up). Nothing by default.
    virtual void show_message(const QString& text) { (void)text; }

    // The icon's context menu, for windows added past the original program (History...,
    // OpenADR...). Empty by default; the click keeps its window alternation either way.
    struct MenuItem {
        QString text;
        std::function<void()> on_trigger;
    };
    virtual void add_menu_item(const QString& text, std::function<void()> on_trigger) {
        m_menu.push_back({text, std::move(on_trigger)});
    }
    const std::vector<MenuItem>& menu_items() const { return m_menu; }
    // Runs the item with this text, as a choice from the menu would; false when there is none.
    bool trigger_menu_item(const QString& text) const {
        for (const MenuItem& item : m_menu)
            if (item.text == text) {
                if (item.on_trigger) item.on_trigger();
                return true;
            }
        return false;
    }

    std::function<void()> on_refresh;
    std::function<void()> on_click;

private:
    std::vector<MenuItem> m_menu;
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
